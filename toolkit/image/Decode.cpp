#include "toolkit/image/Decode.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PixelsHeld.h"

namespace toolkit {

bool looksLikeSvg(std::string_view bytes)
{
    auto head = bytes.substr(0, 512);
    return head.find("<svg") != std::string_view::npos
        || (core::trimSpace(head).starts_with("<?xml") && bytes.find("<svg") != std::string_view::npos);
}

namespace {

bool isTiff(std::string_view bytes)
{
    return bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4));
}

} // namespace

core::Result<RgbaImage> decodeImage(std::string_view bytes, int svgWidth, int svgHeight)
{
    if (drawnAsSvg(bytes))
        return decodeSvg(bytes, svgWidth, svgHeight);
    auto held = decodeHeld(bytes, PixelBound::none());
    if (!held)
        return std::unexpected(held.error());
    return std::move(held->whole);
}

core::Result<> checkPixelsInFile(std::string_view bytes)
{
    return isTiff(bytes) ? checkTiffPixelsInFile(bytes) : held::checkStbPixelsInFile(bytes);
}

core::Result<> checkImageSize(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return core::fail("image decode failed: bad image size");
    if (width > MaxImagePixels || height > MaxImagePixels || width * height > MaxImagePixels)
        return core::fail(core::Error(core::sprintf("image decode failed: image too large (%d×%d pixels, at most %d)", width,
                                          height, MaxImagePixels),
            ErrImageTooLarge));
    return {};
}

namespace {

// PNG, JPEG, GIF and BMP, by their signatures. stb knows more formats, and
// TGA has no signature at all: bytes of one format can pass another's
// header check, so the size read may not be the size decoded.
bool hasStbSignature(std::string_view b)
{
    return b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)) || b.starts_with("\xff\xd8\xff")
        || b.starts_with("GIF87a") || b.starts_with("GIF89a") || b.starts_with("BM");
}

} // namespace

namespace {

// The header's size, read and checked, and the pixels the file must hold.
core::Result<std::pair<int, int>> checkedStbHeader(std::string_view bytes)
{
    if (!hasStbSignature(bytes))
        return core::fail(core::Error("image decode failed: not a PNG, JPEG, GIF, BMP, TIFF, ICO or SVG image", ErrImageFormatUnknown));
    int w = 0, h = 0, n = 0;
    // The header alone says how big the image is: refuse a huge one, or one
    // whose size cannot be read, before anything is allocated for it.
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h, &n)) {
        const char* why = stbi_failure_reason();
        return core::fail(std::string("image decode failed: no image size: ") + (why ? why : "unknown format"));
    }
    // stb reports a top-down bitmap's height as negative, as its header has it.
    std::int64_t height = bytes.starts_with("BM") ? std::abs(std::int64_t(h)) : h;
    TRY(checkImageSize(w, height));
    TRY(held::checkStbPixelsInFile(bytes));
    return std::pair { w, int(height) };
}

} // namespace

core::Result<RgbaImage> decodeStb(std::string_view bytes)
{
    TRY(checkedStbHeader(bytes));
    if (!bytes.starts_with("BM"))
        return core::fail("image decode failed: not a bitmap");
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h, &n, 4);
    if (!px) {
        const char* why = stbi_failure_reason();
        return core::fail(std::string("image decode failed: ") + (why ? why : "unknown format"));
    }
    RgbaImage img(w, h);
    std::memcpy(img.pixels.data(), px, img.pixels.size());
    stbi_image_free(px);
    return img;
}

namespace {

bool isIco(std::string_view bytes) { return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4); }

} // namespace

bool drawnAsSvg(std::string_view bytes) { return !isTiff(bytes) && !isIco(bytes) && looksLikeSvg(bytes); }

core::Result<HeldPicture> decodeHeld(std::string_view bytes, PixelBound bound)
{
    if (isTiff(bytes))
        return decodeTiffHeld(bytes, bound);
    if (isIco(bytes))
        return decodeIcoHeld(bytes, bound);
    if (looksLikeSvg(bytes))
        return core::fail("image decode failed: an SVG is drawn, not decoded");
    auto size = checkedStbHeader(bytes);
    if (!size)
        return std::unexpected(size.error());
    if (bytes.starts_with("\xff\xd8\xff"))
        return decodeJpegHeld(bytes, size->first, size->second, bound);
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return decodePngHeld(bytes, bound);
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return decodeGifHeld(bytes, bound);
    auto img = decodeStb(bytes);
    if (!img)
        return std::unexpected(img.error());
    return heldFrom(std::move(*img), bound);
}

core::Result<> writePng(const RgbaImage& img, const std::string& path)
{
    RgbaImage out = img;
    if (img.premultiplied) {
        for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
            unsigned a = out.pixels[i + 3];
            for (int c = 0; c < 3 && a; ++c)
                out.pixels[i + c] = uint8_t(std::min(255u, (out.pixels[i + c] * 255 + a / 2) / a));
        }
        out.premultiplied = false;
    }
    if (!stbi_write_png(path.c_str(), out.width, out.height, 4, out.pixels.data(), out.width * 4))
        return core::fail("cannot write PNG " + path);
    return {};
}

} // namespace toolkit
