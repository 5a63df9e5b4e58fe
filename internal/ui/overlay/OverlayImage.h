#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/ui/look/Colors.h"

namespace ui {

// A straight-alpha (not premultiplied) RGBA image, rows top to bottom.
struct RGBAImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4

    RGBAImage() = default;
    RGBAImage(int w, int h)
        : width(w)
        , height(h)
        , pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0)
    {
    }
    RGBA at(int x, int y) const
    {
        const auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return { p[0], p[1], p[2], p[3] };
    }
    // Composites `c` with coverage 0..255 over the pixel.
    void blend(int x, int y, RGBA c, std::uint8_t coverage);
};
using RGBAImagePtr = std::shared_ptr<const RGBAImage>;

// A rendered line layer and how many columns from its left equal those of
// the layer it was painted from (0 when none or not known).
struct RenderedLineLayer {
    RGBAImagePtr image;
    int keptColumns = 0;
};

// A one-channel coverage image.
struct AlphaMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    AlphaMask(int w, int h)
        : width(w)
        , height(h)
        , pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0)
    {
    }
    void blend(int x, int y, RGBA c, std::uint8_t coverage);
};

} // namespace ui
