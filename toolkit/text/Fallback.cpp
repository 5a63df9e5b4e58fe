/*
 * Forwards the fallback font calls to the active font system, which holds the list and its parsed
 * faces.
 */
#include "toolkit/text/Fallback.h"

#include "toolkit/text/FontSystem.h"

namespace toolkit {

void SetFallbackFonts(std::vector<ResourcePtr> fonts) { activeFonts().setFallbackFonts(std::move(fonts)); }

std::vector<ResourcePtr> FallbackFonts() { return activeFonts().fallbackFonts(); }

FaceList fallbackFaces() { return activeFonts().fallbackFaces(); }

} // namespace toolkit
