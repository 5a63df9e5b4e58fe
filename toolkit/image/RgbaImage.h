#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/Geometry.h"

namespace toolkit {

// Decoded pixels, 4 bytes per pixel, rows top to bottom without padding.
// Images made by the decoders are straight alpha; renderers that composite
// (the text painter, the subtitle overlay) produce premultiplied ones and
// say so, so the GPU upload knows whether to premultiply.
struct RgbaImage {
    int width = 0;
    int height = 0;
    bool premultiplied = false;
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h, bool premul = false)
        : width(w)
        , height(h)
        , premultiplied(premul)
        , pixels(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4, 0)
    {
    }
    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* at(int x, int y) { return pixels.data() + (size_t(y) * width + x) * 4; }
    const uint8_t* at(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * 4; }
    Color color(int x, int y) const
    {
        auto p = at(x, y);
        return { p[0], p[1], p[2], p[3] };
    }
};

// Returns a premultiplied copy (or the image itself when it already is).
RgbaImage premultiply(const RgbaImage& img);

} // namespace toolkit
