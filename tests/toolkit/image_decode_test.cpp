#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>

#include "internal/core/Base64.h"
#include "internal/core/Files.h"
#include "toolkit/image/Decode.h"

using namespace toolkit;

namespace {

// A 4×2 image: red, green, blue, half-transparent white / black row.
std::vector<uint8_t> samplePixels()
{
    return { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128, //
        0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };
}

std::string writeWith(int (*fn)(stbi_write_func*, void*, int, int, int, const void*), int comp = 4)
{
    std::string out;
    auto px = samplePixels();
    fn([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, 4, 2, comp, px.data());
    return out;
}

int pngTo(stbi_write_func* f, void* c, int w, int h, int comp, const void* d)
{
    return stbi_write_png_to_func(f, c, w, h, comp, d, w * comp);
}

// The 4×2 sample, or with another size only a header claiming it.
std::string tiffBytes(uint32_t width = 4, uint32_t height = 2, uint16_t compression = COMPRESSION_ADOBE_DEFLATE)
{
    auto path = std::filesystem::temp_directory_path() / ("t-" + std::to_string(getpid()) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    auto px = samplePixels();
    if (width == 4 && height == 2) {
        for (int y = 0; y < 2; ++y)
            TIFFWriteScanline(t, px.data() + y * 16, y, 0);
    } else {
        // One row is enough for a readable directory.
        std::vector<uint8_t> row(size_t(width) * 4);
        TIFFWriteScanline(t, row.data(), 0, 0);
    }
    TIFFClose(t);
    auto data = *core::readFile(path);
    std::filesystem::remove(path);
    return data;
}

std::string fromHex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

void put16(std::string& s, uint16_t v) { s.append({ char(v & 0xff), char(v >> 8) }); }
void put32(std::string& s, uint32_t v)
{
    put16(s, uint16_t(v));
    put16(s, uint16_t(v >> 16));
}

std::string icoWith(const std::string& image, int w, int h, uint16_t bpp)
{
    std::string s;
    put16(s, 0);
    put16(s, 1);
    put16(s, 1);
    s += char(w);
    s += char(h);
    s += '\0';
    s += '\0';
    put16(s, 1);
    put16(s, bpp);
    put32(s, uint32_t(image.size()));
    put32(s, 22);
    return s + image;
}

// A bitmap file's headers (a 40-byte info header, or the 12-byte core
// header) declaring width×height at bpp, followed by `pixels` bytes.
std::string bmpWith(int32_t width, int32_t height, uint16_t bpp, size_t pixels, bool coreHeader = false)
{
    std::string s = "BM";
    uint32_t header = coreHeader ? 12 : 40;
    put32(s, uint32_t(14 + header + pixels));
    put32(s, 0);
    put32(s, 14 + header);
    put32(s, header);
    if (coreHeader) {
        put16(s, uint16_t(width));
        put16(s, uint16_t(height));
        put16(s, 1);
        put16(s, bpp);
    } else {
        put32(s, uint32_t(width));
        put32(s, uint32_t(height));
        put16(s, 1);
        put16(s, bpp);
        for (int i = 0; i < 6; ++i)
            put32(s, 0);
    }
    return s + std::string(pixels, '\x7f');
}

// A 32-bit BGRA DIB as icons store them: bottom-up rows, height doubled.
std::string dib32()
{
    std::string s;
    put32(s, 40);
    put32(s, 4);
    put32(s, 4); // 2 rows of colour + 2 of mask
    put16(s, 1);
    put16(s, 32);
    for (int i = 0; i < 6; ++i)
        put32(s, 0);
    auto px = samplePixels();
    for (int y = 1; y >= 0; --y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &px[(y * 4 + x) * 4];
            s += char(p[2]);
            s += char(p[1]);
            s += char(p[0]);
            s += char(p[3]);
        }
    s.append(8, '\0'); // mask: 2 rows of 4 bytes
    return s;
}

void expectSample(const core::Result<RgbaImage>& img, bool alpha = true, int tolerance = 0)
{
    ASSERT_TRUE(img) << img.error().message();
    ASSERT_EQ(img->width, 4);
    ASSERT_EQ(img->height, 2);
    auto px = samplePixels();
    for (size_t i = 0; i < px.size(); ++i) {
        if (i % 4 == 3 && !alpha)
            continue;
        EXPECT_NEAR(img->pixels[i], px[i], tolerance) << "byte " << i;
    }
}

} // namespace

TEST(ImageDecode, PngBmpJpegThroughStb)
{
    expectSample(decodeImage(writeWith(pngTo)));
    expectSample(decodeImage(writeWith(stbi_write_bmp_to_func, 4)), true);
    auto jpg = writeWith([](stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
        return stbi_write_jpg_to_func(f, c, w, h, comp, d, 100);
    }, 3);
    auto img = decodeImage(jpg);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 4);
}

TEST(ImageDecode, Tiff)
{
    expectSample(decodeImage(tiffBytes()));
    expectSample(decodeImage(tiffBytes(4, 2, COMPRESSION_NONE)));
}

TEST(ImageDecode, UncompressedBitmapsThatHoldAllTheirRowsDecode)
{
    // Rows of 3 bytes padded to 4, bottom-up and top-down; the core header.
    for (int32_t height : { 2, -2 }) {
        auto img = decodeImage(bmpWith(3, height, 8 * 3, 2 * 12));
        ASSERT_TRUE(img) << img.error().message();
        EXPECT_EQ(img->width, 3);
        EXPECT_EQ(img->height, 2);
    }
    EXPECT_TRUE(decodeImage(bmpWith(3, 2, 24, 2 * 12, true)));
    EXPECT_TRUE(decodeImage(bmpWith(3, 2, 24, 12 + 9))) << "without the last row's padding";
}

TEST(ImageDecode, IcoWithPngAndWithBitmap)
{
    expectSample(decodeImage(icoWith(writeWith(pngTo), 4, 2, 32)));
    expectSample(decodeImage(icoWith(dib32(), 4, 2, 32)));
}

TEST(ImageDecode, Svg)
{
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">
        <rect x="0" y="0" width="10" height="10" fill="#ff0000"/></svg>)";
    auto img = decodeImage(svg);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->width, 20);
    EXPECT_EQ(img->height, 10);
    EXPECT_EQ(img->color(2, 2), (Color { 255, 0, 0, 255 }));
    EXPECT_EQ(img->color(15, 2).a, 0);
    auto big = decodeSvg(svg, 40);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->height, 20);
}

TEST(ImageDecode, GarbageIsAnErrorNotACrash)
{
    for (std::string bad : { std::string("not an image"), std::string("\0\0\1\0\5\0", 6), std::string("II*\0junk", 8),
             std::string("<svg") })
        EXPECT_FALSE(decodeImage(bad));
}

TEST(ImageDecode, HostileHeadersAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* want;
    } cases[] = {
        // An icon bitmap whose header size plus palette wraps to offset 0.
        { "ico offset wrap",
            fromHex("00000100010001010000010000002800000016000000fcffffff01000000020000000100000000000000000000000000000000"
                    "0000000000000000000000"),
            "image decode failed" },
        // An icon bitmap whose header claims more than the entry holds.
        { "ico header past entry", icoWith(dib32().replace(0, 4, std::string("\x00\x01\x00\x00", 4)), 4, 2, 32),
            "bad icon bitmap header" },
        // 18 bytes of TGA header claiming 8192×8192: not a format of ours.
        { "tga", fromHex("00000a000000000000000000002000202000"), "not a PNG, JPEG, GIF, BMP" },
        // Found by fuzzing: 20 bytes of run-length TGA that stb decoded to
        // 8192×2592 pixels read past their end.
        { "tga found", *core::base64Decode("ywAKtgoAAAAAAAAAACAgCiAguGc="), "not a PNG, JPEG, GIF, BMP" },
        // Signatures of ours whose header does not read.
        { "png header cut", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "no image size" },
        { "bmp header cut", std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0", 14), "no image size" },
        { "tiff", tiffBytes(10000, 10000), "image too large (10000×10000 pixels" },
        // Headers within the pixel budget over pixel data the file lacks:
        // decoded, they were the whole picture filled with zeros.
        { "bmp without its pixels", bmpWith(5792, 5792, 32, 0), "pixel data ends past the end of the file" },
        { "bmp top-down without its pixels", bmpWith(5792, -5792, 32, 0), "pixel data ends past the end of the file" },
        { "bmp one byte short", bmpWith(3, 2, 24, 12 + 9 - 1), "pixel data ends past the end of the file" },
        { "bmp core header one byte short", bmpWith(3, 2, 24, 12 + 9 - 1, true), "pixel data ends past the end of the file" },
        { "uncompressed tiff of one row", tiffBytes(5792, 5792, COMPRESSION_NONE), "the TIFF's pixel data" },
        { "svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>)", "image too large (9000×9000 pixels" },
        { "svg beyond int", R"(<svg xmlns="http://www.w3.org/2000/svg" width="3000000000" height="1"/>)", "image too large" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decodeImage(c.bytes);
        ASSERT_FALSE(img) << img->width << "×" << img->height;
        EXPECT_NE(img.error().message().find(c.want), std::string::npos) << img.error().message();
    }
    EXPECT_EQ(fromHex("00000a000000000000000000002000202000").size(), 18u);
}
