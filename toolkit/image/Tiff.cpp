// TIFF through libtiff, reading the source a part at a time. Every
// allocation libtiff makes is bounded by MostCodecBytes (a strip's
// compressed bytes, a fax decoder's runs, a codec's strip buffer), and rows
// go to the area average a slice at a time: scanline by scanline for
// strips (a handle for each plane when the planes are stored apart), tile by
// tile for tiles, in bands of strips for subsampled colour.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PixelsHeld.h"
#include "toolkit/image/Source.h"

namespace toolkit {

namespace {

// What libtiff reads through, and what it said last.
struct TiffFile {
    PictureSource* source = nullptr;
    const std::stop_token* stop = nullptr;
    toff_t pos = 0;
    std::string error;
    // An allocation past MostCodecBytes was refused (libtiff's later words
    // say only that something failed).
    std::string overLimit;
};

tsize_t readProc(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* f = static_cast<TiffFile*>(h);
    if (f->stop && f->stop->stop_requested())
        return -1;
    if (size <= 0)
        return 0;
    auto got = f->source->readAt(f->pos, buf, std::size_t(size));
    if (!got)
        return -1;
    f->pos += toff_t(*got);
    return tsize_t(*got);
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<TiffFile*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : toff_t(f->source->size());
    f->pos = base + off;
    return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return toff_t(static_cast<TiffFile*>(h)->source->size()); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) { }

int onError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* file = static_cast<TiffFile*>(user);
    file->error = text;
    if (file->overLimit.empty() && file->error.find("byte limit defined in open options") != std::string::npos)
        file->overLimit = file->error;
    return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Opens the first directory: `mode` "rO" reads strip offsets as they are
// needed, not all at once.
TiffPtr openTiff(TiffFile& file, const char* mode)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(MostCodecBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &file);
    return TiffPtr(TIFFClientOpenExt("picture", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
        unmapProc, options.get()));
}

// Why libtiff stopped, in the program's words.
std::unexpected<core::Error> tiffFailed(const TiffFile& file, const std::string& what)
{
    if (file.stop && file.stop->stop_requested())
        return core::fail("image decode failed: cancelled");
    if (!file.overLimit.empty())
        return core::fail(core::Error(core::sprintf("image decode failed: the TIFF needs more than %d MiB for a row, strip or tile (%s)",
                                          MostCodecBytes >> 20, file.overLimit),
            ErrImageTooLarge));
    return core::fail("image decode failed: unreadable TIFF (" + what + (file.error.empty() ? "" : ": " + file.error) + ")");
}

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

// Opens the first directory of bytes in memory and checks its size and
// that the file holds its pixels.
core::Result<> openChecked(std::string_view bytes)
{
    MemorySource source(bytes);
    TiffFile file { &source };
    TiffPtr tif = openTiff(file, "r");
    if (!tif)
        return core::fail("image decode failed: not a TIFF file");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TRY(checkImageSize(w, h));
    auto decodeFirst = checkPixelsInFile(tif.get(), bytes.size(), h);
    if (!decodeFirst)
        return std::unexpected(decodeFirst.error());
    if (*decodeFirst)
        TRY(checkStripsDecode(tif.get()));
    return {};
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

// Where the rows and columns of the file lie on the picture: libtiff's
// reading of the orientation tag (mirrored, turned upside down; the four
// transposed ones are read as their unturned twins).
struct Placement {
    int width = 0, height = 0;
    bool flipX = false, flipY = false;
    Placement(int w, int h, std::uint16_t orientation)
        : width(w)
        , height(h)
    {
        switch (orientation) {
        case ORIENTATION_TOPRIGHT:
        case ORIENTATION_RIGHTTOP:
            flipX = true;
            break;
        case ORIENTATION_BOTRIGHT:
        case ORIENTATION_RIGHTBOT:
            flipX = flipY = true;
            break;
        case ORIENTATION_BOTLEFT:
        case ORIENTATION_LEFTBOT:
            flipY = true;
            break;
        default:
            break;
        }
    }
};

// libtiff's converted words (premultiplied when there is alpha) go to the
// held picture where they lie.
class TiffRows {
public:
    TiffRows(const Placement& p, PixelBound bound, bool anyOrder)
        : m_p(p)
        , m_rows(p.width, p.height, bound, anyOrder || p.flipY ? HeldRows::Order::AnyOrder : HeldRows::Order::TopDown)
        , m_rgba(std::size_t(SlicePixels) * 4)
    {
    }
    // `n` (at most SlicePixels) words of the file's row y from column x.
    void put(int y, int x, int n, const std::uint32_t* words)
    {
        for (int k = 0; k < n; ++k) {
            std::uint32_t w = words[m_p.flipX ? n - 1 - k : k];
            std::uint8_t* o = &m_rgba[std::size_t(k) * 4];
            o[0] = std::uint8_t(TIFFGetR(w));
            o[1] = std::uint8_t(TIFFGetG(w));
            o[2] = std::uint8_t(TIFFGetB(w));
            o[3] = std::uint8_t(TIFFGetA(w));
        }
        m_rows.put(m_p.flipY ? m_p.height - 1 - y : y, m_p.flipX ? m_p.width - x - n : x, n, m_rgba.data(), true);
    }
    HeldPicture finish() { return m_rows.finish(); }

private:
    const Placement& m_p;
    HeldRows m_rows;
    std::vector<std::uint8_t> m_rgba;
};

std::unexpected<core::Error> tooWide(const char* what, std::uint64_t bytes)
{
    return core::fail(core::Error(core::sprintf("image decode failed: the TIFF's %s are too large to decode (%d bytes, at most %d)",
                                      what, bytes, MostCodecBytes),
        ErrImageTooLarge));
}

// The planes a picture stored plane by plane is read from: its colour
// samples (one for grey, three for colour), then alpha.
std::vector<std::uint16_t> planesOf(const TIFFRGBAImage& img)
{
    int colour = img.samplesperpixel - img.alpha;
    std::vector<std::uint16_t> planes;
    for (int s = 0; s < (colour == 1 ? 1 : 3); ++s)
        planes.push_back(std::uint16_t(s));
    if (img.alpha)
        planes.push_back(std::uint16_t(colour));
    return planes;
}

// Converts one slice of samples: contiguous, or a plane each.
struct SliceInput {
    std::vector<unsigned char*> planes;
    void put(TIFFRGBAImage& img, std::uint32_t* words, int x, int y, int n) const
    {
        if (planes.size() == 1 && img.isContig) {
            img.put.contig(&img, words, std::uint32_t(x), std::uint32_t(y), std::uint32_t(n), 1, 0, 0, planes[0]);
            return;
        }
        unsigned char* r = planes[0];
        unsigned char* g = planes.size() >= 3 ? planes[1] : r;
        unsigned char* b = planes.size() >= 3 ? planes[2] : r;
        unsigned char* a = img.alpha ? planes.back() : nullptr;
        img.put.separate(&img, words, std::uint32_t(x), std::uint32_t(y), std::uint32_t(n), 1, 0, 0, r, g, b, a);
    }
};

// The byte of a row of samples where column x starts (x a multiple of 8).
std::size_t columnByte(int x, int bitsPerPixel) { return std::size_t(x) * std::size_t(bitsPerPixel) / 8; }

// Strips, a scanline at a time: one handle for each plane read, so each
// decodes its strips in order.
core::Result<HeldPicture> readScanlines(TIFF* tif, TIFFRGBAImage& img, PictureSource& source, const std::stop_token& stop,
    TiffFile& file, const Placement& p, PixelBound bound)
{
    const tmsize_t size = TIFFScanlineSize(tif);
    if (size <= 0)
        return tiffFailed(file, "no scanline size");
    std::vector<std::uint16_t> samples = img.isContig ? std::vector<std::uint16_t> { 0 } : planesOf(img);
    if (std::uint64_t(size) * samples.size() > MostCodecBytes)
        return tooWide("rows", std::uint64_t(size) * samples.size());
    // Each further plane gets a handle of its own.
    std::vector<std::unique_ptr<TiffFile>> files;
    std::vector<TiffPtr> handles;
    std::vector<TIFF*> readers { tif };
    for (std::size_t i = 1; i < samples.size(); ++i) {
        files.push_back(std::make_unique<TiffFile>(TiffFile { &source, &stop }));
        handles.push_back(openTiff(*files.back(), "rO"));
        if (!handles.back())
            return tiffFailed(*files.back(), "a plane does not open");
        readers.push_back(handles.back().get());
    }
    std::vector<std::vector<unsigned char>> rows(samples.size(), std::vector<unsigned char>(std::size_t(size)));
    const int bits = img.bitspersample * (img.isContig ? img.samplesperpixel : 1);
    auto words = std::vector<std::uint32_t>(std::size_t(SlicePixels));
    TiffRows held(p, bound, false);
    SliceInput in;
    in.planes.resize(samples.size());
    for (int y = 0; y < p.height; ++y) {
        TRY(heedStop(stop));
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (TIFFReadScanline(readers[i], rows[i].data(), std::uint32_t(y), samples[i]) < 0)
                return tiffFailed(i == 0 ? file : *files[i - 1], core::sprintf("row %d does not decode", y));
        for (int x = 0; x < p.width; x += SlicePixels) {
            int n = std::min(SlicePixels, p.width - x);
            for (std::size_t i = 0; i < samples.size(); ++i)
                in.planes[i] = rows[i].data() + columnByte(x, bits);
            in.put(img, words.data(), x, y, n);
            held.put(y, x, n, words.data());
        }
    }
    return held.finish();
}

// Tiles, one at a time (each plane's when the planes are stored apart).
core::Result<HeldPicture> readTiles(TIFF* tif, TIFFRGBAImage& img, const std::stop_token& stop, TiffFile& file,
    const Placement& p, PixelBound bound)
{
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t size = TIFFTileSize(tif), rowBytes = TIFFTileRowSize(tif);
    if (tw == 0 || th == 0 || size <= 0 || rowBytes <= 0)
        return tiffFailed(file, "no tile size");
    std::vector<std::uint16_t> samples = img.isContig ? std::vector<std::uint16_t> { 0 } : planesOf(img);
    if (std::uint64_t(size) * samples.size() > MostCodecBytes)
        return tooWide("tiles", std::uint64_t(size) * samples.size());
    std::vector<std::vector<unsigned char>> tiles(samples.size(), std::vector<unsigned char>(std::size_t(size)));
    const int bits = img.bitspersample * (img.isContig ? img.samplesperpixel : 1);
    auto words = std::vector<std::uint32_t>(std::size_t(SlicePixels));
    TiffRows held(p, bound, true);
    SliceInput in;
    in.planes.resize(samples.size());
    for (std::uint32_t ty = 0; ty < std::uint32_t(p.height); ty += th) {
        for (std::uint32_t tx = 0; tx < std::uint32_t(p.width); tx += tw) {
            TRY(heedStop(stop));
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (TIFFReadTile(tif, tiles[i].data(), tx, ty, 0, samples[i]) < 0)
                    return tiffFailed(file, core::sprintf("the tile at %d,%d does not decode", tx, ty));
            const int across = int(std::min<std::uint32_t>(tw, std::uint32_t(p.width) - tx));
            const int down = int(std::min<std::uint32_t>(th, std::uint32_t(p.height) - ty));
            for (int r = 0; r < down; ++r)
                for (int x = 0; x < across; x += SlicePixels) {
                    int n = std::min(SlicePixels, across - x);
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        in.planes[i] = tiles[i].data() + std::size_t(r) * std::size_t(rowBytes) + columnByte(x, bits);
                    in.put(img, words.data(), int(tx) + x, int(ty) + r, n);
                    held.put(int(ty) + r, int(tx) + x, n, words.data());
                }
        }
    }
    return held.finish();
}

// Subsampled colour, which libtiff converts only in whole blocks: a band of
// strips (or a row of tiles) at a time.
core::Result<HeldPicture> readBands(TIFF* tif, TIFFRGBAImage& img, const std::stop_token& stop, TiffFile& file,
    const Placement& p, PixelBound bound)
{
    std::uint32_t band = 0;
    if (!(TIFFIsTiled(tif) ? TIFFGetField(tif, TIFFTAG_TILELENGTH, &band) : TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band)))
        band = std::uint32_t(p.height);
    band = std::clamp<std::uint32_t>(band, 1, std::uint32_t(p.height));
    const std::uint64_t bytes = std::uint64_t(p.width) * band * 4;
    if (bytes > MostCodecBytes)
        return tooWide("strips", bytes);
    std::vector<std::uint32_t> words(std::size_t(p.width) * band);
    TiffRows held(p, bound, false);
    for (int y = 0; y < p.height; y += int(band)) {
        TRY(heedStop(stop));
        std::uint32_t n = std::min<std::uint32_t>(band, std::uint32_t(p.height - y));
        img.row_offset = y;
        if (!TIFFRGBAImageGet(&img, words.data(), std::uint32_t(p.width), n))
            return tiffFailed(file, core::sprintf("the rows from %d do not decode", y));
        for (std::uint32_t r = 0; r < n; ++r)
            for (int x = 0; x < p.width; x += SlicePixels)
                held.put(y + int(r), x, std::min(SlicePixels, p.width - x), words.data() + std::size_t(r) * std::size_t(p.width) + std::size_t(x));
    }
    return held.finish();
}

} // namespace

core::Result<> checkTiffPixelsInFile(std::string_view bytes) { return openChecked(bytes); }

core::Result<HeldPicture> decodeTiffHeld(PictureSource& source, PixelBound bound, std::stop_token stop)
{
    TiffFile file { &source, &stop };
    TiffPtr tif = openTiff(file, "rO");
    if (!tif)
        return tiffFailed(file, "it does not open");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TRY(checkImageSize(w, h));
    RgbaReader reader;
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif.get(), why) || !TIFFRGBAImageBegin(&reader.img, tif.get(), 0, why))
        return core::fail(std::string("image decode failed: unreadable TIFF (") + why + ")");
    reader.begun = true;
    TIFFRGBAImage& img = reader.img;
    const Placement p(int(img.width), int(img.height), img.orientation);
    // libtiff converts, the rows are placed here.
    img.req_orientation = img.orientation;
    std::uint16_t subX = 1, subY = 1;
    if (img.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_YCBCRSUBSAMPLING, &subX, &subY);
    if (subX != 1 || subY != 1)
        return readBands(tif.get(), img, stop, file, p, bound);
    if (TIFFIsTiled(tif.get()))
        return readTiles(tif.get(), img, stop, file, p, bound);
    return readScanlines(tif.get(), img, source, stop, file, p, bound);
}

} // namespace toolkit
