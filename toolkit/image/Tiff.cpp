#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"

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

// An uncompressed picture's strips or tiles have a fixed size: a directory
// that places them past the end of the file, or makes them too small for the
// picture, describes pixels the file does not hold, and the raster below is
// allocated for the whole picture before a strip is read.
core::Result<> checkUncompressedInFile(TIFF* tif, std::uint64_t fileSize, std::uint32_t height)
{
    std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
        return {};
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    bool tiled = TIFFIsTiled(tif);
    std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t needed = tiled ? std::uint64_t(TIFFTileSize64(tif)) * count
                                 : std::uint64_t(TIFFVStripSize64(tif, height)) * (planar == PLANARCONFIG_SEPARATE ? samples : 1);
    std::uint64_t held = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t offset = TIFFGetStrileOffset(tif, i), size = TIFFGetStrileByteCount(tif, i);
        if (offset > fileSize || size > fileSize - offset)
            return core::fail("image decode failed: the TIFF's pixel data ends past the end of the file");
        held += size;
    }
    if (held < needed)
        return core::fail(core::sprintf(
            "image decode failed: the TIFF's pixel data is shorter than its picture (%d bytes needed, %d in the file)", needed,
            held));
    return {};
}

} // namespace

core::Result<RgbaImage> decodeTiff(std::string_view bytes)
{
    TIFFSetWarningHandler(quietHandler);
    TIFFSetErrorHandler(quietHandler);
    MemFile mf { bytes };
    TIFF* tif = TIFFClientOpen("memory", "rm", &mf, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    if (!tif)
        return core::fail("image decode failed: not a TIFF file");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (auto ok = checkImageSize(w, h); !ok) {
        TIFFClose(tif);
        return std::unexpected(ok.error());
    }
    if (auto ok = checkUncompressedInFile(tif, bytes.size(), h); !ok) {
        TIFFClose(tif);
        return std::unexpected(ok.error());
    }
    std::vector<uint32_t> raster(size_t(w) * h);
    int ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok)
        return core::fail("image decode failed: unreadable TIFF");
    RgbaImage img { int(w), int(h) };
    for (size_t i = 0; i < raster.size(); ++i) {
        uint32_t p = raster[i];
        uint8_t* o = &img.pixels[i * 4];
        o[0] = uint8_t(TIFFGetR(p));
        o[1] = uint8_t(TIFFGetG(p));
        o[2] = uint8_t(TIFFGetB(p));
        o[3] = uint8_t(TIFFGetA(p));
    }
    // libtiff's RGBA interface premultiplies by the alpha sample; the
    // decoders hand out straight alpha.
    for (size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        unsigned a = img.pixels[i + 3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            img.pixels[i + c] = uint8_t(std::min(255u, (img.pixels[i + c] * 255 + a / 2) / a));
    }
    return img;
}

} // namespace toolkit
