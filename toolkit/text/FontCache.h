#pragma once

#include <string_view>

#include "toolkit/Geometry.h"
#include "toolkit/text/Face.h"
#include "toolkit/text/TextPainter.h"
#include "toolkit/text/TextStyle.h"

namespace toolkit {

// The toolkit's font cache: per-style face lists and measured text sizes,
// built from the current theme. Cleared when the theme or settings change.

// The style's face list: the theme's font (or the built-in one when the
// theme's cannot be parsed), the built-in font, the fallback faces, the
// built-in colour emoji font. The first entry is the primary face.
FaceList faceListForStyle(const TextStyle& style);

struct TextSize {
    Size size;
    float baseline = 0;
};
// Measured size of a text (cached per text, size and style).
TextSize renderedTextSize(std::string_view text, float size, const TextStyle& style);

// The text shaped with the style's face list, cached with the measured size,
// so measuring and drawing a line shape it once.
ShapedTextPtr shapedTextFor(std::string_view text, float size, const TextStyle& style);

void clearFontCache();
// Incremented by every clearFontCache, so texture caches keyed on text can
// tell that the same text now draws differently.
uint64_t fontCacheGeneration();

} // namespace toolkit
