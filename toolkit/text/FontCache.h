#pragma once

#include <string_view>

#include "toolkit/text/FontSystem.h"

namespace toolkit {

// The active font system's per-style face lists and measured text sizes
// (see FontSystem), for code that has no font system at hand.
FaceList faceListForStyle(const TextStyle& style);
TextSize renderedTextSize(std::string_view text, float size, const TextStyle& style);
ShapedTextPtr shapedTextFor(std::string_view text, float size, const TextStyle& style);
void clearFontCache();
uint64_t fontCacheGeneration();

} // namespace toolkit
