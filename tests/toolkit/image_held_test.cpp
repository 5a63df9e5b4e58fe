// Pictures decoded straight to the size they are shown at, and the bound on
// what a GIF's LZW data can hold.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>
#include <stb_image_write.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "internal/core/Files.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PixelsHeld.h"
#include "toolkit/image/Svg.h"

using namespace toolkit;

namespace {

// A picture whose left half is red and right half blue, its top-left pixel
// white.
std::vector<std::uint8_t> halves(int w, int h, int channels)
{
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * std::size_t(channels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * std::size_t(channels)];
            bool white = x == 0 && y == 0;
            if (channels == 1) {
                p[0] = white ? 255 : x < w / 2 ? 60 : 180;
                continue;
            }
            p[0] = white || x < w / 2 ? 255 : 0;
            p[1] = white ? 255 : 0;
            p[2] = white || x >= w / 2 ? 255 : 0;
            if (channels == 4)
                p[3] = 255;
        }
    return px;
}

void append(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), std::size_t(size)); }

std::string pngOf(int w, int h, bool interlaced)
{
    auto px = halves(w, h, 4);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
    }, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA,
        interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[std::size_t(y)] = px.data() + std::size_t(y) * std::size_t(w) * 4;
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string viaFile(const std::function<void(const std::string&)>& write)
{
    auto path = std::filesystem::temp_directory_path() / ("held-" + std::to_string(::getpid()));
    write(path.string());
    auto bytes = core::readFile(path);
    std::filesystem::remove(path);
    return bytes ? *bytes : std::string();
}

std::string tiffOf(int w, int h, std::uint32_t rowsPerStrip, bool tiled = false)
{
    auto px = halves(w, h, 3);
    return viaFile([&](const std::string& path) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            std::vector<std::uint8_t> tile(16 * 16 * 3);
            for (int ty = 0; ty < h; ty += 16)
                for (int tx = 0; tx < w; tx += 16) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < 16 && ty + y < h; ++y)
                        for (int x = 0; x < 16 && tx + x < w; ++x)
                            std::memcpy(&tile[(std::size_t(y) * 16 + std::size_t(x)) * 3],
                                &px[(std::size_t(ty + y) * std::size_t(w) + std::size_t(tx + x)) * 3], 3);
                    TIFFWriteTile(t, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0);
                }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
            for (int y = 0; y < h; ++y)
                TIFFWriteScanline(t, px.data() + std::size_t(y) * std::size_t(w) * 3, std::uint32_t(y), 0);
        }
        TIFFClose(t);
    });
}

// A GIF giflib's encoder writes: two colours (red, blue) by halves, or one.
std::string gifOf(int w, int h, bool interlaced, bool flat = false)
{
    return viaFile([&](const std::string& path) {
        int error = 0;
        GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
        GifColorType colours[2] = { { 255, 0, 0 }, { 0, 0, 255 } };
        ColorMapObject* map = GifMakeMapObject(2, colours);
        EGifSetGifVersion(g, true);
        EGifPutScreenDesc(g, w, h, 1, 0, map);
        EGifPutImageDesc(g, 0, 0, w, h, interlaced, nullptr);
        std::vector<GifPixelType> line(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x)
            line[std::size_t(x)] = flat || x < w / 2 ? 0 : 1;
        if (interlaced) {
            static constexpr int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < h; y += step[pass])
                    EGifPutLine(g, line.data(), w);
        } else {
            for (int y = 0; y < h; ++y)
                EGifPutLine(g, line.data(), w);
        }
        GifFreeMapObject(map);
        EGifCloseFile(g, &error);
    });
}

std::string stbWritten(int (*fn)(stbi_write_func*, void*, int, int, int, const void*), int w, int h)
{
    auto px = halves(w, h, 3);
    std::string out;
    fn(append, &out, w, h, 3, px.data());
    return out;
}

int jpegTo(stbi_write_func* f, void* c, int w, int h, int comp, const void* d) { return stbi_write_jpg_to_func(f, c, w, h, comp, d, 95); }

std::string fromHex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

} // namespace

// Each format held at a bound smaller than its picture: the whole picture
// shrunk to the bound (red on the left, blue on the right), the corner at the
// picture's own pixels (its white top-left pixel, then red).
TEST(HeldPicture, EachFormatIsHeldAtTheBound)
{
    const PixelBound bound { 64, 48 };
    std::string png = pngOf(200, 150, false);
    struct Case {
        const char* name;
        std::string bytes;
        bool exact; // lossless
    } cases[] = {
        { "png", png, true },
        { "interlaced png", pngOf(200, 150, true), true },
        { "jpeg", stbWritten(jpegTo, 400, 300), false },
        { "bmp", stbWritten(stbi_write_bmp_to_func, 200, 150), true },
        { "gif", gifOf(200, 150, false), true },
        { "interlaced gif", gifOf(200, 150, true), true },
        { "tiff in strips", tiffOf(200, 150, 8), true },
        { "tiff in one strip", tiffOf(200, 150, 150), true },
        { "tiled tiff", tiffOf(200, 150, 0, true), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        auto held = decodeHeld(c.bytes, bound);
        ASSERT_TRUE(held) << held.error().message();
        EXPECT_GT(held->width, bound.width);
        ASSERT_EQ(held->whole.width, bound.width);
        ASSERT_EQ(held->whole.height, bound.height);
        ASSERT_EQ(held->corner.width, bound.width);
        ASSERT_EQ(held->corner.height, bound.height);
        int tol = c.exact ? 2 : 24;
        auto left = held->whole.color(8, 30), right = held->whole.color(56, 30);
        EXPECT_NEAR(left.r, 255, tol);
        EXPECT_NEAR(left.b, 0, tol);
        EXPECT_NEAR(right.r, 0, tol);
        EXPECT_NEAR(right.b, 255, tol);
        EXPECT_EQ(left.a, 255);
        if (c.exact && std::string(c.name).find("gif") == std::string::npos) {
            EXPECT_EQ(held->corner.color(0, 0), (Color { 255, 255, 255, 255 }));
        }
        EXPECT_NEAR(held->corner.color(5, 5).r, 255, tol);
        EXPECT_NEAR(held->corner.color(63, 47).b, 0, tol) << "the corner is the picture's own left part";
    }
    // A picture within the bound is held once, at its own size.
    auto small = decodeHeld(png, { 1920, 1080 });
    ASSERT_TRUE(small);
    EXPECT_EQ(small->whole.width, 200);
    EXPECT_TRUE(small->corner.empty());
}

// An area average counts every pixel: one white pixel in a black 4 × 4
// shrunk to 2 × 2 is a quarter white there, and a transparent pixel gives
// no colour to its neighbours.
TEST(HeldPicture, ShrinkingAveragesTheArea)
{
    AreaShrink s(4, 4, 2, 2);
    std::vector<std::uint8_t> row(16, 0);
    for (int y = 0; y < 4; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < 4; ++x)
            row[std::size_t(x) * 4 + 3] = 255;
        if (y == 0)
            std::fill_n(row.begin(), 3, 255);
        if (y == 3) {
            row[12] = 255; // red, but transparent
            row[15] = 0;
        }
        s.row(row.data());
    }
    auto out = s.finish();
    EXPECT_EQ(out.color(0, 0), (Color { 64, 64, 64, 255 }));
    EXPECT_EQ(out.color(1, 0), (Color { 0, 0, 0, 255 }));
    EXPECT_EQ(out.color(1, 1).r, 0);
    EXPECT_EQ(out.color(1, 1).a, 191);

    // Three columns into two: the middle one is shared.
    AreaShrink t(3, 1, 2, 1);
    std::uint8_t line[] = { 0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255 };
    t.row(line);
    auto two = t.finish();
    EXPECT_EQ(two.color(0, 0).r, 30);
    EXPECT_EQ(two.color(1, 0).r, 150);
}

// A JPEG is scaled in its decoder to the bound, yet its corner keeps its
// own pixels.
TEST(HeldPicture, AJpegIsScaledInItsDecoder)
{
    auto jpg = stbWritten(jpegTo, 4000, 4000);
    auto held = decodeHeld(jpg, { 1280, 1024 });
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_EQ(held->whole.width, 1280);
    EXPECT_EQ(held->whole.height, 1024);
    EXPECT_EQ(held->corner.width, 1280);
    EXPECT_NEAR(held->whole.color(100, 500).r, 255, 16);
    EXPECT_NEAR(held->whole.color(1200, 500).b, 255, 16);
    EXPECT_NEAR(held->corner.color(1200, 500).r, 255, 16) << "the corner lies in the red half";
}

// The LZW bound counts each code at its width as the dictionary grows to
// 12 bits: the 3,840 bytes that passed for a 5792 × 5792 frame at three bits
// a code no longer do (about four times as many are needed), and what
// giflib's encoder writes for a flat picture of that size still passes.
TEST(HeldPicture, TheGifBoundCountsCodesAtTheirWidth)
{
    const std::uint64_t cap = 5792ull * 5792ull;
    EXPECT_LT(held::lzwMostOutput(3840, 3), cap);
    EXPECT_GT(held::lzwLeastInput(cap, 3), 3840u * 7 / 2);
    // One code of each width: the first codes yield one byte, then two...
    EXPECT_EQ(held::lzwMostOutput(0, 3), 0u);
    EXPECT_EQ(held::lzwMostOutput(1, 3), 3u) << "two 3-bit codes in a byte: 1 + 2 bytes";
    auto flat = gifOf(5792, 5792, false, true);
    EXPECT_TRUE(held::checkGifPixelsInFile(flat)) << flat.size() << " bytes";
    auto decoded = decodeHeld(flat, { 320, 240 });
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->whole.color(10, 10), (Color { 255, 0, 0, 255 }));
    // TIFF's LZW counts the same way: libtiff's flat picture still passes.
    EXPECT_TRUE(checkPixelsInFile(tiffOf(1000, 1000, 1000)));
}

// Found by fuzzing: 39 bytes whose first frame lies outside its 5792² screen.
// It is refused by the checks, before a decoder sets the screen up; so are
// first frames that do not read at all. A frame much smaller than its
// screen is refused by policy, and the message says so.
TEST(HeldPicture, GifFirstFramesThatDoNotReadAreRefusedFirst)
{
    auto found = fromHex("474946383961a016a0168000000000ffffffdf2c006c00db0043000001000100000202bafbffc4");
    ASSERT_EQ(found.size(), 39u);
    auto checked = held::checkGifPixelsInFile(found);
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().message().find("lies outside its 5792×5792 screen"), std::string::npos) << checked.error().message();
    auto decoded = decodeImage(found);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), checked.error().message());
    std::string header = found.substr(0, 19);
    for (auto [name, tail] : { std::pair { "no frame", std::string("\x3b") }, { "unknown block", std::string("\x99") },
             { "cut short", std::string() } }) {
        SCOPED_TRACE(name);
        auto r = held::checkGifPixelsInFile(header + tail);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find("the GIF's first frame does not read"), std::string::npos) << r.error().message();
    }
    // 300 × 200 on 1920 × 1080: a small frame on a large screen.
    auto small = gifOf(300, 200, false);
    small[6] = char(1920 & 0xff);
    small[7] = char(1920 >> 8);
    small[8] = char(1080 & 0xff);
    small[9] = char(1080 >> 8);
    auto r = held::checkGifPixelsInFile(small);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("is not shown"), std::string::npos) << r.error().message();
}

// The count of a large SVG reads it a mebibyte at a time and asks before
// each whether to go on (a stop, a spent budget); one past its element
// count is refused without reading the rest.
TEST(HeldPicture, AnSvgCountGoesOnOnlyWhileAsked)
{
    std::string big = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><!--";
    big.append(std::size_t(8) << 20, 'x');
    big += "--></svg>";
    int asked = 0;
    auto stopped = toolkit::checkSvgCost(big, [&] { return ++asked < 3; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "image decode failed: stopped");
    EXPECT_EQ(asked, 3);

    asked = 0;
    EXPECT_TRUE(toolkit::checkSvgCost(big, [&] { return ++asked > 0; }));
    EXPECT_EQ(asked, 9) << "eight mebibytes and the rest";

    std::string many = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
    while (many.size() < (std::size_t(8) << 20))
        many += "<rect width=\"1\" height=\"1\"/>";
    many += "</svg>";
    asked = 0;
    auto refused = toolkit::checkSvgCost(many, [&] { return ++asked > 0; });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("more than 20000 elements"), std::string::npos) << refused.error().message();
    EXPECT_EQ(asked, 1) << "the rest is not read";
}
