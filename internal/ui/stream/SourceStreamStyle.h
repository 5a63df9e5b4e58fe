#pragma once

#include <string>
#include <vector>

#include "internal/ui/overlay/OverlayTextStyle.h"

namespace ui {

// How a streaming subtitle display looks. Colours are straight alpha.
struct SourceStreamStyle {
    RGBA backgroundColor { 250, 250, 252, 255 };
    RGBA borderColor { 214, 220, 230, 255 };
    RGBA committedColor { 255, 255, 255, 255 };
    RGBA liveColor { 255, 230, 140, 255 };
    RGBA placeholderColor { 140, 148, 163, 255 };
    float textSize = 22;
    float padding = 12;
    int visibleLines = 8;
    TextStyle textStyle;
    std::string fontPath;
    bool shadowEnabled = false;
    RGBA shadowColor { 0, 0, 0, 0 };
    float shadowOffsetX = 0;
    float shadowOffsetY = 0;
    bool fitSingleLine = false;
    bool compactLineMetrics = false;
    friend bool operator==(const SourceStreamStyle&, const SourceStreamStyle&) = default;
};

// One piece of a display line in one colour. A textSize of 0 keeps the
// style's size.
struct SourceStreamRun {
    std::string text;
    bool live = false;
    bool placeholder = false;
    float textSize = 0;
    friend bool operator==(const SourceStreamRun&, const SourceStreamRun&) = default;
};

struct SourceStreamLine {
    std::vector<SourceStreamRun> runs;
    friend bool operator==(const SourceStreamLine&, const SourceStreamLine&) = default;
};

// The style with out-of-range values raised: size 22 for none, no negative
// padding, at least one line.
SourceStreamStyle clampSourceStreamStyle(SourceStreamStyle style);

// The key that tells when wrapped lines and painted line images are stale.
std::string sourceStreamStyleKey(const SourceStreamStyle& style);

// The overlay style of a run painted in `color` at `runTextSize` (0: the
// style's size).
OverlayTextStyle overlayStyleForRun(const SourceStreamStyle& style, RGBA color, float runTextSize);
// The style a run is measured and wrapped with.
OverlayTextStyle measuringStyleForRun(const SourceStreamStyle& style, const SourceStreamRun& run);

// Width available to the text: the widget width less both paddings, at least 1.
float sourceStreamInnerWidth(const SourceStreamStyle& style, float widgetWidth);
// Where lines break: the inner width less a margin that keeps the last glyph
// inside, at least 1.
float sourceStreamWrapWidth(const SourceStreamStyle& style, float innerWidth);

// The joined texts of a line's runs.
std::string sourceStreamLineText(const SourceStreamLine& line);
// The line with the trailing white space of every run removed, so a
// committed run and the live run after it meet without a gap.
SourceStreamLine trimSourceStreamLineRight(const SourceStreamLine& line);

} // namespace ui
