#pragma once

#include <vector>

#include "toolkit/text/Face.h"

namespace toolkit {

// The process-wide list of fallback fonts, consulted (after the style's own
// fonts) for characters those lack. Set once at start-up by the interface
// font set-up; face lists built later use it.
void SetFallbackFonts(std::vector<ResourcePtr> fonts);
std::vector<ResourcePtr> FallbackFonts();
// One face per parsable fallback font, in list order, each parsed once.
FaceList fallbackFaces();

} // namespace toolkit
