// PNG through libpng's progressive reader: the file is handed to it a part
// at a time and its rows come back as they are stored (no transformation,
// so libpng keeps two rows of the picture's own samples), each converted to
// RGBA a slice at a time. An interlaced picture's passes go to the area
// average as they come, each pixel where it lies.
#include <png.h>

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/Source.h"

namespace toolkit {

namespace {

// What libpng may keep of a chunk it reads whole (text, colour profiles).
constexpr png_alloc_size_t MostChunkBytes = png_alloc_size_t(8) << 20;

struct PngState {
    PixelBound bound;
    std::stop_token stop;
    std::optional<HeldRows> rows;
    int width = 0, height = 0, depth = 0, colour = 0, channels = 0;
    bool interlaced = false;
    std::array<std::uint8_t, 256 * 4> palette {};
    int paletteSize = 0;
    bool keyed = false;
    std::array<std::uint16_t, 3> key {};
    std::vector<std::uint8_t> slice;
    bool done = false;
    // The whole refusal when it is ours, else libpng's words.
    core::Error error;
};

PngState& stateOf(png_structp png) { return *static_cast<PngState*>(png_get_progressive_ptr(png)); }

void pngFail(png_structp png, png_const_charp message)
{
    auto& st = *static_cast<PngState*>(png_get_error_ptr(png));
    if (st.error.ok())
        st.error = core::Error(std::string("image decode failed: ") + (message ? message : "unreadable PNG"));
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) { }

// Ends the decode with the refusal already in the state. Called where no
// object with a destructor is alive: libpng leaves by longjmp.
[[noreturn]] void refused(png_structp png) { png_error(png, "refused"); }

// Sample i of a row of `depth`-bit samples.
unsigned sampleAt(const std::uint8_t* row, std::size_t i, int depth)
{
    switch (depth) {
    case 16:
        return unsigned(row[i * 2]) << 8 | row[i * 2 + 1];
    case 8:
        return row[i];
    default: {
        std::size_t bit = i * std::size_t(depth);
        unsigned shift = unsigned(8 - depth) - unsigned(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << depth) - 1);
    }
    }
}

// A sample of `depth` bits as 8.
std::uint8_t eight(unsigned v, int depth)
{
    switch (depth) {
    case 16:
        return std::uint8_t((v * 255 + 32767) / 65535);
    case 8:
        return std::uint8_t(v);
    default:
        return std::uint8_t(v * 255 / ((1u << depth) - 1));
    }
}

// Pixels [from, from + n) of a stored row as straight RGBA.
void toRgba(const PngState& st, const std::uint8_t* row, std::size_t from, int n, std::uint8_t* out)
{
    const int d = st.depth;
    for (int k = 0; k < n; ++k, out += 4) {
        std::size_t i = from + std::size_t(k);
        switch (st.colour) {
        case PNG_COLOR_TYPE_PALETTE: {
            unsigned index = sampleAt(row, i, d);
            if (int(index) < st.paletteSize) {
                std::memcpy(out, &st.palette[index * 4], 4);
            } else {
                out[0] = out[1] = out[2] = 0;
                out[3] = 255;
            }
            break;
        }
        case PNG_COLOR_TYPE_GRAY: {
            unsigned v = sampleAt(row, i, d);
            out[0] = out[1] = out[2] = eight(v, d);
            out[3] = st.keyed && v == st.key[0] ? 0 : 255;
            break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            out[0] = out[1] = out[2] = eight(sampleAt(row, i * 2, d), d);
            out[3] = eight(sampleAt(row, i * 2 + 1, d), d);
            break;
        case PNG_COLOR_TYPE_RGB: {
            unsigned r = sampleAt(row, i * 3, d), g = sampleAt(row, i * 3 + 1, d), b = sampleAt(row, i * 3 + 2, d);
            out[0] = eight(r, d);
            out[1] = eight(g, d);
            out[2] = eight(b, d);
            out[3] = st.keyed && r == st.key[0] && g == st.key[1] && b == st.key[2] ? 0 : 255;
            break;
        }
        default:
            for (int c = 0; c < 4; ++c)
                out[c] = eight(sampleAt(row, i * 4 + std::size_t(c), d), d);
        }
    }
}

// Reads the header's size, palette and transparency and sets the rows up;
// false with the refusal in the state.
bool setUp(png_structp png, png_infop info, PngState& st)
{
    png_uint_32 w = 0, h = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &w, &h, &st.depth, &st.colour, &interlace, nullptr, nullptr);
    if (auto size = checkImageSize(w, h); !size) {
        st.error = size.error();
        return false;
    }
    st.width = int(w);
    st.height = int(h);
    st.interlaced = interlace != PNG_INTERLACE_NONE;
    st.channels = png_get_channels(png, info);
    // libpng keeps the row being read and the one before it, each as the
    // file stores it.
    std::uint64_t rowBytes = (std::uint64_t(w) * std::uint64_t(st.channels) * std::uint64_t(st.depth) + 7) / 8 + 1;
    if (rowBytes > MostCodecBytes) {
        st.error = core::Error(core::sprintf(
            "image decode failed: the PNG's rows are too wide to decode (%d bytes a row, at most %d)", rowBytes, MostCodecBytes),
            ErrImageTooLarge);
        return false;
    }
    if (st.colour == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &colours, &count) & PNG_INFO_PLTE) {
            st.paletteSize = std::min(count, 256);
            for (int i = 0; i < st.paletteSize; ++i) {
                st.palette[std::size_t(i) * 4] = colours[i].red;
                st.palette[std::size_t(i) * 4 + 1] = colours[i].green;
                st.palette[std::size_t(i) * 4 + 2] = colours[i].blue;
                st.palette[std::size_t(i) * 4 + 3] = 255;
            }
        }
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &key) & PNG_INFO_tRNS) {
        if (st.colour == PNG_COLOR_TYPE_PALETTE && alphas) {
            for (int i = 0; i < std::min(alphaCount, st.paletteSize); ++i)
                st.palette[std::size_t(i) * 4 + 3] = alphas[i];
        } else if (key && st.colour == PNG_COLOR_TYPE_GRAY) {
            st.keyed = true;
            st.key[0] = key->gray;
        } else if (key && st.colour == PNG_COLOR_TYPE_RGB) {
            st.keyed = true;
            st.key = { key->red, key->green, key->blue };
        }
    }
    try {
        st.slice.resize(std::size_t(SlicePixels) * 4);
        st.rows.emplace(st.width, st.height, st.bound, st.interlaced ? HeldRows::Order::AnyOrder : HeldRows::Order::TopDown);
    } catch (const std::bad_alloc&) {
        st.error = core::Error("image decode failed: out of memory");
        return false;
    }
    return true;
}

void onInfo(png_structp png, png_infop info)
{
    if (!setUp(png, info, stateOf(png)))
        refused(png);
    png_start_read_image(png);
}

// Adam7: each pass's first row and column, and its steps.
constexpr int PassX[] = { 0, 4, 0, 2, 0, 1, 0 }, PassY[] = { 0, 0, 4, 0, 2, 0, 1 };
constexpr int PassDx[] = { 8, 8, 4, 4, 2, 2, 1 }, PassDy[] = { 8, 8, 8, 4, 4, 2, 2 };

void onRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass)
{
    auto& st = stateOf(png);
    if (!row || !st.rows)
        return;
    if (st.stop.stop_requested()) {
        st.error = core::Error("image decode failed: cancelled");
        refused(png);
    }
    int y = int(rowNumber), x = 0, dx = 1;
    if (st.interlaced && pass >= 0 && pass < 7) {
        y = PassY[pass] + int(rowNumber) * PassDy[pass];
        x = PassX[pass];
        dx = PassDx[pass];
    }
    if (y >= st.height || x >= st.width)
        return;
    const int count = (st.width - x + dx - 1) / dx;
    for (int from = 0; from < count; from += SlicePixels) {
        int n = std::min(SlicePixels, count - from);
        toRgba(st, row, std::size_t(from), n, st.slice.data());
        st.rows->put(y, x + from * dx, dx, n, st.slice.data());
    }
}

void onEnd(png_structp png, png_infop) { stateOf(png).done = true; }

// The next part of the file, or false (the refusal set) when there is none.
bool nextPart(SourceReader& in, PngState& st, std::string_view& part)
{
    auto got = in.peek();
    if (!got) {
        st.error = got.error();
        return false;
    }
    if (got->empty()) {
        st.error = core::Error("image decode failed: the PNG ends before its picture does");
        return false;
    }
    part = *got;
    return true;
}

// libpng leaves by longjmp: this frame holds nothing with a destructor.
bool runPng(png_structp png, png_infop info, PngState& st, SourceReader& in)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, std::uint32_t(MaxImagePixels), std::uint32_t(MaxImagePixels));
    png_set_chunk_malloc_max(png, MostChunkBytes);
    png_set_progressive_read_fn(png, &st, onInfo, onRow, onEnd);
    std::string_view part;
    while (!st.done) {
        if (!nextPart(in, st, part))
            return false;
        png_process_data(png, info, reinterpret_cast<png_bytep>(const_cast<char*>(part.data())), part.size());
        in.consume(part.size());
    }
    return true;
}

} // namespace

core::Result<HeldPicture> decodePngHeld(PictureSource& source, PixelBound bound, std::stop_token stop)
{
    PngState st;
    st.bound = bound;
    st.stop = stop;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, pngFail, pngWarn);
    if (!png)
        return core::fail("image decode failed: out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return core::fail("image decode failed: out of memory");
    }
    SourceReader in(source, stop);
    bool ok = runPng(png, info, st, in);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return core::fail(st.error.ok() ? core::Error("image decode failed: unreadable PNG") : st.error);
    if (!st.rows)
        return core::fail("image decode failed: the PNG has no picture");
    return st.rows->finish();
}

} // namespace toolkit
