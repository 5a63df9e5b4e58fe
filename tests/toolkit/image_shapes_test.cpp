// Every decoder writes into the one area average at the size a picture is
// shown: checked against a plain floating-point average of the picture's own
// pixels over a table of shapes (shrinking in width only, in height only,
// both, neither, one pixel wide or high, odd sizes) and every format, each
// pixel within one step, alpha included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/PictureFiles.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/Source.h"

namespace shapes_test {

using namespace toolkit;
using namespace picture_files;

namespace {

// The picture's pixels shown at w × h: each held pixel the average of the
// area it covers, every source pixel weighted by how much of it falls
// there, colour weighted by alpha. Straight RGBA out; `src` straight or
// premultiplied.
struct Average {
    // Four doubles a pixel, row after row. They stay unrounded, so the one step of tolerance in
    // expectNear is spent on the decoder's rounding alone.
    std::vector<double> rgba; // straight colour, alpha 0..255
    int width = 0, height = 0;
    // Points at the four values of one pixel, inside the vector. The coordinates are not checked;
    // expectNear compares the sizes before it calls this.
    const double* at(int x, int y) const { return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
};

// Works from the held pixel back to the source: each output pixel looks up the rectangle it covers
// and sums what lies in it. `w` and `h` must be above zero, as both are divided by. At the
// picture's own size each rectangle is exactly one pixel, so the result is the source itself as
// straight colour.
Average plainAverage(const RgbaImage& src, int w, int h)
{
    Average out { std::vector<double>(std::size_t(w) * std::size_t(h) * 4), w, h };
    // Source pixels to one held pixel, rarely a whole number: 40 columns shown at 13 give 3.077,
    // so the first held pixel takes three whole columns and 0.077 of the fourth.
    const double sx = double(src.width) / w, sy = double(src.height) / h;
    for (int oy = 0; oy < h; ++oy)
        for (int ox = 0; ox < w; ++ox) {
            double x0 = ox * sx, x1 = (ox + 1) * sx, y0 = oy * sy, y1 = (oy + 1) * sy;
            double sum[4] = { 0, 0, 0, 0 };
            // From the first row touched to the last. The test against the height is needed
            // because `y1` is a rounded product: a hair above the true edge, its ceiling would
            // name a row past the picture.
            for (int y = int(std::floor(y0)); y < int(std::ceil(y1)) && y < src.height; ++y) {
                // The part of source row `y` inside the rectangle: 1 for a row wholly within, a
                // fraction for one cut by an edge.
                double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
                for (int x = int(std::floor(x0)); x < int(std::ceil(x1)) && x < src.width; ++x) {
                    double area = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
                    const std::uint8_t* p = src.at(x, y);
                    double a = p[3];
                    // Both kinds of source are brought to colour × alpha, on a scale of 255 × 255.
                    // A straight 200 at alpha 128 adds 25,600 per unit of area; the same pixel
                    // premultiplied is stored as 100 and adds 25,500, which differs only by the
                    // rounding of its storage.
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (src.premultiplied ? p[c] * 255.0 : p[c] * a) * area;
                    sum[3] += a * area;
                }
            }
            double* o = &out.rgba[(std::size_t(oy) * std::size_t(w) + std::size_t(ox)) * 4];
            // Dividing by the summed alpha gives straight colour again and leaves transparent
            // pixels without a say in it. Where nothing shows, the sum is zero and the colour is
            // set to 0 rather than divided.
            for (int c = 0; c < 3; ++c)
                o[c] = sum[3] > 0 ? sum[c] / sum[3] : 0;
            // Alpha is averaged over the whole rectangle, transparent parts included: one clear
            // pixel among four opaque ones' places gives 255 × 3 / 4 = 191.25.
            o[3] = sum[3] / ((x1 - x0) * (y1 - y0));
        }
    return out;
}

// Within one step of the plain average; colour where the pixel shows.
void expectNear(const RgbaImage& got, const Average& want, const std::string& what)
{
    // A failed ASSERT returns from this function only, so the caller goes on with its next check.
    // It has to come before the loop, which indexes `want` by the size of `got`.
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    int bad = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const std::uint8_t* g = got.at(x, y);
            const double* w = want.at(x, y);
            // Alpha is compared at every pixel, even where the colour is not.
            bool ok = std::abs(g[3] - w[3]) <= 1.0;
            // Below half a step the alpha may round to 0, and the colour of a pixel that does not
            // show is left open. `want` is straight, so `got` must be straight as well, even for a
            // premultiplied file.
            if (w[3] >= 0.5)
                for (int c = 0; c < 3; ++c)
                    ok = ok && std::abs(g[c] - w[c]) <= 1.0;
            // Counts every pixel that is off but prints only the first three; the count rises only
            // when `ok` is false, as the right side is not evaluated otherwise.
            if (!ok && ++bad <= 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(g[0]) << "," << int(g[1]) << ","
                              << int(g[2]) << "," << int(g[3]) << ", the plain average " << w[0] << "," << w[1] << "," << w[2]
                              << "," << w[3];
        }
    EXPECT_EQ(bad, 0) << what << ": pixels off by more than one step";
}

// Scales each colour by its alpha, rounded to the nearest step, and marks the copy so that
// plainAverage reads it as such. 200 at alpha 128 becomes (25,600 + 127) / 255 = 100. The alpha
// itself is kept.
RgbaImage premultiplied(const RgbaImage& img)
{
    RgbaImage out = img;
    out.premultiplied = true;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            out.pixels[i + std::size_t(c)] = std::uint8_t((img.pixels[i + std::size_t(c)] * img.pixels[i + 3] + 127) / 255);
    return out;
}

// Mirrors the columns when `x` is set and the rows when `y` is. The premultiplied mark goes along
// with the pixels, or plainAverage would weight them by alpha a second time.
RgbaImage flipped(const RgbaImage& img, bool x, bool y)
{
    RgbaImage out(img.width, img.height, img.premultiplied);
    for (int r = 0; r < img.height; ++r)
        for (int c = 0; c < img.width; ++c)
            std::memcpy(out.at(x ? img.width - 1 - c : c, y ? img.height - 1 - r : r), img.at(c, r), 4);
    return out;
}

// A picture file and the pixels it shows at its own size.
struct Written {
    std::string bytes;
    // May be straight or premultiplied, as its own mark says; plainAverage handles both.
    RgbaImage shows;
};

// Joins what `pixel` returns for each pixel from left to right, so the caller decides the order
// and number of the channels. No row padding is added here.
std::string rowOf(const RgbaImage& img, int y, const std::function<std::string(const std::uint8_t*)>& pixel)
{
    std::string r;
    for (int x = 0; x < img.width; ++x)
        r += pixel(img.at(x, y));
    return r;
}

struct Format {
    const char* name;
    // Must give the same file for the same size and seed, as the failure message names only these
    // to find a case again.
    std::function<Written(int w, int h, std::uint32_t seed)> write;
};

// The formats both tests run over. Except for the JPEG, the expected pixels come from the data the
// file was written from and not from a decoder, so a fault in decoding cannot hide in both sides
// of the comparison.
std::vector<Format> formats()
{
    return {
        { "png", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, true, seed);
             return Written { pngOf(img), img };
         } },
        { "png at 16 bits", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, true, seed);
             // The expected pixels stay at 8 bits: reading 16-bit samples has to bring back the
             // values they were made from.
             return Written { pngOf(img, 16), img };
         } },
        { "interlaced png", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, true, seed);
             return Written { pngOf(img, 8, true), img };
         } },
        { "png of a palette with alpha", [](int w, int h, std::uint32_t seed) {
             // Sixteen entries are what the 4-bit indices written below can reach.
             auto p = indexed(w, h, 16, true, seed);
             std::vector<png_color> palette;
             std::vector<png_byte> alphas;
             // PNG keeps the colours and the alphas of a palette in separate tables matched by
             // position, so both are filled in the same order.
             for (const auto& c : p.palette) {
                 palette.push_back({ c[0], c[1], c[2] });
                 alphas.push_back(c[3]);
             }
             auto bytes = pngWith(w, h, { PNG_COLOR_TYPE_PALETTE, 4, false, "" },
                 [&](int y, std::vector<png_byte>& row) {
                     auto r = packedRow(p, y, 4);
                     row.assign(r.begin(), r.end());
                 },
                 palette, alphas);
             return Written { bytes, p.pixels() };
         } },
        { "png grey at 1 bit", [](int w, int h, std::uint32_t seed) {
             auto p = indexed(w, h, 2, false, seed);
             // A 1-bit grey sample is itself the brightness, 0 black and 1 white. The palette is
             // replaced to say the same, before `pixels()` reads it for the expected picture.
             p.palette = { { 0, 0, 0, 255 }, { 255, 255, 255, 255 } };
             auto bytes = pngWith(w, h, { PNG_COLOR_TYPE_GRAY, 1, false, "" }, [&](int y, std::vector<png_byte>& row) {
                 auto r = packedRow(p, y, 1);
                 row.assign(r.begin(), r.end());
             });
             return Written { bytes, p.pixels() };
         } },
        { "png grey with alpha", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, true, seed);
             // The file stores one grey sample, taken from red. Green and blue are made equal to
             // it first, so that the expected picture is grey too.
             for (std::size_t i = 0; i < img.pixels.size(); i += 4)
                 img.pixels[i + 1] = img.pixels[i + 2] = img.pixels[i];
             auto bytes = pngWith(w, h, { PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, "" }, [&](int y, std::vector<png_byte>& row) {
                 row.clear();
                 for (int x = 0; x < w; ++x)
                     row.insert(row.end(), { img.at(x, y)[0], img.at(x, y)[3] });
             });
             return Written { bytes, img };
         } },
        { "png rgb with a transparent colour", [](int w, int h, std::uint32_t seed) {
             auto p = indexed(w, h, 5, false, seed);
             auto img = p.pixels();
             // The colour of palette entry 0 is declared transparent. The decoder matches by
             // colour, not by index, so the expected picture holds only while no other entry has
             // that same colour.
             png_color_16 key {};
             key.red = p.palette[0][0];
             key.green = p.palette[0][1];
             key.blue = p.palette[0][2];
             auto bytes = pngWith(w, h, { PNG_COLOR_TYPE_RGB, 8, false, "" },
                 [&](int y, std::vector<png_byte>& row) {
                     row.clear();
                     for (int x = 0; x < w; ++x)
                         row.insert(row.end(), img.at(x, y), img.at(x, y) + 3);
                 },
                 {}, {}, &key);
             // The rows were written without alpha; only the expected picture learns here which
             // pixels the key makes clear.
             for (std::size_t i = 0; i < p.index.size(); ++i)
                 if (p.index[i] == 0)
                     img.pixels[i * 4 + 3] = 0;
             return Written { bytes, img };
         } },
        { "jpeg", [](int w, int h, std::uint32_t seed) {
             // Lossy: what it shows is its own decode at its own size.
             auto bytes = jpegOf(randomPixels(w, h, false, seed));
             auto own = decodeImage(bytes);
             // If the decode fails there are no pixels to compare with; the width check in the
             // first test is there to stop on that.
             return Written { bytes, own ? *own : RgbaImage() };
         } },
        { "gif", [](int w, int h, std::uint32_t seed) {
             auto p = indexed(w, h, 64, false, seed);
             auto img = p.pixels();
             // Index 3 is the one handed to `gifOf` as transparent below; the two must stay the
             // same.
             for (std::size_t i = 0; i < p.index.size(); ++i)
                 if (p.index[i] == 3)
                     img.pixels[i * 4 + 3] = 0;
             return Written { gifOf(p, false, 3), img };
         } },
        { "interlaced gif", [](int w, int h, std::uint32_t seed) {
             // GIF colour tables hold a power of two entries, so 200 colours need a table of 256
             // that is not filled.
             auto p = indexed(w, h, 200, false, seed);
             return Written { gifOf(p, true), p.pixels() };
         } },
        { "bmp at 24 bits", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, false, seed);
             // A bitmap's 24-bit pixels are stored blue first, hence the channels turned round in
             // the row.
             auto bytes = bmpWith(w, h, { 24 }, [&](int y) {
                 return rowOf(img, y, [](const std::uint8_t* p) { return std::string { char(p[2]), char(p[1]), char(p[0]) }; });
             });
             return Written { bytes, img };
         } },
        { "bmp at 32 bits with alpha", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, true, seed);
             auto bytes = bmpWith(w, h, { 32 }, [&](int y) {
                 return rowOf(img, y, [](const std::uint8_t* p) { return std::string { char(p[2]), char(p[1]), char(p[0]), char(p[3]) }; });
             });
             return Written { bytes, img };
         } },
        { "bmp of bit fields, top down", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, true, seed);
             // The masks put red in the lowest byte. Read as a little-endian word, the bytes red,
             // green, blue, alpha fit them, so the rows below are written in that order, unlike
             // the other bitmaps.
             BmpShape shape { 32, 3, { 0xff, 0xff00, 0xff0000, 0xff000000 } };
             shape.topDown = true;
             auto bytes = bmpWith(w, h, shape, [&](int y) {
                 return rowOf(img, y, [](const std::uint8_t* p) { return std::string { char(p[0]), char(p[1]), char(p[2]), char(p[3]) }; });
             });
             return Written { bytes, img };
         } },
        { "bmp at 16 bits", [](int w, int h, std::uint32_t seed) {
             std::mt19937 random(seed);
             RgbaImage img(w, h);
             std::vector<std::uint16_t> words(std::size_t(w) * std::size_t(h));
             for (std::size_t i = 0; i < words.size(); ++i) {
                 unsigned r = random() % 32, g = random() % 64, b = random() % 32;
                 // Five bits of red, six of green, five of blue, matching the masks passed to
                 // `bmpWith` below: red 31, green 0, blue 1 gives 0xf801.
                 words[i] = std::uint16_t(r << 11 | g << 5 | b);
                 // Stretches 0..31 to 0..255, rounded to nearest: 10 becomes (2,550 + 15) / 31 =
                 // 82. Green does the same from 0..63.
                 img.pixels[i * 4] = std::uint8_t((r * 255 + 15) / 31);
                 img.pixels[i * 4 + 1] = std::uint8_t((g * 255 + 31) / 63);
                 img.pixels[i * 4 + 2] = std::uint8_t((b * 255 + 15) / 31);
                 img.pixels[i * 4 + 3] = 255;
             }
             auto bytes = bmpWith(w, h, { 16, 3, { 0xf800, 0x07e0, 0x001f, 0 } }, [&](int y) {
                 std::string r;
                 for (int x = 0; x < w; ++x)
                     put16(r, words[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
                 return r;
             });
             return Written { bytes, img };
         } },
        { "bmp of a palette", [](int w, int h, std::uint32_t seed) {
             auto p = indexed(w, h, 256, false, seed);
             auto bytes = bmpWith(w, h, { 8, 0, {}, p.palette }, [&](int y) { return packedRow(p, y, 8); });
             return Written { bytes, p.pixels() };
         } },
        { "bmp at 4 bits, top down", [](int w, int h, std::uint32_t seed) {
             auto p = indexed(w, h, 16, false, seed);
             BmpShape shape { 4, 0, {}, p.palette };
             shape.topDown = true;
             return Written { bmpWith(w, h, shape, [&](int y) { return packedRow(p, y, 4); }), p.pixels() };
         } },
        { "bmp at 1 bit", [](int w, int h, std::uint32_t seed) {
             auto p = indexed(w, h, 2, false, seed);
             return Written { bmpWith(w, h, { 1, 0, {}, p.palette }, [&](int y) { return packedRow(p, y, 1); }), p.pixels() };
         } },
        { "tiff in strips", [](int w, int h, std::uint32_t seed) {
             // Premultiplied before writing, and expected as such; plainAverage divides the alpha
             // out again for the comparison.
             auto img = premultiplied(randomPixels(w, h, true, seed));
             return Written { tiffOf(img, {}), img };
         } },
        { "tiled tiff", [](int w, int h, std::uint32_t seed) {
             auto img = premultiplied(randomPixels(w, h, true, seed));
             TiffShape shape;
             shape.tiled = true;
             return Written { tiffOf(img, shape), img };
         } },
        { "tiff in planes", [](int w, int h, std::uint32_t seed) {
             auto img = premultiplied(randomPixels(w, h, true, seed));
             TiffShape shape;
             shape.planes = true;
             shape.compression = COMPRESSION_LZW;
             return Written { tiffOf(img, shape), img };
         } },
        { "tiled tiff in planes", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, false, seed);
             TiffShape shape;
             shape.alpha = false;
             // Tiles and planes together: the channels of one pixel lie in different tiles and
             // have to be brought together before the averaging.
             shape.tiled = shape.planes = true;
             return Written { tiffOf(img, shape), img };
         } },
        { "tiff stored bottom up", [](int w, int h, std::uint32_t seed) {
             auto img = premultiplied(randomPixels(w, h, true, seed));
             TiffShape shape;
             shape.orientation = ORIENTATION_BOTLEFT;
             // `img` is the order of the rows in the file. The orientation says the first of them
             // is the bottom one, so the picture shown is `img` upside down.
             return Written { tiffOf(img, shape), flipped(img, false, true) };
         } },
        { "tiff stored right to left", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, false, seed);
             TiffShape shape;
             shape.alpha = false;
             shape.compression = COMPRESSION_NONE;
             shape.orientation = ORIENTATION_TOPRIGHT;
             // Here the first stored column is the right-hand one, so the picture shown is
             // mirrored from left to right.
             return Written { tiffOf(img, shape), flipped(img, true, false) };
         } },
        { "icon holding a png", [](int w, int h, std::uint32_t seed) {
             auto img = randomPixels(w, h, true, seed);
             return Written { icoHolding(pngOf(img), w, h, 32), img };
         } },
        { "icon holding a bitmap and its mask", [](int w, int h, std::uint32_t seed) {
             auto p = indexed(w, h, 16, false, seed);
             auto img = p.pixels();
             BmpShape shape { 8, 0, {}, p.palette };
             // A bitmap inside an icon has no file header of its own.
             shape.file = false;
             std::string dib = bmpWith(w, h, shape, [&](int y) { return packedRow(p, y, 8); });
             // The mask, bottom up: every third pixel transparent.
             const std::size_t maskRow = (std::size_t(w) + 31) / 32 * 4;
             // `i` counts rows as stored and `y` as shown: with 7 rows, the first one written is
             // row 6.
             for (int i = 0; i < h; ++i) {
                 int y = h - 1 - i;
                 // Mask rows are padded to four bytes: 37 pixels take (37 + 31) / 32 × 4 = 8
                 // bytes. A clear bit leaves its pixel shown, so the zero fill covers the padding
                 // too.
                 std::string bits(maskRow, '\0');
                 for (int x = 0; x < w; ++x)
                     if ((x + y) % 3 == 0) {
                         // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in
                         // byte 1.
                         bits[std::size_t(x) / 8] = char(std::uint8_t(bits[std::size_t(x) / 8]) | 0x80 >> (x % 8));
                         img.at(x, y)[3] = 0;
                     }
                 // The mask follows directly after the colour rows, which `dib` already holds.
                 dib += bits;
             }
             return Written { icoHolding(dib, w, h, 8), img };
         } },
    };
}

struct Shape {
    const char* name;
    int width, height;
    // A limit for each side, not the size to come out: 10 × 40 within 20 × 13 is held at 10 × 13,
    // its width kept.
    PixelBound bound;
};

// Many sizes do not divide evenly (37 to 11 is 3.36 columns each), so source pixels are shared
// between neighbours. Those within their bound on both sides exercise the branch without a corner.
constexpr Shape Shapes[] = {
    { "shrinks in width only", 40, 10, { 13, 20 } },
    { "shrinks in height only", 10, 40, { 20, 13 } },
    { "a portrait picture on a landscape screen", 60, 180, { 192, 108 } },
    { "shrinks in both", 37, 29, { 11, 7 } },
    { "shrinks in neither", 9, 7, { 20, 20 } },
    { "exactly the bound", 16, 16, { 16, 16 } },
    { "one pixel wide", 1, 50, { 4, 9 } },
    { "one pixel wide, kept", 1, 50, { 4, 60 } },
    { "one pixel high", 50, 1, { 9, 4 } },
    { "odd sizes", 23, 17, { 7, 5 } },
    { "wide", 101, 3, { 10, 2 } },
    { "tall", 3, 101, { 2, 10 } },
    { "to one pixel", 13, 11, { 1, 1 } },
};

} // namespace

TEST(PictureShapes, TheAreaAverageMatchesAPlainAverageInEveryFormatAndShape)
{
    std::uint32_t seed = 1;
    for (const auto& format : formats())
        for (const auto& shape : Shapes) {
            // Raised before use, so the first case has seed 2 and each case its own. Adding a
            // format or a shape shifts the seeds of the cases after it.
            ++seed;
            std::string what = std::string(format.name) + ", " + shape.name + " (" + std::to_string(shape.width) + "×"
                + std::to_string(shape.height) + " at " + std::to_string(shape.bound.width) + "×"
                + std::to_string(shape.bound.height) + ", seed " + std::to_string(seed) + ")";
            SCOPED_TRACE(what);
            Written file = format.write(shape.width, shape.height, seed);
            ASSERT_FALSE(file.bytes.empty());
            ASSERT_EQ(file.shows.width, shape.width);
            auto held = decodeHeld(file.bytes, shape.bound);
            // Ends the whole test at the first file that does not decode, whereas pixels that are
            // off let the later cases run.
            ASSERT_TRUE(held) << held.error().message();
            EXPECT_EQ(held->width, shape.width);
            EXPECT_EQ(held->height, shape.height);
            // The comparison is made at the size heldSize names, so expectNear also checks that
            // decodeHeld settled on the same one.
            PixelBound size = heldSize(shape.width, shape.height, shape.bound);
            expectNear(held->whole, plainAverage(file.shows, size.width, size.height), what + ", the whole picture");
            if (size.width == shape.width && size.height == shape.height) {
                EXPECT_TRUE(held->corner.empty());
                continue;
            }
            // The corner: the picture's own pixels, cut to the bound.
            RgbaImage corner(size.width, size.height, file.shows.premultiplied);
            // Copies the start of each of the top rows: 37 × 29 held at 11 × 7 takes 7 rows of 44
            // bytes. It relies on the held size being no larger than the picture on either side.
            for (int y = 0; y < size.height; ++y)
                std::memcpy(corner.at(0, y), file.shows.at(0, y), std::size_t(size.width) * 4);
            // At scale 1 this averages nothing; it only turns the cut into straight doubles that
            // expectNear can take.
            expectNear(held->corner, plainAverage(corner, size.width, size.height), what + ", the corner");
        }
}

namespace {

// A source that asks its decode to stop while it serves a read (the
// second, or the first of at least `large` bytes): the decode must end at
// its next row or read, not at its end.
class StoppingSource final : public PictureSource {
public:
    // `stop` is kept by reference and must outlive the source.
    StoppingSource(std::string_view bytes, std::stop_source& stop, std::size_t large)
        : m_bytes(bytes)
        , m_stop(stop)
        , m_large(large)
    {
    }
    std::uint64_t size() const override { return m_bytes.size(); }
    core::Result<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        // With `m_large` set only the size of a read counts and `m_reads` stays untouched; with 0
        // the calls are counted. Later large reads ask again, which changes nothing.
        if (m_large ? n >= m_large : ++m_reads == 2)
            m_stop.request_stop();
        // The read is still served in full, so the decode can only end early by looking at its
        // token, not through a failed read.
        return m_bytes.readAt(offset, out, n);
    }

private:
    MemorySource m_bytes;
    std::stop_source& m_stop;
    std::size_t m_large;
    int m_reads = 0;
};

} // namespace

// A decode heeds its stop between rows and reads in every format: a later
// pick or a quit ends it where it is. A picture of 33,554,432 one-pixel
// rows in 4 MiB of fax coding is read in one strip and ends at its next
// row, not after the thirty million others.
TEST(PictureShapes, EveryDecodeEndsAtItsStop)
{
    struct Case {
        const char* name;
        std::string bytes;
        // Left at 0 by the format cases, which stop at their second read. The fax case sets 1 MiB,
        // so that smaller reads before its strip do not trigger the stop.
        std::size_t large = 0;
    };
    std::vector<Case> cases;
    // Each of these files must need at least two reads, or the stop is never asked for and the
    // decode succeeds.
    for (const auto& format : formats())
        cases.push_back({ format.name, format.write(300, 200, 7).bytes });
    // Stopped as its strip is read, inside the decode of its first row.
    cases.push_back({ "tall fax tiff", whiteFaxTiff(1, std::uint32_t(1) << 25), std::size_t(1) << 20 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new one for each case, since a stop once requested cannot be taken back.
        std::stop_source stop;
        StoppingSource source(c.bytes, stop, c.large);
        auto held = decodeHeld(source, { 64, 48 }, stop.get_token());
        ASSERT_FALSE(held) << "decoded to " << held->whole.width << "×" << held->whole.height;
        // The exact message tells a decode that was stopped from one that failed on its data.
        EXPECT_EQ(held.error().message(), "image decode failed: cancelled");
    }
}

} // namespace shapes_test
