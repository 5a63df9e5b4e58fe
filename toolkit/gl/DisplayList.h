#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/Geometry.h"

namespace toolkit {

// One drawing step of a paint, in framebuffer pixels (top-left origin). It
// holds everything its pixels depend on, so two equal steps drawn over equal
// pixels give equal pixels: that is what lets a repaint skip what did not
// change.
struct DrawOp {
    enum class Kind : uint8_t {
        Fill, // an opaque, square, unstroked rectangle: a scissored clear
        Shape, // a rectangle with corners, stroke or translucency
        Line,
        Texture,
        Glyphs,
    };
    Kind kind = Kind::Fill;
    bool clipped = false;
    bool nearest = false;
    bool repeat = false;
    PixelRect clip; // scissor when clipped
    PixelRect bounds; // every pixel the step may touch (inside the clip)
    float geom[4] = {}; // rectangle x, y, w, h or line x0, y0, x1, y1
    float quad[4] = {}; // the drawn quad x0, y0, x1, y1
    float uv[2] = {}; // the quad's far texture corner
    float fill[4] = {}; // premultiplied
    float stroke[4] = {}; // premultiplied
    float width = 0; // stroke or line width
    float radius = 0;
    float alpha = 1;
    unsigned texture = 0;
    // Texture content: the cache's upload serial, or the atlas generation
    // (within one generation a slot holds one glyph).
    uint64_t content = 0;
    // A texture drawn texel for pixel whose upload replaced only its columns
    // from some on: the content before it, which the pixels left of
    // `keptUntil` still show. 0 when not known.
    uint64_t basis = 0;
    int keptUntil = 0;
    uint32_t first = 0, count = 0; // glyphs: floats in the list's vertex array

    friend bool operator==(const DrawOp&, const DrawOp&) = default;
};

// What one paint of a window draws, recorded before anything is drawn.
struct DisplayList {
    int fbWidth = 0, fbHeight = 0;
    Color background;
    std::optional<Color> key;
    std::vector<DrawOp> ops;
    std::vector<float> vertices; // glyph quads: x, y, u, v, r, g, b, a

    void reset(int w, int h, Color bg, std::optional<Color> keyColour)
    {
        fbWidth = w;
        fbHeight = h;
        background = bg;
        key = keyColour;
        ops.clear();
        vertices.clear();
    }
    PixelRect whole() const { return { 0, 0, fbWidth, fbHeight }; }
};

// The smallest rectangle outside which `before` and `after` give the same
// pixels: steps common to both lists' starts and ends stay, the bounds of
// every other step of either list go in; of a texture step whose upload kept
// the columns the step before it drew, only the part right of them. Empty
// when the two paint the same; the whole framebuffer when the frame itself
// changed (size, background, key colour).
PixelRect changedRegion(const DisplayList& before, const DisplayList& after);

// Bounding union; an empty rectangle adds nothing.
PixelRect unite(const PixelRect& a, const PixelRect& b);
inline bool isEmpty(const PixelRect& r) { return r.width <= 0 || r.height <= 0; }

} // namespace toolkit
