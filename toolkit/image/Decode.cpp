#include "toolkit/image/Decode.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace toolkit {

bool looksLikeSvg(std::string_view bytes)
{
    auto head = bytes.substr(0, 512);
    return head.find("<svg") != std::string_view::npos
        || (core::trimSpace(head).starts_with("<?xml") && bytes.find("<svg") != std::string_view::npos);
}

core::Result<RgbaImage> decodeImage(std::string_view bytes, int svgWidth, int svgHeight)
{
    if (bytes.size() >= 4 && (bytes.substr(0, 4) == std::string_view("II*\0", 4) || bytes.substr(0, 4) == std::string_view("MM\0*", 4)))
        return decodeTiff(bytes);
    if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4))
        return decodeIco(bytes);
    if (looksLikeSvg(bytes))
        return decodeSvg(bytes, svgWidth, svgHeight);
    return decodeStb(bytes);
}

core::Result<> checkImageSize(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return core::fail("image decode failed: bad image size");
    if (width > MaxImagePixels || height > MaxImagePixels || width * height > MaxImagePixels)
        return core::fail(core::sprintf("image decode failed: image too large (%d×%d pixels, at most %d)", width, height,
            MaxImagePixels));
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

std::uint32_t le(std::string_view b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

// stb fills the rows a bitmap lacks with zeros, so a 54-byte header can
// claim a 5792×5792 picture of nothing and cost 128 MiB. An uncompressed
// bitmap's rows have a fixed size: they must all lie inside the file. The
// header has been read by stb already; only a readable one gets here.
core::Result<> checkBmpPixelsInFile(std::string_view b)
{
    if (!b.starts_with("BM") || b.size() < 26)
        return {};
    std::uint64_t header = le(b, 14, 4);
    std::uint64_t width = 0, height = 0, bpp = 0, compression = 0;
    if (header == 12) {
        width = le(b, 18, 2);
        height = le(b, 20, 2);
        bpp = le(b, 24, 2);
    } else if (header >= 40 && b.size() >= 34) {
        width = static_cast<std::uint64_t>(std::abs(std::int64_t(std::int32_t(le(b, 18, 4)))));
        height = static_cast<std::uint64_t>(std::abs(std::int64_t(std::int32_t(le(b, 22, 4)))));
        bpp = le(b, 28, 2);
        compression = le(b, 30, 4);
    } else {
        return {};
    }
    // BI_RGB, BI_BITFIELDS and BI_ALPHABITFIELDS store their rows as they are.
    if (compression != 0 && compression != 3 && compression != 6)
        return {};
    // Rows are padded to four bytes; some writers leave the last row's
    // padding out, which readers forgive.
    std::uint64_t row = (width * bpp + 31) / 32 * 4;
    std::uint64_t start = std::max<std::uint64_t>(le(b, 10, 4), 14 + header);
    std::uint64_t end = height == 0 ? start : start + row * (height - 1) + (width * bpp + 7) / 8;
    if (end > b.size())
        return core::fail(core::sprintf("image decode failed: the bitmap's pixel data ends past the end of the file "
                                        "(%d bytes needed, %d in the file)",
            end, b.size()));
    return {};
}

} // namespace

core::Result<RgbaImage> decodeStb(std::string_view bytes)
{
    if (!hasStbSignature(bytes))
        return core::fail("image decode failed: not a PNG, JPEG, GIF, BMP, TIFF, ICO or SVG image");
    int w = 0, h = 0, n = 0;
    // The header alone says how big the image is: refuse a huge one, or one
    // whose size cannot be read, before stb allocates and decodes it.
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h, &n)) {
        const char* why = stbi_failure_reason();
        return core::fail(std::string("image decode failed: no image size: ") + (why ? why : "unknown format"));
    }
    // stb reports a top-down bitmap's height as negative, as its header has it.
    std::int64_t height = bytes.starts_with("BM") ? std::abs(std::int64_t(h)) : h;
    TRY(checkImageSize(w, height));
    TRY(checkBmpPixelsInFile(bytes));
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
