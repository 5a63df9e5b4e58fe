#pragma once

// The hostile SVG documents the background picture's tests and bench use:
// what a document can ask of a renderer in a few bytes.
#include <string>

namespace hostile_svg {

inline std::string svgOf(int w, int h, const std::string& body, const std::string& defs = "")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + std::to_string(w)
        + "\" height=\"" + std::to_string(h) + "\">" + (defs.empty() ? "" : "<defs>" + defs + "</defs>") + body + "</svg>";
}

// Ten levels of ten uses each: 10^9 rectangles drawn from 100 elements.
inline std::string useFanOut(int side = 1000)
{
    std::string defs = "<rect id=\"l0\" width=\"10\" height=\"10\"/>";
    for (int level = 1; level < 10; ++level) {
        defs += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i)
            defs += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
        defs += "</g>";
    }
    return svgOf(side, side, "<use xlink:href=\"#l9\"/>", defs);
}

// `count` rectangles `size` pixels wide on a `side`² document.
inline std::string rectangles(int count, int size, int side = 5792)
{
    std::string body;
    body.reserve(std::size_t(count) * 64);
    for (int i = 0; i < count; ++i)
        body += "<rect x=\"" + std::to_string(i % side) + "\" y=\"" + std::to_string(i * 7 % side) + "\" width=\""
            + std::to_string(size) + "\" height=\"" + std::to_string(size) + "\" fill=\"#" + std::to_string(100 + i % 800) + "\"/>";
    return svgOf(side, side, body);
}

// The whole document under one filter.
inline std::string filtered(int side, const std::string& filter)
{
    return svgOf(side, side, "<rect width=\"100%\" height=\"100%\" fill=\"red\" filter=\"url(#f)\"/>",
        "<filter id=\"f\">" + filter + "</filter>");
}

inline std::string blur(int side) { return filtered(side, "<feGaussianBlur stdDeviation=\"500\"/>"); }
inline std::string turbulence(int side) { return filtered(side, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"10\"/>"); }

} // namespace hostile_svg
