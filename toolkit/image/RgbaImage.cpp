/*
 * Multiplies straight colour by its alpha, leaving opaque pixels untouched.
 */
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

RgbaImage premultiply(const RgbaImage& img)
{
    if (img.premultiplied)
        return img;
    RgbaImage out = img;
    out.premultiplied = true;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        unsigned a = out.pixels[i + 3];
        if (a == 255)
            continue;
        // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
        for (int c = 0; c < 3; ++c)
            out.pixels[i + c] = uint8_t((out.pixels[i + c] * a + 127) / 255);
    }
    return out;
}

} // namespace toolkit
