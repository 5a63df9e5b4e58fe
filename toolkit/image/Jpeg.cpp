// JPEG through libjpeg-turbo: the file is handed to it a part at a time, and
// its rows at the picture's own size go to the area average one by one.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/Source.h"

namespace toolkit {

namespace {

// A progressive JPEG keeps every coefficient of the picture while it
// decodes: at most this much, else it is refused.
constexpr long JpegMostMemory = 96L << 20;

struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int code;
};

// The file as libjpeg reads it, and what happened at its end.
struct JpegInput {
    jpeg_source_mgr mgr;
    SourceReader* in;
    const std::stop_token* stop;
    // Set instead of a libjpeg message: the read failed, or was stopped.
    const char* why;
    bool missing; // a scan needed bits past its data
};

constexpr JOCTET FakeEnd[] = { 0xFF, JPEG_EOI };

JpegInput& inputOf(j_decompress_ptr cinfo) { return *reinterpret_cast<JpegInput*>(cinfo->src); }

void jpegExit(j_common_ptr cinfo)
{
    auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
    f->code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, f->message);
    std::longjmp(f->jump, 1);
}

// Warnings are not shown; a scan that needed bits past its data (the end
// of the file, or a marker where its data stops) is noted: the picture is
// not all there, and a few bytes must not pass for a large picture of
// nothing.
void jpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->is_decompressor && cinfo->err->msg_code == JWRN_HIT_MARKER)
        inputOf(reinterpret_cast<j_decompress_ptr>(cinfo)).missing = true;
}

void initSource(j_decompress_ptr) { }
void termSource(j_decompress_ptr) { }

// Ends the decode through libjpeg's error exit with `why` set.
void failInput(j_decompress_ptr cinfo, const char* why)
{
    inputOf(cinfo).why = why;
    ERREXIT(cinfo, JERR_FILE_READ);
}

boolean fillInput(j_decompress_ptr cinfo)
{
    auto& in = inputOf(cinfo);
    if (in.stop->stop_requested())
        failInput(cinfo, "image decode failed: cancelled");
    std::string_view part;
    bool read = false;
    {
        auto got = in.in->peek();
        if (got) {
            part = *got;
            read = true;
        }
    }
    if (!read)
        failInput(cinfo, "image decode failed: the file does not read");
    if (part.empty()) {
        // As libjpeg's own sources do: an end marker; a scan that needed
        // more is refused (jpegMessage).
        in.mgr.next_input_byte = FakeEnd;
        in.mgr.bytes_in_buffer = sizeof FakeEnd;
        return TRUE;
    }
    in.in->consume(part.size());
    in.mgr.next_input_byte = reinterpret_cast<const JOCTET*>(part.data());
    in.mgr.bytes_in_buffer = part.size();
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long n)
{
    auto& in = inputOf(cinfo);
    if (n <= 0)
        return;
    if (std::size_t(n) <= in.mgr.bytes_in_buffer) {
        in.mgr.next_input_byte += n;
        in.mgr.bytes_in_buffer -= std::size_t(n);
        return;
    }
    n -= long(in.mgr.bytes_in_buffer);
    in.mgr.bytes_in_buffer = 0;
    in.in->skip(std::uint64_t(n));
}

// A long progressive read heeds the stop between its steps too.
struct JpegProgress {
    jpeg_progress_mgr mgr;
    const std::stop_token* stop;
};

void onProgress(j_common_ptr cinfo)
{
    auto* p = reinterpret_cast<JpegProgress*>(cinfo->progress);
    if (p->stop->stop_requested() && cinfo->is_decompressor)
        failInput(reinterpret_cast<j_decompress_ptr>(cinfo), "image decode failed: cancelled");
}

struct JpegRun {
    PixelBound bound;
    std::optional<HeldRows> rows;
    std::vector<std::uint8_t> line;
    core::Error refusal;
    int width = 0, height = 0;
};

// Sets the rows up once the size is known; false with the refusal.
bool setUp(JpegRun& run, int width, int height)
{
    if (auto size = checkImageSize(width, height); !size) {
        run.refusal = size.error();
        return false;
    }
    try {
        run.width = width;
        run.height = height;
        run.line.resize(std::size_t(width) * 4);
        run.rows.emplace(width, height, run.bound);
    } catch (const std::bad_alloc&) {
        run.refusal = core::Error("image decode failed: out of memory");
        return false;
    }
    return true;
}

// libjpeg leaves by longjmp: this frame holds nothing with a destructor.
bool runJpeg(jpeg_decompress_struct& cinfo, JpegFailure& failure, JpegInput& input, JpegProgress& progress, JpegRun& run,
    const std::stop_token& stop)
{
    cinfo.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpegExit;
    failure.mgr.emit_message = jpegMessage;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = JpegMostMemory;
    cinfo.src = &input.mgr;
    progress.mgr.progress_monitor = onProgress;
    cinfo.progress = &progress.mgr;
    jpeg_read_header(&cinfo, TRUE);
    if (!setUp(run, int(cinfo.image_width), int(cinfo.image_height))) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (stop.stop_requested()) {
            run.refusal = core::Error("image decode failed: cancelled");
            break;
        }
        JSAMPROW row = run.line.data();
        int y = int(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
        if (input.missing) {
            run.refusal = core::Error("image decode failed: the JPEG's data ends before its picture does");
            break;
        }
        std::uint8_t* px = run.line.data();
        if (cmyk) {
            // Adobe's inverted CMYK, as RGB.
            for (JDIMENSION i = 0; i < cinfo.output_width; ++i) {
                std::uint8_t* p = px + std::size_t(i) * 4;
                unsigned k = p[3];
                p[0] = std::uint8_t(p[0] * k / 255);
                p[1] = std::uint8_t(p[1] * k / 255);
                p[2] = std::uint8_t(p[2] * k / 255);
                p[3] = 255;
            }
        }
        run.rows->put(y, 0, int(cinfo.output_width), px);
    }
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return run.refusal.ok();
}

} // namespace

core::Result<HeldPicture> decodeJpegHeld(PictureSource& source, PixelBound bound, std::stop_token stop)
{
    SourceReader reader(source, stop);
    JpegInput input {};
    input.mgr.init_source = initSource;
    input.mgr.fill_input_buffer = fillInput;
    input.mgr.skip_input_data = skipInput;
    input.mgr.resync_to_restart = jpeg_resync_to_restart;
    input.mgr.term_source = termSource;
    input.in = &reader;
    input.stop = &stop;
    JpegProgress progress {};
    progress.stop = &stop;
    JpegFailure failure {};
    JpegRun run;
    run.bound = bound;
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    if (!runJpeg(cinfo, failure, input, progress, run, stop)) {
        if (input.why)
            return core::fail(input.why);
        if (!run.refusal.ok())
            return core::fail(run.refusal);
        if (failure.code == JERR_NO_BACKING_STORE || failure.code == JERR_OUT_OF_MEMORY)
            return core::fail(core::Error(
                core::sprintf("image decode failed: the JPEG needs more than %d MiB to decode", JpegMostMemory >> 20),
                ErrImageTooLarge));
        return core::fail(std::string("image decode failed: ") + failure.message);
    }
    return run.rows->finish();
}

} // namespace toolkit
