#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PixelsHeld.h"

namespace toolkit {

namespace {

// libtiff reads through these callbacks from the bytes in memory.
struct MemFile {
    std::string_view data;
    toff_t pos = 0;
};

tsize_t readProc(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* f = static_cast<MemFile*>(h);
    if (f->pos >= f->data.size())
        return 0;
    tsize_t n = std::min<tsize_t>(size, tsize_t(f->data.size() - f->pos));
    std::memcpy(buf, f->data.data() + f->pos, size_t(n));
    f->pos += toff_t(n);
    return n;
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemFile*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : toff_t(f->data.size());
    f->pos = base + off;
    return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return toff_t(static_cast<MemFile*>(h)->data.size()); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) { }

void quietHandler(const char*, const char*, va_list) { }

// The most bytes of pixels a strip or tile of `bytes` compressed bytes can
// decode to, by its compression's own limits; none for a compression that
// has no such limit (its strips are decoded once before the picture).
std::optional<std::uint64_t> mostDecoded(std::uint16_t compression, std::uint64_t bytes, std::uint64_t rowBytes)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return bytes;
    case COMPRESSION_PACKBITS:
        // A run of at most 128 bytes takes two.
        return bytes * 64;
    case COMPRESSION_LZW:
        return held::lzwMostOutput(bytes, 9);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return bytes * held::DeflateMostPerByte;
    case COMPRESSION_PIXARLOG:
        // Deflated 16-bit samples, handed out at most 32 bits wide.
        return bytes * held::DeflateMostPerByte * 2;
    case COMPRESSION_JPEG:
        // At least a bit for each 8×8 block of samples, each at most two bytes.
        return bytes * 8 * 64 * 2;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // At least a bit for each row (a row the same as the one above).
        return bytes * 8 * rowBytes;
    case COMPRESSION_LZMA:
        // A match of 273 bytes takes 14 binary decisions, each at least
        // 0.022 bits with the coder's 11-bit probabilities: about 7,100 bytes
        // from each byte.
        return bytes * 8192;
    case COMPRESSION_ZSTD:
        // A block decodes to at most 128 KiB and takes at least 4 bytes.
        return bytes * 32768;
    default:
        return std::nullopt;
    }
}

struct Strile {
    std::uint64_t offset = 0, size = 0;
    auto operator<=>(const Strile&) const = default;
};

// Strips and tiles must lie in the file and hold the picture: bytes that
// several of them point at count once, and together they must be able to
// decode to every row, by what their compression can yield from them. A
// directory that places them past the end of the file, repeats one row or
// gives a few compressed bytes for the whole picture describes pixels the
// file does not hold, and the raster below is allocated for the whole
// picture before a strip is read. Answers whether the strips must still be
// decoded once to show they hold their rows.
core::Result<bool> checkPixelsInFile(TIFF* tif, std::uint64_t fileSize, std::uint32_t height)
{
    std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    bool tiled = TIFFIsTiled(tif);
    std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t needed = tiled ? std::uint64_t(TIFFTileSize64(tif)) * count
                                 : std::uint64_t(TIFFVStripSize64(tif, height)) * (planar == PLANARCONFIG_SEPARATE ? samples : 1);
    std::uint64_t eachDecoded = tiled ? std::uint64_t(TIFFTileSize64(tif)) : std::uint64_t(TIFFStripSize64(tif));
    std::uint64_t rowBytes = tiled ? std::uint64_t(TIFFTileRowSize64(tif)) : std::uint64_t(TIFFScanlineSize64(tif));
    std::vector<Strile> striles;
    striles.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t offset = TIFFGetStrileOffset(tif, i), size = TIFFGetStrileByteCount(tif, i);
        if (offset > fileSize || size > fileSize - offset)
            return core::fail("image decode failed: the TIFF's pixel data ends past the end of the file");
        if (size > 0)
            striles.push_back({ offset, size });
    }
    std::sort(striles.begin(), striles.end());
    bool bounded = mostDecoded(compression, 0, rowBytes).has_value();
    // Runs of strips whose bytes overlap: each run's bytes decode once, to at
    // most one strip's rows for each distinct strip in it.
    std::uint64_t capacity = 0, compressed = 0;
    for (std::size_t i = 0; i < striles.size();) {
        std::uint64_t start = striles[i].offset, end = start + striles[i].size, distinct = 0;
        std::size_t j = i;
        for (; j < striles.size() && striles[j].offset < end; ++j) {
            if (j == i || striles[j] != striles[j - 1])
                ++distinct;
            end = std::max(end, striles[j].offset + striles[j].size);
        }
        if (!bounded && j - i > 1)
            return core::fail("image decode failed: the TIFF's strips share their bytes");
        compressed += end - start;
        if (bounded)
            capacity += std::min(*mostDecoded(compression, end - start, rowBytes), distinct * eachDecoded);
        i = j;
    }
    if (!bounded)
        return true;
    if (capacity >= needed)
        return false;
    if (compression == COMPRESSION_NONE)
        return core::fail(core::sprintf(
            "image decode failed: the TIFF's pixel data is shorter than its picture (%d bytes needed, %d in the file)", needed,
            capacity));
    return core::fail(core::sprintf("image decode failed: the TIFF's pixel data is shorter than its picture (%d bytes "
                                    "needed, its %d compressed bytes hold at most %d)",
        needed, compressed, capacity));
}

// Each strip or tile of a compression without a limit of its own decodes,
// one at a time into one buffer, before the picture is allocated.
core::Result<> checkStripsDecode(TIFF* tif)
{
    bool tiled = TIFFIsTiled(tif);
    std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (size <= 0)
        return core::fail("image decode failed: unreadable TIFF");
    // Left unwritten until a decoder fills it: a strip that stops early
    // costs only what it wrote.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[std::size_t(size)]);
    if (!buffer)
        return core::fail("image decode failed: out of memory");
    for (std::uint32_t i = 0; i < count; ++i) {
        if (TIFFGetStrileByteCount(tif, i) == 0)
            return core::fail(core::sprintf("image decode failed: the TIFF's pixel data is shorter than its picture (%s %d is empty)",
                tiled ? "tile" : "strip", i));
        tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, buffer.get(), size) : TIFFReadEncodedStrip(tif, i, buffer.get(), size);
        if (got < 0)
            return core::fail(core::sprintf("image decode failed: unreadable TIFF (%s %d does not decode)", tiled ? "tile" : "strip", i));
    }
    return {};
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens the first directory and checks its size and that the file holds its
// pixels.
core::Result<TiffPtr> openChecked(MemFile& mf)
{
    TIFFSetWarningHandler(quietHandler);
    TIFFSetErrorHandler(quietHandler);
    TiffPtr tif(TIFFClientOpen("memory", "rm", &mf, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc));
    if (!tif)
        return core::fail("image decode failed: not a TIFF file");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TRY(checkImageSize(w, h));
    auto decodeFirst = checkPixelsInFile(tif.get(), mf.data.size(), h);
    if (!decodeFirst)
        return std::unexpected(decodeFirst.error());
    if (*decodeFirst)
        TRY(checkStripsDecode(tif.get()));
    return tif;
}

} // namespace

core::Result<> checkTiffPixelsInFile(std::string_view bytes)
{
    MemFile mf { bytes };
    TRY(openChecked(mf));
    return {};
}

namespace {

// libtiff's RGBA words (premultiplied by an alpha sample) as straight RGBA.
void straightRow(const uint32_t* words, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 4) {
        uint32_t p = words[x];
        unsigned a = TIFFGetA(p);
        out[3] = uint8_t(a);
        unsigned c[3] = { TIFFGetR(p), TIFFGetG(p), TIFFGetB(p) };
        for (int i = 0; i < 3; ++i)
            out[i] = a == 0 || a == 255 ? uint8_t(c[i]) : uint8_t(std::min(255u, (c[i] * 255 + a / 2) / a));
    }
}

struct RgbaReader {
    TIFFRGBAImage img {};
    bool begun = false;
    ~RgbaReader()
    {
        if (begun)
            TIFFRGBAImageEnd(&img);
    }
};

} // namespace

core::Result<HeldPicture> decodeTiffHeld(std::string_view bytes, PixelBound bound)
{
    MemFile mf { bytes };
    auto opened = openChecked(mf);
    if (!opened)
        return std::unexpected(opened.error());
    TIFF* tif = opened->get();
    RgbaReader reader;
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&reader.img, tif, 0, why))
        return core::fail(std::string("image decode failed: unreadable TIFF (") + why + ")");
    reader.begun = true;
    TIFFRGBAImage& img = reader.img;
    int w = int(img.width), h = int(img.height);
    img.req_orientation = ORIENTATION_TOPLEFT;
    HeldRows rows(w, h, bound);
    std::vector<std::uint8_t> rgba(std::size_t(w) * 4);
    bool upright = img.orientation == ORIENTATION_TOPLEFT;
    if (upright && img.isContig && !TIFFIsTiled(tif) && img.photometric != PHOTOMETRIC_YCBCR) {
        // Scanlines one after the other, each converted as libtiff converts
        // a strip: no more than a row of the picture at a time.
        tmsize_t size = TIFFScanlineSize(tif);
        if (size <= 0)
            return core::fail("image decode failed: unreadable TIFF");
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(size));
        std::vector<uint32_t> words(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, samples.data(), uint32_t(y), 0) < 0)
                return core::fail(core::sprintf("image decode failed: unreadable TIFF (row %d does not decode)", y));
            img.put.contig(&img, words.data(), 0, uint32_t(y), uint32_t(w), 1, 0, 0, samples.data());
            straightRow(words.data(), w, rgba.data());
            rows.row(rgba.data());
        }
        return rows.finish();
    }
    // Tiles, planes and subsampled colour read in bands libtiff assembles:
    // a row of strips or tiles at a time, the whole picture when it is not
    // stored top to bottom.
    uint32_t band = uint32_t(h);
    if (upright) {
        uint32_t v = 0;
        if (TIFFIsTiled(tif) ? TIFFGetField(tif, TIFFTAG_TILELENGTH, &v) : TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &v))
            band = std::clamp<uint32_t>(v, 1, uint32_t(h));
    }
    std::vector<uint32_t> words(std::size_t(w) * band);
    for (int y = 0; y < h; y += int(band)) {
        uint32_t n = std::min<uint32_t>(band, uint32_t(h - y));
        img.row_offset = y;
        if (!TIFFRGBAImageGet(&img, words.data(), uint32_t(w), n))
            return core::fail("image decode failed: unreadable TIFF");
        for (uint32_t r = 0; r < n; ++r) {
            straightRow(words.data() + std::size_t(r) * std::size_t(w), w, rgba.data());
            rows.row(rgba.data());
        }
    }
    return rows.finish();
}

} // namespace toolkit
