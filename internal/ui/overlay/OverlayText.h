#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/overlay/OverlayImage.h"
#include "internal/ui/overlay/OverlayTextStyle.h"

namespace ui {

// The text engine of the subtitle windows: measuring, wrapping, line metrics
// from the real ink of the font, and one rendered layer (text or shadow) of a
// line. Safe from any thread; every result is cached process-wide.

struct OverlaySize {
    float width = 0;
    float height = 0;
    friend bool operator==(const OverlaySize&, const OverlaySize&) = default;
};

OverlaySize overlayMeasureText(std::string_view text, const OverlayTextStyle& style);
std::vector<std::string> wrapOverlayText(std::string_view text, float maxWidth, const OverlayTextStyle& style);
float overlayTextLineHeight(const OverlayTextStyle& style);
float overlayTextTopInsetFor(const OverlayTextStyle& style);
RGBAImagePtr renderOverlayTextLine(std::string_view text, bool shadow, float width, float height,
    const OverlayTextStyle& style);

bool languageUsesCompactLineMetrics(std::string_view language);
std::vector<std::string> overlayTextClusters(std::string_view text);
std::vector<std::string> splitWords(std::string_view text);

struct ScriptSegment {
    std::string text;
    bool latin = false;
    friend bool operator==(const ScriptSegment&, const ScriptSegment&) = default;
};
std::vector<ScriptSegment> splitScriptSegments(std::string_view text);
bool isLatinOrCyrillicText(std::string_view text);
float overlayWrapSafetyMargin(std::string_view text, float textSize);

struct OverlayInkExtentsValue {
    int top = 0;
    int bottom = 0;
    int ascent = 0;
    bool ok = false;
    friend bool operator==(const OverlayInkExtentsValue&, const OverlayInkExtentsValue&) = default;
};
OverlayInkExtentsValue overlayInkExtents(const OverlayTextStyle& style);
OverlayInkExtentsValue measureOverlayInkExtents(const OverlayTextStyle& style);

// The toolkit's own text measurement, used when no font can be shaped. The
// toolkit installs it; until then a size-based estimate stands in.
using OverlayToolkitMeasure = std::function<OverlaySize(std::string_view text, float size, const TextStyle& style)>;
void setOverlayToolkitMeasure(OverlayToolkitMeasure measure);

// Empties every text cache (the theme's fonts changed).
void clearOverlayTextCaches();

struct OverlayCacheSizes {
    std::size_t lines = 0, wraps = 0, heights = 0, measures = 0, inks = 0;
};
OverlayCacheSizes overlayCacheSizes();

} // namespace ui
