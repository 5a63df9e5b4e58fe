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
#include "tests/PeakMemory.h"
#include "tests/PictureFiles.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PixelsHeld.h"
#include "toolkit/image/Svg.h"

using namespace toolkit;

namespace {

// A picture whose left half is red and right half blue, its top-left pixel
// white.
toolkit::RgbaImage halves(int w, int h)
{
    toolkit::RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.at(x, y);
            bool white = x == 0 && y == 0;
            p[0] = white || x < w / 2 ? 255 : 0;
            p[1] = white ? 255 : 0;
            p[2] = white || x >= w / 2 ? 255 : 0;
            p[3] = 255;
        }
    return img;
}

std::vector<std::uint8_t> halvesRgb(int w, int h)
{
    auto img = halves(w, h);
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        rgb.insert(rgb.end(), img.pixels.begin() + std::ptrdiff_t(i), img.pixels.begin() + std::ptrdiff_t(i) + 3);
    return rgb;
}

void append(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), std::size_t(size)); }

std::string halvesPng(int w, int h, bool interlaced) { return picture_files::pngOf(halves(w, h), 8, interlaced); }

std::string halvesTiff(int w, int h, std::uint32_t rowsPerStrip, bool tiled = false)
{
    picture_files::TiffShape shape;
    shape.alpha = false;
    shape.tiled = tiled;
    shape.rowsPerStrip = rowsPerStrip;
    return picture_files::tiffOf(halves(w, h), shape);
}

// Two colours (red, blue) by halves, or red all over.
std::string halvesGif(int w, int h, bool interlaced, bool flat = false)
{
    picture_files::Indexed p { w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h)), { { 255, 0, 0, 255 }, { 0, 0, 255, 255 } } };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.index[std::size_t(y) * std::size_t(w) + std::size_t(x)] = flat || x < w / 2 ? 0 : 1;
    return picture_files::gifOf(p, interlaced);
}

std::string stbWritten(int (*fn)(stbi_write_func*, void*, int, int, int, const void*), int w, int h)
{
    auto px = halvesRgb(w, h);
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
    std::string png = halvesPng(200, 150, false);
    struct Case {
        const char* name;
        std::string bytes;
        bool exact; // lossless
    } cases[] = {
        { "png", png, true },
        { "interlaced png", halvesPng(200, 150, true), true },
        { "jpeg", stbWritten(jpegTo, 400, 300), false },
        { "bmp", stbWritten(stbi_write_bmp_to_func, 200, 150), true },
        { "gif", halvesGif(200, 150, false), true },
        { "interlaced gif", halvesGif(200, 150, true), true },
        { "tiff in strips", halvesTiff(200, 150, 8), true },
        { "tiff in one strip", halvesTiff(200, 150, 150), true },
        { "tiled tiff", halvesTiff(200, 150, 0, true), true },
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
TEST(HeldPicture, AJpegIsHeldAtTheBoundWithItsOwnCorner)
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
    auto flat = halvesGif(5792, 5792, false, true);
    EXPECT_TRUE(held::checkGifPixelsInFile(flat)) << flat.size() << " bytes";
    auto decoded = decodeHeld(flat, { 320, 240 });
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->whole.color(10, 10), (Color { 255, 0, 0, 255 }));
    // TIFF's LZW counts the same way: libtiff's flat picture still passes.
    EXPECT_TRUE(checkPixelsInFile(halvesTiff(1000, 1000, 1000)));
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
    auto small = halvesGif(300, 200, false);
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

// A picture that must shrink in height only keeps its alpha: a portrait
// photo on a landscape screen, or a square on a low one, in every format
// (once drawn fully transparent).
TEST(HeldPicture, APictureThatShrinksInHeightOnlyShowsOpaque)
{
    struct Case {
        const char* name;
        std::string bytes;
        PixelBound bound;
        int tolerance;
    } cases[] = {
        { "png 1000×3000 on 1920×1080", halvesPng(1000, 3000, false), { 1920, 1080 }, 0 },
        { "jpeg 1080×1920 on 1920×1080", stbWritten(jpegTo, 1080, 1920), { 1920, 1080 }, 24 },
        { "gif 1000×3000 on 1920×1080", halvesGif(1000, 3000, false), { 1920, 1080 }, 0 },
        { "tiff 1000×3000 on 1920×1080", halvesTiff(1000, 3000, 16), { 1920, 1080 }, 0 },
        { "bmp 1280×960 on 1366×768", stbWritten(stbi_write_bmp_to_func, 1280, 960), { 1366, 768 }, 0 },
        { "png 1000×1000 on 1366×768", halvesPng(1000, 1000, false), { 1366, 768 }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto held = decodeHeld(c.bytes, c.bound);
        ASSERT_TRUE(held) << held.error().message();
        ASSERT_EQ(held->whole.width, held->width) << "the width is kept";
        ASSERT_EQ(held->whole.height, c.bound.height);
        int transparent = 0;
        for (std::size_t i = 3; i < held->whole.pixels.size(); i += 4)
            transparent += held->whole.pixels[i] != 255;
        EXPECT_EQ(transparent, 0) << "pixels not opaque";
        const int w = held->whole.width, h = held->whole.height;
        EXPECT_NEAR(held->whole.color(w / 4, h / 2).r, 255, c.tolerance);
        EXPECT_NEAR(held->whole.color(w * 3 / 4, h / 2).b, 255, c.tolerance);
    }
}

namespace {

// A 1-bit bitmap of `w` × `h` (rows of zeros: the first colour, white).
std::string wideBitmap(int w, int h)
{
    picture_files::BmpShape shape { 1, 0, {}, { { 255, 255, 255, 255 }, { 0, 0, 0, 255 } } };
    return picture_files::bmpWith(w, h, shape, [](int) { return std::string(); });
}

// An RGBA PNG of `w` × `h`, every row the same.
std::string widePng(int w, int h)
{
    return picture_files::pngWith(w, h, { PNG_COLOR_TYPE_RGBA, 8, false, "" },
        [w](int, std::vector<png_byte>& row) { row.assign(std::size_t(w) * 4, 0x80); });
}

} // namespace

// What a very wide picture costs follows the size it is shown at, not its
// width: a few bytes claiming 33,554,432 × 1 (fax coding) once cost
// 1.3 GB, an RGBA PNG of 16,777,216 × 2 622 MB and an honest 1-bit bitmap
// of that size 494 MB. Each is now shown at the bound, or refused before
// its codec is asked for more than a row's slice; the peak rise stays
// within a small part of that.
TEST(HeldPicture, AVeryWidePictureCostsWhatItIsShownAt)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool shown;
    } cases[] = {
        { "fax tiff 33,554,432 × 1", picture_files::whiteFaxTiff(std::uint32_t(1) << 25, 1), false },
        { "fax tiff 8,388,608 × 4", picture_files::whiteFaxTiff(std::uint32_t(1) << 23, 4), false },
        { "rgba png 16,777,216 × 2", widePng(1 << 24, 2), false },
        { "1-bit bitmap 16,777,216 × 2", wideBitmap(1 << 24, 2), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = peak_memory::peakRise([&] {
            auto held = decodeHeld(c.bytes, { 1920, 1080 });
            if (!held)
                return held.error().message();
            auto white = held->whole.color(held->whole.width - 1, 0);
            return "shown " + std::to_string(held->whole.width) + "×" + std::to_string(held->whole.height) + " "
                + std::to_string(white.r) + "," + std::to_string(white.a);
        });
        ASSERT_GE(o.riseMiB, 0) << "the measuring child did not answer";
        EXPECT_LT(o.riseMiB, 64) << o.said;
        if (c.shown)
            EXPECT_EQ(o.said, "shown 1920×2 255,255");
        else
            EXPECT_NE(o.said.find("image decode failed: the "), std::string::npos) << o.said;
    }
}

// A bitmap whose compression this reader does not take is refused, not
// read as plain rows padded with zeros (a 54-byte header claiming 5792²
// with compression 0xFFFFFFFF once showed, at 254 MB).
TEST(HeldPicture, ABitmapOfACompressionNotReadIsRefused)
{
    for (std::uint32_t compression : { 0xffffffffu, 1u, 2u, 4u, 5u }) {
        SCOPED_TRACE(compression);
        // A header claiming 5792 × 5792, and 16 bytes.
        std::string bmp = picture_files::bmpWith(1, 1, { 32, compression }, [](int) { return std::string(); });
        bmp.replace(18, 8, "\xa0\x16\0\0\xa0\x16\0\0", 8);
        bmp.resize(54 + 16);
        const std::string want = "the bitmap's compression (" + std::to_string(compression) + ") is not one this reader takes";
        auto held = decodeHeld(bmp, { 1920, 1080 });
        ASSERT_FALSE(held);
        EXPECT_NE(held.error().message().find(want), std::string::npos) << held.error().message();
        EXPECT_FALSE(decodeImage(bmp));
        EXPECT_FALSE(checkPixelsInFile(bmp));
    }
}

// Signatures are looked at before text is sniffed: a PNG whose text chunk
// says "<svg" in its first 512 bytes is a PNG.
TEST(HeldPicture, APngThatSpeaksOfSvgInItsTextIsAPng)
{
    auto png = picture_files::pngOf(halves(40, 30), 8, false, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    ASSERT_LT(png.find("<svg"), 512u);
    EXPECT_EQ(pictureFormat(png), PictureFormat::Png);
    EXPECT_FALSE(drawnAsSvg(png));
    auto held = decodeHeld(png, { 20, 15 });
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_EQ(held->whole.width, 20);
    auto whole = decodeImage(png);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->width, 40);
}

// An honest uncompressed TIFF in one strip larger than a codec's slice (as
// scanners write them) is read a part of its strip at a time.
TEST(HeldPicture, AnUncompressedTiffInOneLargeStripIsRead)
{
    picture_files::TiffShape shape;
    shape.alpha = false;
    shape.compression = COMPRESSION_NONE;
    shape.rowsPerStrip = 3000;
    auto tiff = picture_files::tiffOf(halves(4000, 3000), shape);
    ASSERT_GT(tiff.size(), MostCodecBytes);
    auto held = decodeHeld(tiff, { 400, 300 });
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_EQ(held->whole.color(100, 150), (Color { 255, 0, 0, 255 }));
    EXPECT_EQ(held->whole.color(300, 150), (Color { 0, 0, 255, 255 }));
}
