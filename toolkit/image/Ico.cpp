#include <algorithm>
#include <cstring>

#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"

namespace toolkit {

namespace {

uint32_t le16(std::string_view b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xff);
}

// An icon image stored as a headerless BMP whose height counts the colour
// rows and the 1-bit transparency mask after them. stb decodes the colour part
// once it has a file header and the true height; the mask is applied here.
core::Result<RgbaImage> decodeDib(std::string_view dib)
{
    if (dib.size() < 40)
        return core::fail("image decode failed: truncated icon bitmap");
    // Every offset is worked out in 64 bits from 32-bit fields, so no sum of
    // them wraps into a short bitmap.
    uint64_t hdr = le32(dib, 0);
    int32_t w = int32_t(le32(dib, 4));
    int32_t h2 = int32_t(le32(dib, 8));
    uint32_t bpp = le16(dib, 14);
    uint64_t used = le32(dib, 32);
    int32_t h = h2 / 2;
    if (hdr < 40 || hdr > dib.size() || w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return core::fail("image decode failed: bad icon bitmap header");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return core::fail("image decode failed: bad icon bitmap depth");
    TRY(checkImageSize(w, h));
    uint64_t paletteBytes = bpp <= 8 ? (used ? used : (uint64_t(1) << bpp)) * 4 : 0;
    uint64_t rowBytes = ((uint64_t(w) * bpp + 31) / 32) * 4;
    uint64_t pixelOffset = hdr + paletteBytes;
    uint64_t maskOffset = pixelOffset + rowBytes * uint64_t(h);
    uint64_t maskRow = ((uint64_t(w) + 31) / 32) * 4;
    if (pixelOffset > dib.size())
        return core::fail("image decode failed: icon palette outside the image");

    std::string bmp(14, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp.append(dib.substr(0, size_t(std::min<uint64_t>(dib.size(), maskOffset))));
    // The patches below write inside the copied header: it holds all of it.
    if (bmp.size() < 14 + hdr)
        return core::fail("image decode failed: truncated icon bitmap");
    put32(bmp, 2, uint32_t(bmp.size()));
    put32(bmp, 10, uint32_t(14 + pixelOffset));
    put32(bmp, 14 + 8, uint32_t(h));
    auto img = decodeStb(bmp);
    if (!img)
        return img;
    if (bpp < 32 && dib.size() >= maskOffset + maskRow * h) {
        for (int y = 0; y < h; ++y) {
            size_t row = size_t(maskOffset + uint64_t(h - 1 - y) * maskRow);
            for (int x = 0; x < w; ++x)
                if (uint8_t(dib[row + x / 8]) & (0x80 >> (x % 8)))
                    img->at(x, y)[3] = 0;
        }
    }
    return img;
}

} // namespace

core::Result<HeldPicture> decodeIcoHeld(std::string_view b, PixelBound bound)
{
    if (b.size() < 6 || le16(b, 0) != 0 || (le16(b, 2) != 1 && le16(b, 2) != 2))
        return core::fail("image decode failed: not an icon file");
    uint32_t count = le16(b, 4);
    if (count == 0 || b.size() < 6 + size_t(count) * 16)
        return core::fail("image decode failed: truncated icon directory");
    // The largest image wins; among equals, the deepest colour.
    size_t best = 0;
    uint64_t bestScore = 0;
    for (uint32_t i = 0; i < count; ++i) {
        size_t e = 6 + size_t(i) * 16;
        uint32_t w = uint8_t(b[e]) ? uint8_t(b[e]) : 256, h = uint8_t(b[e + 1]) ? uint8_t(b[e + 1]) : 256;
        uint64_t score = uint64_t(w) * h * 64 + le16(b, e + 6);
        if (score > bestScore) {
            bestScore = score;
            best = e;
        }
    }
    uint32_t size = le32(b, best + 8), offset = le32(b, best + 12);
    if (offset >= b.size() || size > b.size() - offset)
        return core::fail("image decode failed: icon image outside the file");
    auto data = b.substr(offset, size);
    if (data.size() >= 8 && data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return decodeHeld(data, bound);
    auto img = decodeDib(data);
    if (!img)
        return std::unexpected(img.error());
    return heldFrom(std::move(*img), bound);
}

} // namespace toolkit
