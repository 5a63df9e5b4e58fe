#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "internal/core/Result.h"
#include "toolkit/image/Held.h"

// Windows bitmaps, read by our own reader: a BMP file, or the bitmap an
// icon holds (its height counting the colour rows and the 1-bit mask after
// them). Rows are read where they lie in the file, a slice at a time, so a
// bitmap of any shape costs what it is held at.
namespace toolkit {
class PictureSource;
}

namespace toolkit::bitmap {

struct Layout {
    int width = 0, height = 0;
    bool bottomUp = true;
    int bpp = 0;
    std::uint64_t pixelsAt = 0, stride = 0;
    // 16 and 32 bits a pixel: each channel's bits.
    std::array<std::uint32_t, 4> masks {};
    bool alpha = false;
    std::array<std::uint8_t, 256 * 4> palette {};
    int paletteSize = 0;
    // An icon's mask: a pixel whose bit is set is transparent.
    bool iconMask = false;
    std::uint64_t maskAt = 0, maskStride = 0;
};

// Reads the bitmap header at `headerAt`. A file's pixels start at
// `pixelsOffset` (its file header's word, when it lies past the header and
// palette); an icon's right after them. Refused with "image decode failed:
// …": a header, depth or compression this reader does not take (run-length
// coding among them), a size past the budget, or pixel rows that end past
// the end of the source.
core::Result<Layout> readLayout(PictureSource& source, std::uint64_t headerAt, std::optional<std::uint64_t> pixelsOffset);

// A BMP file's layout, from its file header on.
core::Result<Layout> readFileLayout(PictureSource& source);

core::Result<HeldPicture> decode(PictureSource& source, Layout layout, PixelBound bound, std::stop_token stop);

} // namespace toolkit::bitmap
