#pragma once

#include <cstdint>
#include <string_view>

#include "internal/core/Result.h"

// What a picture file's bytes can hold, by each format's own limits.
// decodeImage allocates the whole picture its header claims before the
// pixels are read; these checks refuse a file too small to hold that picture
// before anything is allocated. Each bound is a sound upper limit of what
// the format can decode from so many bytes: an honest file always passes.
namespace toolkit::held {

// Deflate decodes at most 258 bytes from a match coded in two bits (a one-bit
// length code and a one-bit distance code): 1,032 bytes from each byte.
inline constexpr std::uint64_t DeflateMostPerByte = 1032;

// The most bytes an LZW stream of `bytes` bytes decodes to, its first codes
// `codeBits` wide (9 in TIFF, the minimum code size plus one in GIF) and
// widening by a bit as the dictionary grows, up to 12 bits. Each code names
// a dictionary entry; the entries grow by one per code from single bytes,
// so the i-th code after a clear yields at most i bytes, and none yields
// more than the 4,096 a 12-bit code can reach.
std::uint64_t lzwMostOutput(std::uint64_t bytes, int codeBits);
// The fewest bytes whose most output reaches `output`.
std::uint64_t lzwLeastInput(std::uint64_t output, int codeBits);

// The same checks for the formats stb reads, chosen by signature: a bitmap's
// rows must lie in the file; a JPEG's scans must hold some bits for every
// block they cover, and every component must have a scan; a GIF's first frame
// must read, lie on its screen, be within what its LZW data can yield and
// cover most of its screen (a policy, not a bound); a
// PNG's image data must inflate to at least its pixels. Run once the header
// was read and the size checked; a file whose structure does not read passes,
// for the decoder refuses it before it decodes what was not checked (but a
// GIF's first frame: a decoder may set up its whole screen before reading it).
core::Result<> checkStbPixelsInFile(std::string_view bytes);

core::Result<> checkBmpPixelsInFile(std::string_view bytes);
// The GIF's policy on its screen: a first frame that leaves more than three
// quarters of a screen of over a mebipixel empty is refused.
core::Result<> refuseMostlyEmptyGif(std::uint64_t screenW, std::uint64_t screenH, std::uint64_t frameW, std::uint64_t frameH);
core::Result<> checkJpegPixelsInFile(std::string_view bytes);
core::Result<> checkGifPixelsInFile(std::string_view bytes);
core::Result<> checkPngPixelsInFile(std::string_view bytes);

} // namespace toolkit::held
