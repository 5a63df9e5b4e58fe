#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/Result.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

class PictureSource;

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
// format's own limits (toolkit/image/PixelsHeld.h): what decodeImage checks
// before it allocates the picture at its own size, refusing with "image
// decode failed: the <format>'s pixel data …". PNG, JPEG, GIF, BMP and TIFF.
core::Result<> checkPixelsInFile(std::string_view bytes);
core::Result<> checkTiffPixelsInFile(std::string_view bytes);

core::Result<RgbaImage> decodeSvg(std::string_view bytes, int width = 0, int height = 0);

// What a file holds, told by its first bytes: the signatures of the
// bitmap formats first, then an SVG's text (a PNG whose text chunk says
// "<svg" is a PNG).
enum class PictureFormat { Png, Jpeg, Gif, Bmp, Tiff, Ico, Svg, Unknown };
PictureFormat pictureFormat(std::string_view head);
// How many first bytes pictureFormat needs.
inline constexpr std::size_t FormatHeadBytes = std::size_t(64) << 10;

// The decoders of decodeHeld (toolkit/image/Held.h), each for its format.
struct HeldPicture;
struct PixelBound;
core::Result<HeldPicture> decodePngHeld(PictureSource& source, PixelBound bound, std::stop_token stop);
core::Result<HeldPicture> decodeJpegHeld(PictureSource& source, PixelBound bound, std::stop_token stop);
core::Result<HeldPicture> decodeGifHeld(PictureSource& source, PixelBound bound, std::stop_token stop);
core::Result<HeldPicture> decodeBmpHeld(PictureSource& source, PixelBound bound, std::stop_token stop);
core::Result<HeldPicture> decodeTiffHeld(PictureSource& source, PixelBound bound, std::stop_token stop);
core::Result<HeldPicture> decodeIcoHeld(PictureSource& source, PixelBound bound, std::stop_token stop);

// An SVG's text: "<svg" within its first 512 bytes, or an XML declaration
// first and "<svg" in what is given.
bool looksLikeSvg(std::string_view bytes);
// Whether these bytes are drawn as an SVG rather than decoded.
bool drawnAsSvg(std::string_view bytes);

// Writes a PNG (straight alpha; a premultiplied image is converted).
core::Result<> writePng(const RgbaImage& img, const std::string& path);

} // namespace toolkit
