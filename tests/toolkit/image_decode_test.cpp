#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <functional>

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

// A TIFF libtiff writes: width×height of 8-bit samples, RGBA or grey, its
// rows given by `rows` (which may write fewer than all).
std::string tiffWritten(uint32_t width, uint32_t height, bool rgba, uint16_t compression, uint32_t rowsPerStrip,
    const std::function<void(TIFF*)>& rows)
{
    auto path = std::filesystem::temp_directory_path() / ("t-" + std::to_string(getpid()) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, rgba ? 4 : 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, rgba ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (rgba) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (rowsPerStrip)
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    rows(t);
    TIFFClose(t);
    auto data = *core::readFile(path);
    std::filesystem::remove(path);
    return data;
}

// The 4×2 sample, or with another size only a header claiming it (one
// strip for the whole picture when asked, its first row written).
std::string tiffBytes(uint32_t width = 4, uint32_t height = 2, uint16_t compression = COMPRESSION_ADOBE_DEFLATE,
    bool oneStrip = false)
{
    return tiffWritten(width, height, true, compression, oneStrip ? height : 0, [&](TIFF* t) {
        auto px = samplePixels();
        if (width == 4 && height == 2) {
            for (int y = 0; y < 2; ++y)
                TIFFWriteScanline(t, px.data() + y * 16, y, 0);
        } else {
            // One row is enough for a readable directory.
            std::vector<uint8_t> row(size_t(width) * 4);
            TIFFWriteScanline(t, row.data(), 0, 0);
        }
    });
}

// A grey picture of one colour, every row written, in one strip.
std::string flatTiff(uint32_t width, uint32_t height, uint16_t compression)
{
    return tiffWritten(width, height, false, compression, height, [&](TIFF* t) {
        std::vector<uint8_t> row(width, 0x80);
        for (uint32_t y = 0; y < height; ++y)
            TIFFWriteScanline(t, row.data(), y, 0);
    });
}

// A grey 8-bit TIFF built by hand: `data` after the header, strips given as
// (offset into data, byte count), one row each unless told otherwise.
std::string handTiff(uint32_t width, uint32_t height, uint16_t compression, const std::string& data,
    const std::vector<std::pair<uint32_t, uint32_t>>& strips, uint32_t rowsPerStrip = 1)
{
    auto add16 = [](std::string& s, uint16_t v) { s.append({ char(v & 0xff), char(v >> 8) }); };
    auto add32 = [&](std::string& s, uint32_t v) {
        add16(s, uint16_t(v));
        add16(s, uint16_t(v >> 16));
    };
    const uint32_t n = uint32_t(strips.size());
    const uint32_t ifd = 8 + uint32_t(data.size()) + (data.size() & 1);
    const uint16_t entries = 9;
    const uint32_t arrays = ifd + 2 + entries * 12 + 4;
    std::string s = "II*";
    s += '\0';
    add32(s, ifd);
    s += data;
    if (data.size() & 1)
        s += '\0';
    add16(s, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        add16(s, tag);
        add16(s, type);
        add32(s, count);
        add32(s, value);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, compression);
    entry(262, 3, 1, 1);
    entry(273, 4, n, n == 1 ? 8 + strips[0].first : arrays);
    entry(277, 3, 1, 1);
    entry(278, 4, 1, rowsPerStrip);
    entry(279, 4, n, n == 1 ? strips[0].second : arrays + 4 * n);
    add32(s, 0);
    if (n > 1) {
        for (auto& st : strips)
            add32(s, 8 + st.first);
        for (auto& st : strips)
            add32(s, st.second);
    }
    return s;
}

// JPEG entropy-coded bits, most significant first, a zero stuffed after
// each 0xFF, the last byte padded with ones.
struct JpegBits {
    std::string out;
    unsigned acc = 0;
    int n = 0;
    void put(unsigned bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            acc = acc << 1 | ((bits >> i) & 1);
            if (++n == 8) {
                out += char(acc);
                if (acc == 0xff)
                    out += '\0';
                acc = 0;
                n = 0;
            }
        }
    }
    std::string finish()
    {
        while (n)
            put(1, 1);
        return out;
    }
};

std::string jpegSegment(uint8_t marker, const std::string& body)
{
    size_t len = body.size() + 2;
    return std::string { '\xff', char(marker), char(len >> 8), char(len & 0xff) } + body;
}

struct JpegScan {
    std::vector<int> components; // 1-based ids
    int spectralStart = 0, spectralEnd = 63;
    std::string data;
};

// A JPEG of one colour (every coefficient zero: grey) with the tightest
// tables: each table has one code of one bit, category 0 for DC; for AC the
// end of block (sequential), or a run of 2^14 + a 14-bit count ends of block
// (progressive).
std::string jpegWith(bool progressive, int width, int height, int components, const std::vector<JpegScan>& scans)
{
    std::string s = "\xff\xd8";
    s += jpegSegment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame { 8, char(height >> 8), char(height & 0xff), char(width >> 8), char(width & 0xff), char(components) };
    for (int c = 1; c <= components; ++c)
        frame += std::string { char(c), '\x11', '\0' };
    s += jpegSegment(progressive ? 0xc2 : 0xc0, frame);
    std::string oneCode(16, '\0');
    oneCode[0] = 1;
    s += jpegSegment(0xc4, '\x00' + oneCode + '\x00');
    s += jpegSegment(0xc4, '\x10' + oneCode + (progressive ? '\xe0' : '\x00'));
    for (const auto& scan : scans) {
        std::string head(1, char(scan.components.size()));
        for (int c : scan.components)
            head += std::string { char(c), '\0' };
        head += std::string { char(scan.spectralStart), char(scan.spectralEnd), '\0' };
        s += jpegSegment(0xda, head) + scan.data;
    }
    return s + "\xff\xd9";
}

// Every block of a sequential scan: DC category 0 and end of block, two bits.
std::string flatSequentialScan(uint64_t blocks)
{
    JpegBits b;
    for (uint64_t i = 0; i < blocks; ++i)
        b.put(0, 2);
    return b.finish();
}

// A progressive DC scan: one bit a block.
std::string flatDcScan(uint64_t blocks)
{
    JpegBits b;
    for (uint64_t i = 0; i < blocks; ++i)
        b.put(0, 1);
    return b.finish();
}

// A progressive AC scan of runs of 32,767 ends of block.
std::string flatAcScan(uint64_t blocks)
{
    JpegBits b;
    for (uint64_t done = 0; done < blocks; done += 32767) {
        b.put(0, 1);
        b.put(0x3fff, 14);
    }
    return b.finish();
}

std::string le16s(int v) { return { char(v & 0xff), char((v >> 8) & 0xff) }; }

// LZW codes of `bits` bits each, least significant first, in GIF sub-blocks.
std::string gifSubBlocks(const std::vector<int>& codes, int bits)
{
    std::string data;
    unsigned acc = 0;
    int n = 0;
    for (int c : codes) {
        acc |= unsigned(c) << n;
        n += bits;
        while (n >= 8) {
            data += char(acc & 0xff);
            acc >>= 8;
            n -= 8;
        }
    }
    if (n)
        data += char(acc & 0xff);
    std::string out;
    for (size_t i = 0; i < data.size(); i += 255) {
        auto part = data.substr(i, 255);
        out += char(part.size());
        out += part;
    }
    return out + '\0';
}

// A two-colour GIF: a screen and its first frame of `pixels` (0 or 1 each;
// a clear code before every two keeps the codes three bits wide).
std::string gifWith(int screenW, int screenH, int x, int y, int w, int h, const std::vector<int>& pixels)
{
    std::vector<int> codes;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(pixels[i]);
    }
    codes.push_back(5);
    std::string s = "GIF89a" + le16s(screenW) + le16s(screenH) + std::string { '\x80', '\0', '\0' };
    s += std::string("\0\0\0\xff\xff\xff", 6);
    s += '\x2c' + le16s(x) + le16s(y) + le16s(w) + le16s(h) + '\0';
    s += '\x02' + gifSubBlocks(codes, 3);
    return s + '\x3b';
}

// A PNG's header claiming width×height over the 4×2 sample's image data.
std::string pngClaiming(uint32_t width, uint32_t height)
{
    auto png = writeWith(pngTo);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    return png;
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
        // Compressed pictures of a few bytes claiming 5792×5792: each format
        // needs some bytes for every part of its picture.
        { "baseline jpeg of a few bytes", jpegWith(false, 5792, 5792, 3, { { { 1, 2, 3 }, 0, 63, std::string(50, '\0') } }),
            "the JPEG's pixel data is shorter than its picture (393132 bytes needed, 50 in the file)" },
        { "progressive jpeg of a few bytes", jpegWith(true, 5792, 5792, 3, { { { 1, 2, 3 }, 0, 0, std::string(20, '\0') } }),
            "the JPEG's pixel data is shorter than its picture (196566 bytes needed, 20 in the file)" },
        { "progressive jpeg without scans", jpegWith(true, 5792, 5792, 3, {}), "no scan holds its component 1" },
        { "jpeg with only AC scans", jpegWith(true, 64, 64, 1, { { { 1 }, 1, 63, flatAcScan(64) } }),
            "no scan holds its component 1" },
        { "jpeg without a scan of its second component",
            jpegWith(false, 64, 64, 3, { { { 1 }, 0, 63, flatSequentialScan(64) }, { { 3 }, 0, 63, flatSequentialScan(64) } }),
            "no scan holds its component 2" },
        { "jpeg one byte short of two bits a block", [] {
             auto jpg = jpegWith(false, 4000, 4000, 1, { { { 1 }, 0, 63, flatSequentialScan(250000) } });
             return jpg.erase(jpg.size() - 3, 1);
         }(),
            "(62500 bytes needed, 62499 in the file)" },
        { "gif screen around one pixel", gifWith(5792, 5792, 0, 0, 1, 1, { 1 }), "the GIF's first frame covers 1×1 of its 5792×5792" },
        { "gif frame of a few bytes", gifWith(5792, 5792, 0, 0, 5792, 5792, { 1, 0, 1 }), "the GIF's pixel data is shorter than its picture" },
        { "png of a few bytes", pngClaiming(5792, 5792), "the PNG's pixel data is shorter than its picture" },
        { "lzw tiff of one row", tiffBytes(5792, 5792, COMPRESSION_LZW, true), "the TIFF's pixel data is shorter than its picture" },
        { "deflate tiff of one row", tiffBytes(5792, 5792, COMPRESSION_ADOBE_DEFLATE, true),
            "the TIFF's pixel data is shorter than its picture" },
        { "packbits tiff of a few bytes", handTiff(5792, 5792, COMPRESSION_PACKBITS, std::string(100, '\x81'), { { 0, 100 } }, 5792),
            "its 100 compressed bytes hold at most 6400)" },
        { "tiff whose strips all point at one row",
            handTiff(5792, 5792, COMPRESSION_NONE, std::string(5792, '\x40'),
                std::vector<std::pair<uint32_t, uint32_t>>(5792, { 0, 5792 })),
            "(33547264 bytes needed, 5792 in the file)" },
        { "tiff whose strips overlap", handTiff(64, 2, COMPRESSION_NONE, std::string(96, '\x40'), { { 0, 64 }, { 32, 64 } }),
            "(128 bytes needed, 96 in the file)" },
        { "compressed tiff strip past the end", handTiff(64, 1, COMPRESSION_LZW, "", { { 1000, 10 } }),
            "the TIFF's pixel data ends past the end of the file" },
        // A compression without a limit of its own: its strips decode once first.
        { "lerc tiff of junk", handTiff(5792, 5792, COMPRESSION_LERC, std::string(20, '\x01'), { { 0, 20 } }, 5792),
            "strip 0 does not decode" },
        { "lerc tiff whose strips share their bytes",
            handTiff(64, 2, COMPRESSION_LERC, std::string(20, '\x01'), { { 0, 20 }, { 0, 20 } }), "the TIFF's strips share their bytes" },
        { "svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>)", "image too large (9000×9000 pixels" },
        { "svg beyond int", R"(<svg xmlns="http://www.w3.org/2000/svg" width="3000000000" height="1"/>)", "image too large" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decodeImage(c.bytes);
        if (img) {
            ADD_FAILURE() << "decoded to " << img->width << "×" << img->height;
            continue;
        }
        EXPECT_NE(img.error().message().find(c.want), std::string::npos) << img.error().message();
    }
    EXPECT_EQ(fromHex("00000a000000000000000000002000202000").size(), 18u);
}

// Pictures as small as their formats allow still decode: one colour in
// 4000×4000 grey JPEGs at two bits a block (sequential) and one bit (DC,
// progressive), a gradient written by an ordinary encoder, one-colour TIFFs
// deflated and LZW-coded in one strip, GIFs whose frame is or lies within a
// screen a little larger.
TEST(ImageDecode, PicturesAsSmallAsTheirFormatsAllowDecode)
{
    std::vector<uint8_t> gradient(size_t(4000) * 4000 * 3);
    for (size_t y = 0; y < 4000; ++y)
        for (size_t x = 0; x < 4000; ++x)
            for (size_t c = 0; c < 3; ++c)
                gradient[(y * 4000 + x) * 3 + c] = uint8_t((x + y * (c + 1)) * 255 / 12000);
    std::string gradientJpeg;
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &gradientJpeg, 4000, 4000, 3, gradient.data(), 50);
    std::vector<int> frame(64 * 64);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = int(i % 3 == 0);

    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
        Color at00;
    } cases[] = {
        { "grey jpeg, two bits a block", jpegWith(false, 4000, 4000, 1, { { { 1 }, 0, 63, flatSequentialScan(250000) } }), 4000, 4000,
            { 128, 128, 128, 255 } },
        { "progressive grey jpeg", jpegWith(true, 4000, 4000, 1, { { { 1 }, 0, 0, flatDcScan(250000) }, { { 1 }, 1, 63, flatAcScan(250000) } }),
            4000, 4000, { 128, 128, 128, 255 } },
        { "gradient jpeg", gradientJpeg, 4000, 4000, { 0, 0, 0, 255 } },
        { "deflate tiff", flatTiff(4000, 4000, COMPRESSION_ADOBE_DEFLATE), 4000, 4000, { 128, 128, 128, 255 } },
        { "lzw tiff", flatTiff(4000, 4000, COMPRESSION_LZW), 4000, 4000, { 128, 128, 128, 255 } },
        { "packbits tiff", flatTiff(1000, 1000, COMPRESSION_PACKBITS), 1000, 1000, { 128, 128, 128, 255 } },
        { "gif", gifWith(64, 64, 0, 0, 64, 64, frame), 64, 64, { 255, 255, 255, 255 } },
        { "gif frame within its screen", gifWith(100, 100, 20, 20, 64, 64, frame), 100, 100, { 0, 0, 0, 0 } },
    };
    EXPECT_EQ(cases[0].bytes.size(), 62500u + 140) << "two bits for each of 250,000 blocks, and the headers";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decodeImage(c.bytes);
        ASSERT_TRUE(img) << img.error().message();
        EXPECT_EQ(img->width, c.width);
        EXPECT_EQ(img->height, c.height);
        auto p = img->color(0, 0);
        EXPECT_NEAR(p.r, c.at00.r, 8);
        EXPECT_NEAR(p.g, c.at00.g, 8);
        EXPECT_NEAR(p.b, c.at00.b, 8);
        EXPECT_EQ(p.a, c.at00.a);
    }
    auto gif = decodeImage(gifWith(100, 100, 20, 20, 64, 64, frame));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->color(20, 20), (Color { 255, 255, 255, 255 }));
    EXPECT_EQ(gif->color(21, 20), (Color { 0, 0, 0, 255 }));
}
