#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "internal/core/Result.h"
#include "toolkit/image/Held.h"

// How the drawing helper hands a held picture, or why it refused one, to the
// program over its standard output. The helper draws an SVG under a time
// budget the program keeps: a renderer that cannot be stopped runs in a
// process that can be.
namespace toolkit::wire {

// The helper's file name beside the program. Its arguments are the bound's
// width and height; the SVG comes on its standard input.
inline constexpr std::string_view DrawerProgram = "沐澜声AI同传翻译_图片绘制";
// The most SVG bytes it reads.
inline constexpr std::size_t MostSvgBytes = std::size_t(64) << 20;

// Writes the answer through `write` (all of the bytes or false).
bool writeAnswer(const core::Result<HeldPicture>& answer, const std::function<bool(const void*, std::size_t)>& write);

// Reads an answer through `read` (0 at the end of the stream): a picture no
// larger than `bound`, or the helper's refusal as the error (then `refused`
// is set; otherwise the answer did not read).
using ReadFn = std::function<core::Result<std::size_t>(std::span<std::uint8_t>)>;
core::Result<HeldPicture> readAnswer(const ReadFn& read, PixelBound bound, bool* refused = nullptr);

} // namespace toolkit::wire
