// PNG through libpng, a row at a time; an interlaced picture's passes fill
// one buffer of the picture at its own sample size first (a byte a pixel for
// grey, four for RGBA at 8 bits).
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"

namespace toolkit {

namespace {

struct PngInput {
    std::string_view bytes;
    std::size_t pos = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->bytes.size() - in->pos)
        png_error(png, "the file ends early");
    std::memcpy(out, in->bytes.data() + in->pos, n);
    in->pos += n;
}

struct PngFailure {
    std::string message;
};

void pngFail(png_structp png, png_const_charp message)
{
    static_cast<PngFailure*>(png_get_error_ptr(png))->message = message ? message : "unreadable PNG";
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) { }

// Samples of 1 to 4 channels (grey, grey + alpha, RGB, RGBA) as RGBA.
void toRgba(const std::uint8_t* in, int channels, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 4) {
        const std::uint8_t* p = in + std::size_t(x) * std::size_t(channels);
        switch (channels) {
        case 1:
            out[0] = out[1] = out[2] = p[0];
            out[3] = 255;
            break;
        case 2:
            out[0] = out[1] = out[2] = p[0];
            out[3] = p[1];
            break;
        case 3:
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = 255;
            break;
        default:
            std::memcpy(out, p, 4);
        }
    }
}

// Buffers the pass owns; libpng leaves runPng by longjmp, so its frame holds
// nothing with a destructor.
struct PngBuffers {
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> rgba;
    std::vector<png_bytep> rows;
};

bool runPng(png_structp png, png_infop info, PngBuffers& b, HeldRows*& sink, int& width, int& height, PixelBound bound,
    HeldRows* (*makeSink)(int, int, PixelBound, void*), void* sinkPlace)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, std::uint32_t(MaxImagePixels), std::uint32_t(MaxImagePixels));
    png_read_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    png_set_expand(png);
    png_set_strip_16(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int channels = png_get_channels(png, info);
    if (channels < 1 || channels > 4)
        png_error(png, "unknown colour type");
    sink = makeSink(width, height, bound, sinkPlace);
    std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
    b.rgba.resize(std::size_t(width) * 4);
    if (passes == 1) {
        b.samples.resize(rowBytes);
        for (int y = 0; y < height; ++y) {
            png_read_row(png, b.samples.data(), nullptr);
            toRgba(b.samples.data(), channels, width, b.rgba.data());
            sink->row(b.rgba.data());
        }
    } else {
        b.samples.resize(rowBytes * std::size_t(height));
        b.rows.resize(std::size_t(height));
        for (int y = 0; y < height; ++y)
            b.rows[std::size_t(y)] = b.samples.data() + rowBytes * std::size_t(y);
        png_read_image(png, b.rows.data());
        for (int y = 0; y < height; ++y) {
            toRgba(b.rows[std::size_t(y)], channels, width, b.rgba.data());
            sink->row(b.rgba.data());
        }
    }
    return true;
}

} // namespace

core::Result<HeldPicture> decodePngHeld(std::string_view bytes, PixelBound bound)
{
    PngFailure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngFail, pngWarn);
    if (!png)
        return core::fail("image decode failed: out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return core::fail("image decode failed: out of memory");
    }
    PngInput input { bytes };
    png_set_read_fn(png, &input, pngRead);
    PngBuffers buffers;
    std::optional<HeldRows> rows;
    HeldRows* sink = nullptr;
    int width = 0, height = 0;
    auto make = [](int w, int h, PixelBound b, void* place) -> HeldRows* {
        auto& r = *static_cast<std::optional<HeldRows>*>(place);
        r.emplace(w, h, b);
        return &*r;
    };
    bool ok = runPng(png, info, buffers, sink, width, height, bound, make, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return core::fail("image decode failed: " + failure.message);
    return rows->finish();
}

} // namespace toolkit
