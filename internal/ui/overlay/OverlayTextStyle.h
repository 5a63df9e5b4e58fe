#pragma once

#include <string>

#include "internal/ui/overlay/AppFontTheme.h"
#include "internal/ui/look/Colors.h"

namespace ui {

// The style of one run of subtitle text, with which the streaming widget
// measures, wraps and renders it. Copied freely.
struct OverlayTextStyle {
    RGBA textColor;
    RGBA shadowColor;
    float textSize = 0;          // pixels; 0 or less means 30
    int visibleLines = 0;        // carried for the widget
    bool shadowEnabled = false;
    float shadowOffsetX = 0;
    float shadowOffsetY = 0;
    TextStyle textStyle;         // picks the theme font when no display font is set
    std::string fontPath;        // display font file; empty: the theme's font
    bool compactMetrics = false;
};

// The cache key of a style; visible lines and tab width are not part of it.
std::string overlayStyleCacheKey(const OverlayTextStyle& s);

inline float effectiveTextSize(float size)
{
    return size <= 0 ? 30.0f : size;
}

} // namespace ui
