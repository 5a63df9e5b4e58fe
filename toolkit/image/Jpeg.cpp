// JPEG through libjpeg-turbo: scaled in its own decoder (1/8 to 8/8) to the
// smallest size at least as large as the picture is held, then by rows.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"

namespace toolkit {

namespace {

// A progressive JPEG keeps every coefficient of the picture while it
// decodes: at most this much, else it is refused.
constexpr long JpegMostMemory = 128L << 20;

struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int code;
};

void jpegExit(j_common_ptr cinfo)
{
    auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
    f->code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, f->message);
    std::longjmp(f->jump, 1);
}

void jpegQuiet(j_common_ptr, int) { }

// Where one pass's rows go: `rows` of them, `width` pixels each, from the
// left; CMYK (Adobe's inverted form) becomes RGB on the way.
struct JpegPass {
    int scaleEighths = 8;
    int rows = 0;
    int width = 0;
    AreaShrink* shrink = nullptr;
    RgbaImage* corner = nullptr;
    std::vector<std::uint8_t>* line = nullptr;
};

// libjpeg leaves by longjmp: this frame holds nothing with a destructor.
bool runJpegPass(std::string_view bytes, JpegPass& pass, JpegFailure& failure, int& fullW, int& fullH)
{
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpegExit;
    failure.mgr.emit_message = jpegQuiet;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = JpegMostMemory;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    fullW = int(cinfo.image_width);
    fullH = int(cinfo.image_height);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    cinfo.scale_num = unsigned(pass.scaleEighths);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    JDIMENSION x = 0, width = cinfo.output_width;
    if (pass.width > 0 && JDIMENSION(pass.width) < cinfo.output_width) {
        width = JDIMENSION(pass.width);
        jpeg_crop_scanline(&cinfo, &x, &width);
    }
    pass.line->resize(std::size_t(cinfo.output_width) * 4);
    int rows = pass.rows > 0 ? pass.rows : int(cinfo.output_height);
    for (int y = 0; y < rows && cinfo.output_scanline < cinfo.output_height; ++y) {
        JSAMPROW row = pass.line->data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        std::uint8_t* px = pass.line->data();
        if (cmyk) {
            for (JDIMENSION i = 0; i < cinfo.output_width; ++i) {
                std::uint8_t* p = px + std::size_t(i) * 4;
                unsigned k = p[3];
                p[0] = std::uint8_t(p[0] * k / 255);
                p[1] = std::uint8_t(p[1] * k / 255);
                p[2] = std::uint8_t(p[2] * k / 255);
                p[3] = 255;
            }
        }
        if (pass.shrink)
            pass.shrink->row(px);
        if (pass.corner && y < pass.corner->height)
            std::memcpy(pass.corner->at(0, y), px, std::size_t(pass.corner->width) * 4);
    }
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

std::unexpected<core::Error> jpegFailed(const JpegFailure& f)
{
    if (f.code == JERR_NO_BACKING_STORE || f.code == JERR_OUT_OF_MEMORY)
        return core::fail(core::sprintf("image decode failed: the JPEG needs more than %d MiB to decode", JpegMostMemory >> 20));
    return core::fail(std::string("image decode failed: ") + f.message);
}

// The size libjpeg gives a side at M/8.
int scaled(int side, int eighths) { return int((std::int64_t(side) * eighths + 7) / 8); }

} // namespace

core::Result<HeldPicture> decodeJpegHeld(std::string_view bytes, int width, int height, PixelBound bound)
{
    PixelBound held = heldSize(width, height, bound);
    bool cut = held.width != width || held.height != height;
    int eighths = 8;
    while (eighths > 1 && scaled(width, eighths - 1) >= held.width && scaled(height, eighths - 1) >= held.height)
        --eighths;
    std::vector<std::uint8_t> line;
    JpegFailure failure {};
    int fullW = 0, fullH = 0;
    HeldPicture out;
    out.width = width;
    out.height = height;
    {
        AreaShrink shrink(scaled(width, eighths), scaled(height, eighths), held.width, held.height);
        RgbaImage corner;
        if (cut && eighths == 8)
            corner = RgbaImage(held.width, held.height);
        JpegPass pass { eighths, 0, 0, &shrink, corner.empty() ? nullptr : &corner, &line };
        if (!runJpegPass(bytes, pass, failure, fullW, fullH))
            return jpegFailed(failure);
        if (fullW != width || fullH != height)
            return core::fail("image decode failed: the JPEG's size does not read alike twice");
        out.whole = shrink.finish();
        out.corner = std::move(corner);
    }
    if (cut && eighths < 8) {
        // The corner at the picture's own pixels: only its rows and columns.
        RgbaImage corner(held.width, held.height);
        JpegPass pass { 8, held.height, held.width, nullptr, &corner, &line };
        if (!runJpegPass(bytes, pass, failure, fullW, fullH))
            return jpegFailed(failure);
        out.corner = std::move(corner);
    }
    return out;
}

} // namespace toolkit
