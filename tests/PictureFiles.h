/*
 * Turns small pictures held in memory into complete PNG, JPEG, GIF, BMP, ICO and TIFF byte
 * strings. The pixels come as an RgbaImage or as an Indexed, whose pixels() gives the colours a
 * decoder should arrive at. pngWith and bmpWith lay out the container and ask a callback for each
 * row's bytes, so a caller can store odd depths or packings; pngOf is one such caller, and
 * packedRow makes rows for low-depth palettes. GIF and TIFF are written to a path through viaFile
 * and read back, while icoHolding wraps an image that is already encoded.
 */
#pragma once

// Picture files of every format the decoders read, written from known
// pixels by the formats' own libraries (libpng, giflib, libtiff, stb's JPEG
// writer) or by hand where the layout is the point (bitmaps, icons, a fax
// TIFF): what the image tests and the picture bench decode. Files a library
// writes go through the system's temporary folder.
#include <gif_lib.h>
#include <png.h>
#include <stb_image_write.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "internal/core/Files.h"
#include "tests/FaxTiff.h"
#include "toolkit/image/RgbaImage.h"

namespace picture_files {

using toolkit::RgbaImage;

// A picture of `colours` colours (at most 256): each pixel an index, the
// palette random, its alpha varied when asked (else opaque).
struct Indexed {
    int width = 0, height = 0;
    // Row by row from the top, width × height entries, each below palette.size(): pixels() looks
    // them up without a check.
    std::vector<std::uint8_t> index;
    std::vector<std::array<std::uint8_t, 4>> palette;
    RgbaImage pixels() const
    {
        RgbaImage img(width, height);
        for (std::size_t i = 0; i < index.size(); ++i)
            std::memcpy(img.pixels.data() + i * 4, palette[index[i]].data(), 4);
        return img;
    }
};

// The same arguments give the same picture, since mt19937's sequence is fixed by the standard. The
// palette is drawn first and the indices after it, so asking for alpha draws one more number a
// colour and changes the indices too. `colours` must be 1 to 256: zero would make the modulo below
// undefined, and an index above 255 does not fit its byte.
inline Indexed indexed(int w, int h, int colours, bool alpha, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Indexed p { w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h)), {} };
    for (int i = 0; i < colours; ++i) {
        std::array<std::uint8_t, 4> c {};
        for (int k = 0; k < 3; ++k)
            c[std::size_t(k)] = std::uint8_t(random() & 0xff);
        c[3] = alpha ? std::uint8_t(random() & 0xff) : 255;
        p.palette.push_back(c);
    }
    for (auto& i : p.index)
        i = std::uint8_t(random() % unsigned(colours));
    return p;
}

// Random RGBA, its alpha varied (a quarter of the pixels transparent or
// opaque, the rest anything) or opaque.
inline RgbaImage randomPixels(int w, int h, bool alpha, std::uint32_t seed)
{
    std::mt19937 random(seed);
    RgbaImage img(w, h);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            img.pixels[i + std::size_t(c)] = std::uint8_t(random() & 0xff);
        unsigned r = random() % 8;
        // One draw in eight is opaque and one in eight transparent. Only the remaining alpha
        // values take another number from the generator, so one seed gives different colours with
        // and without alpha.
        img.pixels[i + 3] = !alpha || r == 0 ? 255 : r == 1 ? 0 : std::uint8_t(random() & 0xff);
    }
    return img;
}

// Gives `write` a fresh path, then returns the bytes found there and removes the file. `write`
// must have closed the file before it returns, or buffered bytes would be missing; a file that
// cannot be read gives an empty string.
inline std::string viaFile(const std::function<void(const std::string&)>& write)
{
    static int count = 0;
    // The process id keeps test programs running side by side apart, the counter keeps calls
    // within one process apart.
    auto path = std::filesystem::temp_directory_path() / ("picture-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    write(path.string());
    auto bytes = core::readFile(path);
    std::filesystem::remove(path);
    return bytes ? *bytes : std::string();
}

// ---- PNG ----

struct PngShape {
    int colour = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    bool interlaced = false;
    // Written before the pixels.
    std::string text;
};

// `rows` gives each stored row's bytes (for palette pictures, `palette`
// and `alphas` the PLTE and tRNS chunks; for RGB, a `key` colour in tRNS).
inline std::string pngWith(int w, int h, const PngShape& s, const std::function<void(int y, std::vector<png_byte>& row)>& rows,
    const std::vector<png_color>& palette = {}, const std::vector<png_byte>& alphas = {}, const png_color_16* key = nullptr)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng takes a plain function pointer, so the lambda captures nothing and reaches `out`
    // through the io pointer.
    png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
    }, nullptr);
    // The fastest deflate level: the files come out larger, the decoded pixels are the same.
    png_set_compression_level(png, 1);
    // libpng's default limits refuse very wide or tall pictures; these raise them to the largest
    // side the format allows, 2^31 - 1.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), s.depth, s.colour,
        s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // There may be fewer alphas than palette entries; the entries past the last alpha are opaque.
    if (!alphas.empty())
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    if (key)
        png_set_tRNS(png, info, nullptr, 0, key);
    if (!s.text.empty()) {
        // Uncompressed, so the text takes its full length in the file. png_write_info below writes
        // it ahead of the pixel data.
        png_text t {};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>("Comment");
        t.text = const_cast<char*>(s.text.c_str());
        png_set_text(png, info, &t, 1);
    }
    png_write_info(png, info);
    // Seven for an interlaced picture, else one. libpng wants the whole picture handed over once
    // for each pass and picks out that pass's pixels itself, so `rows` is called up to seven times
    // for the same y and must give the same bytes each time.
    int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            // The vector is reused from row to row: the callback has to size it for a full stored
            // row and overwrite what the last call left.
            rows(y, row);
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// RGBA at 8 or 16 bits (a 16-bit sample is the 8-bit one times 257).
inline std::string pngOf(const RgbaImage& img, int depth = 8, bool interlaced = false, const std::string& text = "")
{
    return pngWith(img.width, img.height, { PNG_COLOR_TYPE_RGBA, depth, interlaced, text }, [&](int y, std::vector<png_byte>& row) {
        row.assign(std::size_t(img.width) * 4 * std::size_t(depth / 8), 0);
        for (std::size_t i = 0; i < std::size_t(img.width) * 4; ++i) {
            std::uint8_t v = img.pixels[std::size_t(y) * std::size_t(img.width) * 4 + i];
            if (depth == 16) {
                // The byte repeated is the sample times 257: 0x80 becomes 0x8080, or 32,896 = 128
                // × 257. With both bytes equal, their order does not matter.
                row[i * 2] = row[i * 2 + 1] = v;
            } else {
                row[i] = v;
            }
        }
    });
}

// ---- JPEG ----

inline std::string jpegOf(const RgbaImage& img, int quality = 90)
{
    // JPEG has no alpha, so the fourth byte is dropped, not blended: a transparent pixel keeps its
    // colour.
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        rgb.insert(rgb.end(), img.pixels.begin() + std::ptrdiff_t(i), img.pixels.begin() + std::ptrdiff_t(i) + 3);
    std::string out;
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), std::size_t(size)); },
        &out, img.width, img.height, 3, rgb.data(), quality);
    return out;
}

// ---- GIF ----

// One frame of `p` on a screen of its size; `transparent` (or -1) is the
// transparent index.
inline std::string gifOf(const Indexed& p, bool interlaced, int transparent = -1)
{
    return viaFile([&](const std::string& path) {
        int error = 0;
        GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
        // A GIF colour table has a power of two entries, and GifMakeMapObject refuses other
        // counts. Five colours get a table of eight, the last three black.
        int size = 2;
        while (size < int(p.palette.size()))
            size *= 2;
        std::vector<GifColorType> colours(std::size_t(size), GifColorType { 0, 0, 0 });
        for (std::size_t i = 0; i < p.palette.size(); ++i)
            colours[i] = { p.palette[i][0], p.palette[i][1], p.palette[i][2] };
        ColorMapObject* map = GifMakeMapObject(size, colours.data());
        // Set before the screen descriptor, because the version signature is written along with
        // it. The transparency extension belongs to GIF89a.
        EGifSetGifVersion(g, true);
        EGifPutScreenDesc(g, p.width, p.height, 8, 0, map);
        if (transparent >= 0) {
            // The graphic control block: the flag that a transparent index is given, two bytes of
            // zero delay, the index. It applies to the image that follows, so it must go out
            // before the image descriptor.
            GifByteType control[4] = { 1, 0, 0, GifByteType(transparent) };
            EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        EGifPutImageDesc(g, 0, 0, p.width, p.height, interlaced, nullptr);
        auto line = [&](int y) {
            // A copy, as EGifPutLine takes writable pixels and may mask them in place.
            std::vector<GifPixelType> l(p.index.begin() + std::ptrdiff_t(y) * p.width, p.index.begin() + std::ptrdiff_t(y + 1) * p.width);
            EGifPutLine(g, l.data(), p.width);
        };
        if (interlaced) {
            // giflib stores lines in the order they are given, so the four passes are made here.
            // Ten rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
            static constexpr int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < p.height; y += step[pass])
                    line(y);
        } else {
            for (int y = 0; y < p.height; ++y)
                line(y);
        }
        // The screen descriptor took its own copy of the map, so this one is freed here. Closing
        // finishes the file, which viaFile reads next.
        GifFreeMapObject(map);
        EGifCloseFile(g, &error);
    });
}

// ---- bitmaps, by hand ----

inline void put16(std::string& s, std::uint32_t v) { s.append({ char(v & 0xff), char((v >> 8) & 0xff) }); }
// Low half first, whatever the machine's byte order: 0x00010002 is written as 02 00 01 00.
inline void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// A bitmap's info header (40 bytes, or 108 with masks when `masks` is
// given), palette, masks and rows (bottom up unless `topDown`), each row's
// bytes from `row`. Without `file`, the header of an icon's bitmap (height
// doubled; the mask rows are the caller's).
struct BmpShape {
    int bpp = 24;
    // Only written into the header: the rows must already be coded to match it.
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks; // 4 for a 108-byte header
    std::vector<std::array<std::uint8_t, 4>> palette;
    bool topDown = false;
    bool file = true;
};

// The y given to `row` counts from the picture's top in either storage order.
inline std::string bmpWith(int w, int h, const BmpShape& s, const std::function<std::string(int y)>& row)
{
    const std::uint32_t header = s.masks.empty() ? 40 : 108;
    // Rows are padded to a multiple of four bytes: five pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, so 16 bytes for 15 of colour.
    const std::size_t stride = (std::size_t(w) * std::size_t(s.bpp) + 31) / 32 * 4;
    std::string info;
    put32(info, header);
    put32(info, std::uint32_t(w));
    // A negative height marks rows stored top down. An icon's height counts the colour rows and
    // the mask rows together.
    put32(info, std::uint32_t(s.file ? (s.topDown ? -h : h) : 2 * h));
    put16(info, 1);
    put16(info, std::uint32_t(s.bpp));
    put32(info, s.compression);
    put32(info, std::uint32_t(stride * std::size_t(h)));
    put32(info, 2835);
    put32(info, 2835);
    put32(info, std::uint32_t(s.palette.size()));
    put32(info, 0);
    if (!s.masks.empty()) {
        for (auto m : s.masks)
            put32(info, m);
        // 56 is the 40 bytes so far plus four masks of four, leaving 52 zero bytes. With another
        // number of masks the header would not come to 108.
        info.append(std::size_t(header) - 56, '\0');
    }
    // Stored blue, green, red and a reserved zero; the palette's alpha is lost.
    for (const auto& c : s.palette)
        info.append({ char(c[2]), char(c[1]), char(c[0]), 0 });
    std::string pixels;
    for (int i = 0; i < h; ++i) {
        int y = s.topDown ? i : h - 1 - i;
        std::string r = row(y);
        // Pads a short row and cuts a long one, so the sizes in the headers hold whatever the
        // callback returns.
        r.resize(stride, '\0');
        pixels += r;
    }
    if (!s.file)
        return info + pixels;
    std::string f = "BM";
    put32(f, std::uint32_t(14 + info.size() + pixels.size()));
    put32(f, 0);
    // Where the pixels start: 14 bytes of file header, then the info header and palette, so 54 for
    // a 24-bit picture without masks or palette.
    put32(f, std::uint32_t(14 + info.size()));
    return f + info + pixels;
}

// The bits of indices `bpp` wide, most significant first.
inline std::string packedRow(const Indexed& p, int y, int bpp)
{
    std::string r((std::size_t(p.width) * std::size_t(bpp) + 7) / 8, '\0');
    for (int x = 0; x < p.width; ++x) {
        std::size_t bit = std::size_t(x) * std::size_t(bpp);
        // With 4 bits, x = 2 starts at bit 8 and is shifted by 4 into the high half of byte 1; x =
        // 3 starts at bit 12 and is shifted by 0. `bpp` must be 1, 2, 4 or 8 so no index straddles
        // two bytes, and an index must fit in `bpp` bits or it spills into its neighbour.
        r[bit / 8] = char(std::uint8_t(r[bit / 8]) | p.index[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] << (8 - bpp - int(bit % 8)));
    }
    return r;
}

// ---- icons ----

inline std::string icoHolding(const std::string& image, int w, int h, int bpp)
{
    std::string s;
    put16(s, 0);
    put16(s, 1);
    put16(s, 1);
    // The size has one byte, in which 0 stands for 256.
    s += char(w >= 256 ? 0 : w);
    s += char(h >= 256 ? 0 : h);
    s += '\0';
    s += '\0';
    put16(s, 1);
    put16(s, std::uint32_t(bpp));
    put32(s, std::uint32_t(image.size()));
    // The image's offset: a 6-byte header and the single 16-byte entry come before it.
    put32(s, 22);
    return s + image;
}

// ---- TIFF ----

struct TiffShape {
    std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    bool alpha = true; // associated (premultiplied) alpha
    bool tiled = false;
    bool planes = false; // one plane per sample
    // Only the tag changes: the samples are stored in the order of `img` whatever the orientation
    // says.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // Has no effect on a tiled file.
    std::uint32_t rowsPerStrip = 3;
};

// `img` holds the samples as stored (premultiplied when there is alpha),
// row 0 first in the file.
inline std::string tiffOf(const RgbaImage& img, const TiffShape& s)
{
    return viaFile([&](const std::string& path) {
        const int spp = s.alpha ? 4 : 3;
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(img.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(img.height));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
        if (s.alpha) {
            std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
        auto sample = [&](int x, int y, int c) { return img.pixels[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4 + std::size_t(c)]; };
        if (s.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            // Separate planes are written one whole plane after another, each with one sample a
            // pixel; otherwise a single pass writes the samples side by side.
            for (int plane = 0; plane < (s.planes ? spp : 1); ++plane)
                for (int ty = 0; ty < img.height; ty += 16)
                    for (int tx = 0; tx < img.width; tx += 16) {
                        // A tile is stored whole even where it reaches past the picture, and the
                        // part outside stays zero. At width 20 the second tile has 4 columns of
                        // picture and 12 of zeros.
                        std::vector<std::uint8_t> tile(16 * 16 * std::size_t(s.planes ? 1 : spp), 0);
                        for (int y = 0; y < 16 && ty + y < img.height; ++y)
                            for (int x = 0; x < 16 && tx + x < img.width; ++x)
                                for (int c = 0; c < (s.planes ? 1 : spp); ++c)
                                    tile[(std::size_t(y) * 16 + std::size_t(x)) * std::size_t(s.planes ? 1 : spp) + std::size_t(c)]
                                        = sample(tx + x, ty + y, s.planes ? plane : c);
                        TIFFWriteTile(t, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(plane));
                    }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
            for (int plane = 0; plane < (s.planes ? spp : 1); ++plane)
                for (int y = 0; y < img.height; ++y) {
                    std::vector<std::uint8_t> row;
                    for (int x = 0; x < img.width; ++x)
                        for (int c = 0; c < (s.planes ? 1 : spp); ++c)
                            row.push_back(sample(x, y, s.planes ? plane : c));
                    TIFFWriteScanline(t, row.data(), std::uint32_t(y), std::uint16_t(plane));
                }
        }
        // Writes the directory and closes the file, which must happen before viaFile reads it.
        TIFFClose(t);
    });
}

} // namespace picture_files
