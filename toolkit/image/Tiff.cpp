#include <tiffio.h>

#include <algorithm>
#include <cstring>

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
