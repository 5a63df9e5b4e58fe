/*
 * Carries a held picture or a refusal over a byte stream, as a magic, a kind byte and then either
 * a length and message or the picture's size and its two images. The writing and reading halves
 * mirror each other field by field, so a change of order or width must be made in both. The reader
 * checks each length and image size against its limits before it allocates for them.
 */
#include "toolkit/image/PictureWire.h"

#include <array>
#include <cstring>
#include <string>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"

namespace toolkit::wire {

namespace {

constexpr std::string_view Magic = "STPW";
constexpr std::uint8_t KindPicture = 1, KindRefusal = 2;
constexpr std::uint32_t MostMessage = 4096;

// Least significant byte first whatever the machine, as read32 puts it back: 258 goes out as 2, 1,
// 0, 0.
void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xff);
}

// Nine bytes of header (width, height, premultiplied flag), then the pixels. An empty image is its
// header alone, which readImage takes for an absent corner.
bool writeImage(const RgbaImage& img, const std::function<bool(const void*, std::size_t)>& write)
{
    std::string head;
    put32(head, std::uint32_t(std::max(img.width, 0)));
    put32(head, std::uint32_t(std::max(img.height, 0)));
    head += char(img.premultiplied ? 1 : 0);
    return write(head.data(), head.size()) && (img.pixels.empty() || write(img.pixels.data(), img.pixels.size()));
}

// Reads exactly n bytes.
core::Result<> readAll(const ReadFn& read, std::uint8_t* out, std::size_t n)
{
    // One read may give fewer bytes than asked for, as a pipe does, so it goes on until all have
    // come.
    while (n > 0) {
        auto got = read(std::span<std::uint8_t>(out, n));
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            return core::fail("image decode failed: the drawing helper's answer ends early");
        out += *got;
        n -= *got;
    }
    return {};
}

core::Result<std::uint32_t> read32(const ReadFn& read)
{
    std::array<std::uint8_t, 4> b {};
    TRY(readAll(read, b.data(), 4));
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

core::Result<RgbaImage> readImage(const ReadFn& read, PixelBound bound, bool mayBeEmpty)
{
    std::uint32_t w = TRY(read32(read)), h = TRY(read32(read));
    std::uint8_t premultiplied = 0;
    TRY(readAll(read, &premultiplied, 1));
    // Returns before the size check below, which refuses a side of 0.
    if (w == 0 && h == 0 && mayBeEmpty)
        return RgbaImage();
    auto within = [](std::uint32_t side, int most) { return side >= 1 && (most <= 0 || side <= std::uint32_t(most)); };
    // Checked before the pixels are allocated, and the product is taken in 64 bits so that it
    // cannot wrap. The pixel limit holds even where the bound leaves a side open.
    if (!within(w, bound.width) || !within(h, bound.height) || std::uint64_t(w) * h > std::uint64_t(MaxImagePixels))
        return core::fail(core::sprintf("image decode failed: the drawing helper answered a %d×%d picture", w, h));
    RgbaImage img(int(w), int(h), premultiplied != 0);
    TRY(readAll(read, img.pixels.data(), img.pixels.size()));
    return img;
}

} // namespace

bool writeAnswer(const core::Result<HeldPicture>& answer, const std::function<bool(const void*, std::size_t)>& write)
{
    std::string head(Magic);
    if (!answer) {
        // Cut to the length readAnswer accepts; a longer message would be taken for an unreadable
        // answer.
        std::string why = answer.error().message().substr(0, MostMessage);
        head += char(KindRefusal);
        put32(head, std::uint32_t(why.size()));
        head += why;
        return write(head.data(), head.size());
    }
    head += char(KindPicture);
    put32(head, std::uint32_t(answer->width));
    put32(head, std::uint32_t(answer->height));
    return write(head.data(), head.size()) && writeImage(answer->whole, write) && writeImage(answer->corner, write);
}

core::Result<HeldPicture> readAnswer(const ReadFn& read, PixelBound bound, bool* refused)
{
    std::array<std::uint8_t, 5> head {};
    TRY(readAll(read, head.data(), head.size()));
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 4) != Magic
        || (head[4] != KindPicture && head[4] != KindRefusal))
        return core::fail("image decode failed: the drawing helper's answer does not read");
    if (head[4] == KindRefusal) {
        std::uint32_t n = TRY(read32(read));
        if (n > MostMessage)
            return core::fail("image decode failed: the drawing helper's answer does not read");
        std::string why(n, '\0');
        TRY(readAll(read, reinterpret_cast<std::uint8_t*>(why.data()), n));
        // Set only once the whole message is in, so a refusal cut short counts as an unreadable
        // answer. It is not cleared on other paths: the caller sets it to false beforehand.
        if (refused)
            *refused = true;
        return core::fail(why);
    }
    HeldPicture p;
    // The top bit is dropped so that the int cannot be negative. This is the picture's own size,
    // which may exceed the bound.
    p.width = int(TRY(read32(read)) & 0x7fffffff);
    p.height = int(TRY(read32(read)) & 0x7fffffff);
    p.whole = TRY(readImage(read, bound, false));
    p.corner = TRY(readImage(read, bound, true));
    return p;
}

} // namespace toolkit::wire
