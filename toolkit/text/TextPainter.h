#pragma once

#include <functional>
#include <string_view>
#include <span>
#include <vector>

#include "toolkit/Geometry.h"
#include "toolkit/image/RgbaImage.h"
#include "toolkit/text/Face.h"
#include "toolkit/text/TextStyle.h"

namespace toolkit {

// One shaped glyph; advance and offsets in 26.6 units of the unscaled size.
struct ShapedGlyph {
    unsigned id = 0;
    int xAdvance = 0;
    int xOffset = 0;
    int yOffset = 0;
};

// A piece of a run handed to the walker's callback: glyphs of one face, in
// visual order, that the rasteriser draws in one call.
struct ShapedRun {
    const Face* face = nullptr;
    std::vector<ShapedGlyph> glyphs;
    bool missingGlyph() const { return glyphs.size() == 1 && glyphs[0].id == 0; }
};

// Results of a walk: width (the final pen position), line height and
// baseline, in pixels at the walk's scale (units at scale 1).
struct TextMetrics {
    float width = 0;
    float height = 0;
    float baseline = 0;
};

using RunCallback = std::function<void(const ShapedRun& run, float x)>;

// A text shaped once, ready to be laid out at any pixel scale without
// shaping again: the sub-runs and tab stops in visual order, the faces they
// came from (kept alive), and the metrics at scale 1.
struct ShapedText {
    struct Piece {
        bool tab = false; // a tab: the pen moves to the next stop
        ShapedRun run;
        int advance = 0; // 26.6, the sum of the run's advances
    };
    FaceList faces;
    std::vector<Piece> pieces;
    TextMetrics metrics; // at scale 1
    int tabWidth = 0;
    size_t glyphCount = 0;
};
using ShapedTextPtr = std::shared_ptr<const ShapedText>;

// Shapes a text once (CRs dropped, runs in visual order, tabs kept as
// stops); an empty face list gives empty metrics.
ShapedTextPtr shapeText(const FaceList& faces, std::string_view text, float size, const TextStyle& style);

// Hands the shaped sub-runs to `emit` with their pen positions at `scale`,
// exactly as walking the text at that scale would; returns the final pen.
float replayText(const ShapedText& shaped, float scale, const RunCallback& emit);

// One glyph placed on a line in whole pixels: its origin (x, baseline y)
// relative to the line's top-left corner, at pixel size `px`.
struct PlacedGlyph {
    ParsedFont* font = nullptr;
    unsigned id = 0;
    int px = 0;
    int x = 0;
    int y = 0;
};

// The glyphs of a shaped text at a pixel scale, where drawString would put
// them (baseline at the ceiling of the primary face's ascent, the U+FFFD of
// the primary face for a glyph no face has).
std::vector<PlacedGlyph> placeGlyphs(const ShapedText& shaped, float size, float scale);
// Rasterises ahead, on several threads, the glyphs of a line the active font
// system has not seen (see FontSystem::prepareGlyphs).
void prepareGlyphs(std::span<const PlacedGlyph> glyphs);

// Walks a text the way both measuring and drawing do: CRs dropped, runs in
// visual order by face and direction, tabs to the next stop, each run shaped
// and handed to `emit` with its pen position.
TextMetrics walkText(const FaceList& faces, std::string_view text, float size, const TextStyle& style, float scale,
    const RunCallback& emit);

// Width, line height and baseline of a text at scale 1.
TextMetrics measureText(const FaceList& faces, std::string_view text, float size, const TextStyle& style);

// Draws the text into a premultiplied image: baseline at the ceiling of the
// primary face's ascent at the pixel size, first glyph at x = 0. A glyph no
// face has is drawn as U+FFFD of the primary face.
void drawString(RgbaImage& dst, std::string_view text, Color color, const FaceList& faces, float size, float scale,
    const TextStyle& style);

// Draws the text into a new image: as wide as the text and as tall as its
// line, plus `margin` pixels above and below for glyphs that reach past the
// primary face's line (tall scripts from fallback faces). The line's top is
// at y = margin.
RgbaImage renderString(std::string_view text, Color color, const FaceList& faces, float size, float scale,
    const TextStyle& style, int* margin = nullptr);

// Number of glyph rasterisations so far (each glyph bitmap is made once per
// face, glyph and pixel size). Benchmarks and tests read it.
uint64_t glyphRasterCount();

} // namespace toolkit
