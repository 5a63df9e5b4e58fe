/*
 * Converts colours between hex text, 8-bit channels and the premultiplied form. Parsing reports
 * failure through the result's ok flag. A refused text also gives zero channels, which look the
 * same as a valid "#00000000", so callers must check the flag before they use the colour.
 */
#include "internal/ui/look/Colors.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ParsedColor parseHexColor(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    text = core::trimSpace(text);
    if (text.size() != 6 && text.size() != 8)
        return {};
    // Every character must be a digit: a value like "12345G" is refused
    // rather than read as a shorter number.
    std::uint32_t v = 0;
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0)
            return {};
        // Each digit shifts the earlier ones up four bits, and eight digits just fill the 32 bits.
        // "FF8000" gives 0xFF8000, split below into 255, 128 and 0.
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    if (text.size() == 6)
        return { std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255, true };
    return { std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), true };
}

RGBA toNRGBAColor(const std::optional<RGBA>& color)
{
    if (!color)
        return {};
    auto pm = [&](std::uint8_t c) {
        // The factor 0x101 spreads 0..255 over 0..65535, and the product of two such values still
        // fits 32 bits. Channel 255 at alpha 128 gives 32896, which the shift turns into 128.
        std::uint32_t c16 = std::uint32_t(c) * 0x101;
        std::uint32_t a16 = std::uint32_t(color->a) * 0x101;
        return std::uint8_t((c16 * a16 / 0xffff) >> 8);
    };
    return { pm(color->r), pm(color->g), pm(color->b), color->a };
}

std::string colorToHex(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t)
{
    return core::sprintf("#%02X%02X%02X", r, g, b);
}

} // namespace ui
