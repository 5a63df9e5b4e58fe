#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

class PictureSource;

// The most pixels a picture is shown at, side by side: a screen's size. A
// side of 0 or less leaves that side unbounded.
struct PixelBound {
    int width = 0;
    int height = 0;
    static PixelBound none() { return {}; }
    bool operator==(const PixelBound&) const = default;
};

// A picture as a window holds it: never larger than what can be shown of it.
// Stretched, the whole picture is shown at most at the bound; tiled, its
// top-left corner at its own pixels.
struct HeldPicture {
    // The picture's own size.
    int width = 0;
    int height = 0;
    // The whole picture, each side shrunk to at most the bound's (never
    // grown), area-averaged so every pixel of the picture counts.
    RgbaImage whole;
    // Its top-left corner at its own pixels, cut to the bound; empty when
    // `whole` is the picture at its own size (then that is the corner too).
    RgbaImage corner;
    const RgbaImage& cornerOrWhole() const { return corner.empty() ? whole : corner; }
};

// The size the whole picture is held at: each side at most the bound's.
PixelBound heldSize(int width, int height, PixelBound bound);

// The most bytes a codec may keep for one row, strip or tile of a picture
// (its own row buffers, a strip's compressed bytes, a fax decoder's runs),
// judged before it is asked to decode: a picture that needs more is refused.
// With the picture as it is held, this is what a decode may cost beyond the
// size it is shown at.
inline constexpr std::size_t MostCodecBytes = std::size_t(32) << 20;

// Decodes a PNG, JPEG, GIF (first frame), BMP, TIFF or ICO picture straight
// to what `bound` shows of it, reading the source a part at a time. Every
// decoder hands its pixels to HeldRows a bounded slice of a row at a time,
// so what a decode keeps is the picture as it is held, the codec's own
// buffers (at most MostCodecBytes each, a progressive JPEG's coefficients
// at most 96 MiB) and a fixed slice, whatever the picture's shape. A file
// that ends before its picture does is refused. The stop is heeded between
// rows and between reads ("image decode failed: cancelled"). An SVG is drawn
// by drawSvgHeld, not here.
core::Result<HeldPicture> decodeHeld(PictureSource& source, PixelBound bound, std::stop_token stop = {});
core::Result<HeldPicture> decodeHeld(std::string_view bytes, PixelBound bound, std::stop_token stop = {});

// Area-averages a picture's pixels into one no larger on either side (the
// same size copies them). Each pixel counts by the area it covers of each
// pixel it falls in; colour is averaged by alpha (premultiplied sums), so a
// transparent pixel gives no colour to its neighbours. Rows come top to
// bottom (TopDown: two rows of sums at the held width), or in any order,
// any pixel once (AnyOrder: a sum for every held pixel, 16 bytes each:
// interlaced passes, tiles, pictures stored bottom up).
class AreaShrink {
public:
    enum class Order { TopDown, AnyOrder };
    AreaShrink(int srcWidth, int srcHeight, int width, int height, Order order = Order::TopDown);
    // `n` pixels of row `y` at columns x, x + step, ...: RGBA, straight or
    // premultiplied. TopDown: rows never go back; rows not given are
    // transparent.
    void put(int y, int x, int step, int n, const std::uint8_t* rgba, bool premultiplied = false);
    // The whole of row `y` (srcWidth pixels of straight RGBA).
    void row(const std::uint8_t* rgba);
    // Once every pixel is in.
    RgbaImage finish();

private:
    void flushRow();
    void emitRow();
    void emitRowsBefore(std::int64_t srcY);

    int m_srcW, m_srcH;
    Order m_order;
    RgbaImage m_out;
    bool m_copy;
    int m_nextRow = 0; // row() calls
    // The source row being summed across, and the held columns it touched.
    int m_rowY = -1;
    int m_lo = 0, m_hi = -1;
    std::vector<double> m_across;
    // TopDown: the held row being built and the one after it.
    int m_outY = 0;
    std::vector<double> m_current, m_next;
    // AnyOrder: every held pixel's sums in fixed point.
    std::vector<std::uint32_t> m_grid;
};

// Takes a picture's pixels and keeps what a bound shows of it: the whole
// picture shrunk (AreaShrink) and its corner at its own pixels.
class HeldRows {
public:
    using Order = AreaShrink::Order;
    HeldRows(int width, int height, PixelBound bound, Order order = Order::TopDown);
    void put(int y, int x, int step, int n, const std::uint8_t* rgba, bool premultiplied = false);
    void put(int y, int x, int n, const std::uint8_t* rgba, bool premultiplied = false) { put(y, x, 1, n, rgba, premultiplied); }
    HeldPicture finish();

private:
    int m_width, m_height;
    AreaShrink m_whole;
    RgbaImage m_corner;
};

// How many pixels a decoder converts to RGBA at a time.
inline constexpr int SlicePixels = 4096;

} // namespace toolkit
