#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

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

// Decodes a PNG, JPEG, GIF (first frame), BMP, TIFF or ICO picture straight
// to what `bound` shows of it. Rows go from the decoder to the held images
// as they come (a JPEG is scaled down in its own decoder first), so no
// buffer of the full picture is made, except one for an interlaced PNG or
// GIF (a byte or a few a pixel), a bitmap, an icon's bitmap, and a TIFF that
// is tiled, stored in planes or upside down. The checks of decodeImage run
// first. An SVG is drawn by drawSvgHeld, not here.
core::Result<HeldPicture> decodeHeld(std::string_view bytes, PixelBound bound);

// Area-averages rows of straight RGBA, top to bottom, into a picture no
// larger on either side; the same size copies them.
class AreaShrink {
public:
    AreaShrink(int srcWidth, int srcHeight, int width, int height);
    // The next row of `srcWidth` pixels.
    void row(const std::uint8_t* rgba);
    // Once every row is in (rows not given stay transparent).
    RgbaImage finish();

private:
    void emit();

    int m_srcW, m_srcH;
    int m_srcY = 0, m_outY = 0;
    RgbaImage m_out;
    // Each source column's first output column and its share of it; the
    // rest of its width goes to the next column.
    std::vector<std::int32_t> m_col;
    std::vector<std::int64_t> m_colShare;
    // Premultiplied sums: the source row shrunk across, the output row being
    // built and the one after it.
    std::vector<double> m_across, m_current, m_next;
};

// Takes a picture's rows, top to bottom, and keeps what a bound shows of it:
// the whole picture shrunk and its corner.
class HeldRows {
public:
    HeldRows(int width, int height, PixelBound bound);
    void row(const std::uint8_t* rgba);
    HeldPicture finish();

private:
    int m_width, m_height;
    int m_y = 0;
    AreaShrink m_whole;
    RgbaImage m_corner;
};

// A decoded picture, held as the bound shows it: the image itself when it
// fits (no copy).
HeldPicture heldFrom(RgbaImage image, PixelBound bound);

} // namespace toolkit
