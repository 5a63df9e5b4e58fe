#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/ui/overlay/OverlayFonts.h"
#include "internal/ui/overlay/OverlayImage.h"
#include "internal/ui/overlay/OverlayTextStyle.h"
#include "toolkit/text/TextPainter.h"

namespace ui {

// One shaped glyph; positions in 1/64 pixel, y offsets upward.
struct OverlayGlyph {
    std::uint32_t id = 0;
    std::int32_t xAdvance = 0;
    std::int32_t xOffset = 0;
    std::int32_t yOffset = 0;
    std::uint32_t cluster = 0; // index of the first character of the cluster
};

// A run of one direction, one script and one face. Glyphs are in visual
// order (right-to-left runs come out of the shaper already reversed).
struct OverlayRun {
    ShapeFacePtr face;
    std::uint8_t level = 0; // bidirectional embedding level; odd is right-to-left
    int px = 0;             // pixel size the run was shaped at
    std::size_t start = 0;  // first character (code point index)
    std::size_t length = 0; // characters
    std::int32_t advance = 0; // 1/64 pixel
    std::vector<OverlayGlyph> glyphs;
};

struct OverlayShapedLine {
    std::vector<OverlayRun> runs;       // logical order
    std::vector<std::size_t> visual;    // run indexes left to right
    std::int32_t ascent = 0;            // 1/64 pixel, positive
    std::int32_t descent = 0;           // 1/64 pixel, negative below the baseline
    std::int32_t gap = 0;
    std::int32_t advance() const;
};

struct ShapedLinePx {
    OverlayShapedLine line;
    int ascent = 0; // pixels, rounded up
};

struct OverlayShapeMetrics {
    int ascent = 0;
    bool ok = false;
    int width = 0;
    int height = 0;
};

// The glyphs of a shaped line, left to right in visual order from x on the
// baseline y: where drawing the runs puts them, for any painter that draws
// glyphs (the toolkit's glyph atlas draws these directly).
std::vector<toolkit::PlacedGlyph> placeRuns(const OverlayShapedLine& line, int x, int baselineY);

} // namespace ui
