/*
 * Tells a picture's format from its leading bytes and sends it to that format's decoder.
 * decodeImage takes a whole file in memory: an SVG goes to decodeSvg, while the bitmap formats
 * pass their checks here and then go through decodeHeld. decodeHeld reads only the head of a
 * source to choose a decoder, and hands on the bound and the stop token. writePng goes the other
 * way, from pixels to a file.
 */
#include "toolkit/image/Decode.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "toolkit/image/Bitmap.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PixelsHeld.h"
#include "toolkit/image/Source.h"

namespace toolkit {

bool looksLikeSvg(std::string_view bytes)
{
    auto head = bytes.substr(0, 512);
    return head.find("<svg") != std::string_view::npos
        || (core::trimSpace(head).starts_with("<?xml") && bytes.find("<svg") != std::string_view::npos);
}

PictureFormat pictureFormat(std::string_view b)
{
    if (b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return PictureFormat::Png;
    if (b.starts_with("\xff\xd8\xff"))
        return PictureFormat::Jpeg;
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a"))
        return PictureFormat::Gif;
    if (b.starts_with("BM"))
        return PictureFormat::Bmp;
    // The lengths are spelled out because these literals hold a NUL, where a plain C string would
    // end: "II*\0" would be compared as three bytes.
    if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
        return PictureFormat::Tiff;
    // Without the length this literal would count as empty, and an empty prefix matches every
    // file.
    if (b.starts_with(std::string_view("\0\0\1\0", 4)))
        return PictureFormat::Ico;
    if (looksLikeSvg(b))
        return PictureFormat::Svg;
    return PictureFormat::Unknown;
}

bool drawnAsSvg(std::string_view bytes) { return pictureFormat(bytes) == PictureFormat::Svg; }

core::Result<> checkPixelsInFile(std::string_view bytes)
{
    return pictureFormat(bytes) == PictureFormat::Tiff ? checkTiffPixelsInFile(bytes) : held::checkStbPixelsInFile(bytes);
}

core::Result<> checkImageSize(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return core::fail("image decode failed: bad image size");
    // Each side is tested before the product, so the multiplication stays within 2^25 × 2^25 =
    // 2^50 and cannot overflow. 8192×4096 is exactly the limit and passes; 8192×4097 is refused.
    if (width > MaxImagePixels || height > MaxImagePixels || width * height > MaxImagePixels)
        return core::fail(core::Error(core::sprintf("image decode failed: image too large (%d×%d pixels, at most %d)", width,
                                          height, MaxImagePixels),
            ErrImageTooLarge));
    return {};
}

namespace {

constexpr const char* NotOurs = "image decode failed: not a PNG, JPEG, GIF, BMP, TIFF, ICO or SVG image";

// A PNG's, JPEG's, GIF's or bitmap's header size read and checked, and the
// pixels the file must hold: before decodeImage allocates its picture.
core::Result<> checkStbHeader(std::string_view bytes)
{
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h, &n)) {
        const char* why = stbi_failure_reason();
        return core::fail(std::string("image decode failed: no image size: ") + (why ? why : "unknown format"));
    }
    // stb reports a top-down bitmap's height as negative, as its header has it.
    std::int64_t height = bytes.starts_with("BM") ? std::abs(std::int64_t(h)) : h;
    // The bitmap height was widened to 64 bits before abs, since the lowest int has no positive
    // int counterpart. For the other formats a negative height is kept and refused here.
    TRY(checkImageSize(w, height));
    return held::checkStbPixelsInFile(bytes);
}

} // namespace

core::Result<RgbaImage> decodeImage(std::string_view bytes, int svgWidth, int svgHeight)
{
    switch (pictureFormat(bytes)) {
    case PictureFormat::Svg:
        return decodeSvg(bytes, svgWidth, svgHeight);
    case PictureFormat::Unknown:
        return core::fail(core::Error(NotOurs, ErrImageFormatUnknown));
    case PictureFormat::Tiff:
        TRY(checkTiffPixelsInFile(bytes));
        break;
    case PictureFormat::Ico:
        break;
    default:
        TRY(checkStbHeader(bytes));
    }
    // The checks above come first because this call decodes at full size.
    auto held = decodeHeld(bytes, PixelBound::none());
    if (!held)
        return std::unexpected(held.error());
    // A member of a local is not moved on return by itself; without std::move the pixels would be
    // copied.
    return std::move(held->whole);
}

core::Result<HeldPicture> decodeBmpHeld(PictureSource& source, PixelBound bound, std::stop_token stop)
{
    auto layout = bitmap::readFileLayout(source);
    if (!layout)
        return std::unexpected(layout.error());
    return bitmap::decode(source, *layout, bound, std::move(stop));
}

core::Result<HeldPicture> decodeHeld(PictureSource& source, PixelBound bound, std::stop_token stop)
{
    std::string head = TRY(headOf(source, 512));
    switch (pictureFormat(head)) {
    case PictureFormat::Png:
        return decodePngHeld(source, bound, std::move(stop));
    case PictureFormat::Jpeg:
        return decodeJpegHeld(source, bound, std::move(stop));
    case PictureFormat::Gif:
        return decodeGifHeld(source, bound, std::move(stop));
    case PictureFormat::Bmp:
        return decodeBmpHeld(source, bound, std::move(stop));
    case PictureFormat::Tiff:
        return decodeTiffHeld(source, bound, std::move(stop));
    case PictureFormat::Ico:
        return decodeIcoHeld(source, bound, std::move(stop));
    case PictureFormat::Svg:
        // decodeImage never gets here with an SVG, as it hands those to decodeSvg first; this
        // answers callers who come with a source directly.
        return core::fail("image decode failed: an SVG is drawn, not decoded");
    case PictureFormat::Unknown:
        break;
    }
    return core::fail(core::Error(NotOurs, ErrImageFormatUnknown));
}

core::Result<HeldPicture> decodeHeld(std::string_view bytes, PixelBound bound, std::stop_token stop)
{
    MemorySource source(bytes);
    return decodeHeld(source, bound, std::move(stop));
}

core::Result<> writePng(const RgbaImage& img, const std::string& path)
{
    RgbaImage out = img;
    if (img.premultiplied) {
        // Divides colour by alpha, rounded to nearest: alpha 128 and channel 64 give (64 × 255 +
        // 64) / 128 = 128. Alpha 0 skips the loop, which avoids a division by zero, and the cap
        // keeps a channel above its alpha from wrapping: 200 at alpha 100 comes to 510 and is
        // stored as 255.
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
