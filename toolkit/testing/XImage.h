#pragma once

#include "internal/core/Result.h"
#include "toolkit/Geometry.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit::test {

// The pixels of an area of an X drawable as the X server holds them
// (XGetImage), alpha 255: a window's own pixels, or the screen as the root
// window shows it. `display` is an Xlib Display*; an empty area reads the
// whole drawable. Unlike a GL read-back it paints nothing, so it shows what
// the program really presented.
core::Result<RgbaImage> readXImage(void* display, unsigned long drawable, PixelRect area = {});

} // namespace toolkit::test
