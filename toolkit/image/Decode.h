#pragma once

#include <cstdint>
#include <string_view>

#include "internal/core/Result.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

// Decodes an image file held in memory, by its content (not its name): PNG,
// JPEG, GIF (first frame), BMP, TIFF, ICO and SVG; anything else is refused.
// SVG renders at its own size unless a size is given (then it is fitted,
// aspect kept). No image is decoded before its size is read and checked.
// The whole picture at its own size: decodeHeld (toolkit/image/Held.h)
// decodes it at the size it is shown.
core::Result<RgbaImage> decodeImage(std::string_view bytes, int svgWidth = 0, int svgHeight = 0);

// The most pixels any decoder hands out (a 32 MiB-pixel image is 128 MiB of
// RGBA); a header asking for more is refused before anything is allocated.
inline constexpr std::int64_t MaxImagePixels = std::int64_t(1) << 25;

// Two kinds of refusal a caller tells apart from the rest (a damaged file):
// each failure of these kinds wraps its sentinel, its text for the log.
inline const core::Error ErrImageTooLarge { "image too large" };
inline const core::Error ErrImageFormatUnknown { "not a supported image format" };

// Fails with "image decode failed: image too large (W×H pixels)" past the
// budget (ErrImageTooLarge), and for a size that is not positive.
core::Result<> checkImageSize(std::int64_t width, std::int64_t height);

// Whether a file's bytes can hold the picture its header claims, by its
// format's own limits (toolkit/image/PixelsHeld.h): what the decoders check
// before they allocate the picture, refusing with "image decode failed: the
// <format>'s pixel data …". PNG, JPEG, GIF, BMP and TIFF.
core::Result<> checkPixelsInFile(std::string_view bytes);
core::Result<> checkTiffPixelsInFile(std::string_view bytes);

// A bitmap through stb (a PNG, JPEG or GIF is refused: each has its own
// decoder below).
core::Result<RgbaImage> decodeStb(std::string_view bytes);
core::Result<RgbaImage> decodeSvg(std::string_view bytes, int width = 0, int height = 0);

// The decoders of decodeHeld (toolkit/image/Held.h), each after the checks
// of its format; `width` and `height` are the size the header gave.
struct HeldPicture;
struct PixelBound;
core::Result<HeldPicture> decodePngHeld(std::string_view bytes, PixelBound bound);
core::Result<HeldPicture> decodeJpegHeld(std::string_view bytes, int width, int height, PixelBound bound);
core::Result<HeldPicture> decodeGifHeld(std::string_view bytes, PixelBound bound);
core::Result<HeldPicture> decodeTiffHeld(std::string_view bytes, PixelBound bound);
core::Result<HeldPicture> decodeIcoHeld(std::string_view bytes, PixelBound bound);

bool looksLikeSvg(std::string_view bytes);
// Whether decodeHeld leaves these bytes to be drawn as an SVG.
bool drawnAsSvg(std::string_view bytes);

// Writes a PNG (straight alpha; a premultiplied image is converted).
core::Result<> writePng(const RgbaImage& img, const std::string& path);

} // namespace toolkit
