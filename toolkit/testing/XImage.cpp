/*
 * Copies pixels of an X drawable into an RGBA image: XGetImage fetches the area, then each pixel
 * is split into channels by the image's own colour masks.
 */
#include "toolkit/testing/XImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>

namespace toolkit::test {

namespace {

// A channel of a pixel value by its visual's mask, scaled to 8 bits.
std::uint8_t scaledChannel(unsigned long pixel, unsigned long mask)
{
    // Without this, a zero mask would lead to a division by zero below.
    if (mask == 0)
        return 0;
    // For a green mask of 0x07E0 the shift is 5 and the maximum 63, so a value of 63 becomes 255
    // and 31 becomes 125.
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

core::Result<RgbaImage> readXImage(void* display, unsigned long drawable, PixelRect area)
{
    auto* d = static_cast<Display*>(display);
    // One side of zero or less is enough to select the whole drawable.
    if (area.width <= 0 || area.height <= 0) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        if (!XGetGeometry(d, drawable, &root, &x, &y, &w, &h, &border, &depth))
            return core::fail("XGetGeometry failed");
        // The origin is (0, 0), not the x and y just read: those place a window within its parent,
        // while XGetImage counts from the drawable's own corner.
        area = { 0, 0, int(w), int(h) };
    }
    XImage* img = XGetImage(d, drawable, area.x, area.y, unsigned(area.width), unsigned(area.height), AllPlanes, ZPixmap);
    if (!img)
        return core::fail("XGetImage failed");
    RgbaImage out(area.width, area.height);
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            auto* px = out.at(x, y);
            px[0] = scaledChannel(p, img->red_mask);
            px[1] = scaledChannel(p, img->green_mask);
            px[2] = scaledChannel(p, img->blue_mask);
            px[3] = 255;
        }
    }
    XDestroyImage(img);
    return out;
}

} // namespace toolkit::test
