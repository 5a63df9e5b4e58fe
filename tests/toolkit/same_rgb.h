#pragma once

#include <cstdlib>

#include "toolkit/Geometry.h"

namespace gui {

// Two colours alike in red, green and blue within `tol`; alpha aside, as a
// captured window's pixels carry none.
inline bool sameRgb(toolkit::Color a, toolkit::Color b, int tol = 0)
{
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

} // namespace gui
