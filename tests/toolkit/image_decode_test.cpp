#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>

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

std::string tiffBytes()
{
    auto path = std::filesystem::temp_directory_path() / ("t-" + std::to_string(getpid()) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    auto px = samplePixels();
    for (int y = 0; y < 2; ++y)
        TIFFWriteScanline(t, px.data() + y * 16, y, 0);
    TIFFClose(t);
    auto data = *core::readFile(path);
    std::filesystem::remove(path);
    return data;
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

TEST(ImageDecode, Tiff) { expectSample(decodeImage(tiffBytes())); }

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
