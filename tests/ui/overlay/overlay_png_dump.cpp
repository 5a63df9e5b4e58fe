/*
 * Writes an overlay image as an opaque RGB PNG into the folder named by OVERLAY_PNG_DIR, and
 * returns without output when that variable is unset or empty.
 */
#include <cstdlib>
#include <string>

#include <stb_image_write.h>

#include "tests/ui/overlay/OverlayFixture.h"

void dumpOverlayPng(const ui::RGBAImage& img, const std::string& name)
{
    const char* dir = std::getenv("OVERLAY_PNG_DIR");
    if (!dir || !*dir)
        return;
    // Composite over grey so white text and black shadows both show.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(img.width) * img.height * 3);
    for (int i = 0; i < img.width * img.height; ++i) {
        // Straight alpha over grey level 96: alpha 0 gives 96, alpha 255 the colour.
        unsigned a = img.pixels[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = static_cast<unsigned char>((img.pixels[i * 4 + c] * a + 96 * (255 - a)) / 255);
    }
    stbi_write_png((std::string(dir) + "/" + name + ".png").c_str(), img.width, img.height, 3, rgb.data(),
        img.width * 3);
}
