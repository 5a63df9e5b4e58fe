#pragma once

#include "toolkit/image/RgbaImage.h"
#include "toolkit/text/Face.h"

namespace toolkit {

// Draws one glyph of `font` at pixel size `px` with its origin at (x, y) of
// the premultiplied image, blending "over" what is there. Outline glyphs are
// tinted with `color`; colour bitmap glyphs (emoji) keep their own colours,
// scaled from the nearest strike. Bitmaps are cached per font, glyph and size.
void blitGlyph(RgbaImage& dst, ParsedFont& font, unsigned glyph, int px, int x, int y, Color color);

} // namespace toolkit
