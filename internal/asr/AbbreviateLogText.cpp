/*
 * Makes a text fit one log line by keeping its two ends.
 */
#include "internal/asr/RecognitionResult.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace asr {

std::string abbreviateLogText(std::string_view text, int limit)
{
    std::string s(core::trimSpace(core::replaceAll(text, "\n", "\\n")));
    if (limit <= 0)
        return s;
    auto n = static_cast<std::size_t>(limit);
    if (core::utf8::runeCount(s) <= n)
        return s;
    // With a limit of 5 the first 2 and last 3 characters stay; the ellipsis comes on top.
    std::size_t head = n / 2;
    return std::string(core::utf8::firstRunes(s, head)) + " … " + std::string(core::utf8::lastRunes(s, n - head));
}

} // namespace asr
