#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace toolkit {

// Sizes and positions of canvas objects are in toolkit units; a window's
// canvas scale turns them into pixels.
struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
    Size max(const Size& o) const { return { std::max(width, o.width), std::max(height, o.height) }; }
};

struct Position {
    float x = 0;
    float y = 0;
    friend bool operator==(const Position&, const Position&) = default;
    Position operator+(const Position& o) const { return { x + o.x, y + o.y }; }
    Position operator-(const Position& o) const { return { x - o.x, y - o.y }; }
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
    bool contains(Position p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

// An integer rectangle in screen or framebuffer pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
    PixelRect intersect(const PixelRect& o) const
    {
        int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        int x1 = std::min(x + width, o.x + o.width), y1 = std::min(y + height, o.y + o.height);
        return { x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0) };
    }
};

// Straight (not premultiplied) 8-bit RGBA.
struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color&, const Color&) = default;
    bool transparent() const { return a == 0; }
};

} // namespace toolkit
