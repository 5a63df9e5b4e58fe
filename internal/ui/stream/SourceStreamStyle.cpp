/*
 * Turns one display style into the values that wrapping, caching and painting work with: a
 * staleness key, overlay styles for single runs and the widths text may fill. Widths chain from
 * the widget through sourceStreamInnerWidth to sourceStreamWrapWidth, and nothing here keeps state
 * between calls.
 */
#include "internal/ui/stream/SourceStreamStyle.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

SourceStreamStyle clampSourceStreamStyle(SourceStreamStyle style)
{
    if (style.textSize <= 0)
        style.textSize = 22;
    if (style.padding < 0)
        style.padding = 0;
    if (style.visibleLines < 1)
        style.visibleLines = 1;
    return style;
}

std::string sourceStreamStyleKey(const SourceStreamStyle& s)
{
    auto c = [](RGBA v) { return core::sprintf("%d|%d|%d|%d", int(v.r), int(v.g), int(v.b), int(v.a)); };
    return core::sprintf("%s|%s|%s|%.2f|%t|%t|%s|%t", c(s.committedColor), c(s.liveColor), c(s.shadowColor),
        s.textSize, s.shadowEnabled, s.fitSingleLine, s.fontPath, s.compactLineMetrics);
}

OverlayTextStyle overlayStyleForRun(const SourceStreamStyle& s, RGBA color, float runTextSize)
{
    OverlayTextStyle o;
    o.textColor = color;
    // With the shadow off, its colour and offsets keep the overlay defaults, so leftover shadow
    // values in the style do not reach the result.
    if (s.shadowEnabled) {
        o.shadowColor = s.shadowColor;
        o.shadowOffsetX = s.shadowOffsetX;
        o.shadowOffsetY = s.shadowOffsetY;
    }
    o.shadowEnabled = s.shadowEnabled;
    o.textSize = runTextSize > 0 ? runTextSize : s.textSize;
    o.visibleLines = s.visibleLines;
    o.textStyle = s.textStyle;
    o.fontPath = s.fontPath;
    o.compactMetrics = s.compactLineMetrics;
    return o;
}

OverlayTextStyle measuringStyleForRun(const SourceStreamStyle& s, const SourceStreamRun& run)
{
    return overlayStyleForRun(s, run.live ? s.liveColor : s.committedColor, run.textSize);
}

float sourceStreamInnerWidth(const SourceStreamStyle& s, float widgetWidth)
{
    return std::max(1.0f, widgetWidth - 2 * s.padding);
}

float sourceStreamWrapWidth(const SourceStreamStyle& s, float innerWidth)
{
    // Size 22 gives a margin of 13.2, so an inner width of 276 wraps at 262.8; sizes below about
    // 6.7 get the minimum of 4.
    float margin = std::max(4.0f, 0.6f * s.textSize);
    return std::max(1.0f, std::max(1.0f, innerWidth) - margin);
}

std::string sourceStreamLineText(const SourceStreamLine& line)
{
    std::string out;
    for (auto& r : line.runs)
        out += r.text;
    return out;
}

SourceStreamLine trimSourceStreamLineRight(const SourceStreamLine& line)
{
    SourceStreamLine out;
    out.runs.reserve(line.runs.size());
    // Each run is a copy, so the caller's line stays untouched; a run of white space alone stays
    // as an empty run.
    for (auto r : line.runs) {
        r.text = std::string(core::trimRightFunc(r.text, core::isSpace));
        out.runs.push_back(std::move(r));
    }
    return out;
}

} // namespace ui
