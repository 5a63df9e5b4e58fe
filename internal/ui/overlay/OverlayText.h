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

// Text rules of the subtitle windows that need no font; the engine
// (OverlayTextEngine) measures, wraps and renders.

struct OverlaySize {
    float width = 0;
    float height = 0;
    friend bool operator==(const OverlaySize&, const OverlaySize&) = default;
};

bool languageUsesCompactLineMetrics(std::string_view language);
std::vector<std::string> overlayTextClusters(std::string_view text);
std::vector<std::string> splitWords(std::string_view text);
// The pieces of `text` between its line-break opportunities, in order (they
// join back to the text): after the spaces, around each ideograph, and inside
// Thai, Lao, Khmer and Myanmar runs at word ends found by ICU's dictionaries,
// scripts that write no spaces between words. The whole text when ICU cannot
// segment it.
std::vector<std::string_view> lineBreakPieces(std::string_view text);
// Whether the line-break rules find word ends around `r` by dictionary (the
// letters and marks of Thai, Lao, Khmer and Myanmar): where such a word ends
// depends on the text after it.
bool breaksByDictionary(char32_t r);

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

// The toolkit's own text measurement, used when no font can be shaped.
using OverlayToolkitMeasure = std::function<OverlaySize(std::string_view text, float size, const TextStyle& style)>;

struct OverlayCacheSizes {
    std::size_t lines = 0, wraps = 0, heights = 0, measures = 0, inks = 0;
};

} // namespace ui
