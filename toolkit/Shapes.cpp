/*
 * Passes rectangles and lines to the painter, which does the actual drawing.
 */
#include "toolkit/Shapes.h"

#include "toolkit/gl/Painter.h"

namespace toolkit {

void Rectangle::draw(Painter& p, Position origin) { p.drawRectangle(*this, origin); }

void Line::draw(Painter& p, Position origin) { p.drawLine(*this, origin); }

} // namespace toolkit
