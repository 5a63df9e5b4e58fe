#pragma once

#include <vector>

#include "toolkit/text/Face.h"

namespace toolkit {

// The active font system's fallback fonts (see FontSystem::setFallbackFonts).
void SetFallbackFonts(std::vector<ResourcePtr> fonts);
std::vector<ResourcePtr> FallbackFonts();
FaceList fallbackFaces();

} // namespace toolkit
