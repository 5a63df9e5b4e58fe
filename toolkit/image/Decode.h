#pragma once

#include <string_view>

#include "internal/core/Result.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

// Decodes an image file held in memory, by its content (not its name): PNG,
// JPEG, GIF (first frame), BMP, TIFF, ICO and SVG. SVG renders at its own size
// unless a size is given (then it is fitted, aspect kept).
core::Result<RgbaImage> decodeImage(std::string_view bytes, int svgWidth = 0, int svgHeight = 0);

core::Result<RgbaImage> decodeStb(std::string_view bytes);
core::Result<RgbaImage> decodeTiff(std::string_view bytes);
core::Result<RgbaImage> decodeIco(std::string_view bytes);
core::Result<RgbaImage> decodeSvg(std::string_view bytes, int width = 0, int height = 0);

bool looksLikeSvg(std::string_view bytes);

// Writes a PNG (straight alpha; a premultiplied image is converted).
core::Result<> writePng(const RgbaImage& img, const std::string& path);

} // namespace toolkit
