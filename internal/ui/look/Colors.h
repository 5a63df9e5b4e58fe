#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/Geometry.h"

namespace ui {

// An 8-bit colour, not premultiplied: the toolkit's colour, so subtitle
// colours go to widgets and canvas objects as they are.
using RGBA = toolkit::Color;

struct ParsedColor {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool ok = false;
};
// "#RRGGBB" or "#RRGGBBAA" ("#" optional): six digits give alpha 255.
ParsedColor parseHexColor(std::string_view text);
// A colour read back the way the toolkit reports colours: premultiplied
// 16-bit channels shifted down to 8 bits; no colour gives all zero.
RGBA toNRGBAColor(const std::optional<RGBA>& color);
// "#RRGGBB" in upper-case digits; alpha is dropped.
std::string colorToHex(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

} // namespace ui
