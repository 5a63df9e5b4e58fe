/*
 * Forwards style, shaping and size queries to the calling thread's active font system; no state is
 * kept here.
 */
#include "toolkit/text/FontCache.h"

namespace toolkit {

FaceList faceListForStyle(const TextStyle& style) { return activeFonts().faceListForStyle(style); }

ShapedTextPtr shapedTextFor(std::string_view text, float size, const TextStyle& style)
{
    return activeFonts().shapedTextFor(text, size, style);
}

TextSize renderedTextSize(std::string_view text, float size, const TextStyle& style)
{
    return activeFonts().renderedTextSize(text, size, style);
}

// Drops face lists and shaped texts and raises the generation; parsed fonts and glyph bitmaps
// stay.
void clearFontCache() { activeFonts().clearStyles(); }

uint64_t fontCacheGeneration() { return activeFonts().generation(); }

} // namespace toolkit
