#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/RgbaImage.h"

namespace platform {
class ProcessLauncher;
}
namespace toolkit {
class PictureSource;
}

namespace ui {

using ImagePtr = std::shared_ptr<const toolkit::RgbaImage>;

// The background window's picture as it holds it: never larger than a
// screen (toolkit/image/Held.h). Stretched, the whole picture shrunk to the
// screen; tiled, its corner at its own pixels (the same image when the
// picture fits the screen).
struct BackgroundPicture {
    int width = 0, height = 0;
    ImagePtr whole;
    ImagePtr corner;
    // The image a mode shows: "平铺" the corner, any other the whole.
    const ImagePtr& forMode(std::string_view mode) const;
};
using PicturePtr = std::shared_ptr<const BackgroundPicture>;

// The longest an SVG may take to draw; past it the helper is ended and the
// picture refused.
inline constexpr std::chrono::seconds SvgDrawBudget { 3 };

// How a background picture is read. Any thread.
struct PictureReading {
    // The drawing helper (toolkit/image/PictureWire.h): the program's file
    // beside it, in tests the built one.
    std::filesystem::path drawer;
    // Null: the platform's.
    platform::ProcessLauncher* launcher = nullptr;
    // The clock the drawing budget runs on (required to draw an SVG).
    core::Clock* clock = nullptr;
    core::Duration budget = SvgDrawBudget;
};

// Kinds of failure of a picture's reading, for the words the operator
// reads (pictureFailureWords); each failure of a kind wraps its sentinel.
// An SVG that took longer than its budget to draw.
inline const core::Error ErrSvgDrawTooSlow { "image decode failed: the SVG takes too long to draw" };
// An SVG refused by its counts (too many elements, uses, filter steps) or
// because it does not read, before it is drawn.
inline const core::Error ErrSvgRefused { "image decode failed: the SVG is refused" };
// The drawing helper did not start, stopped without an answer, or gave one
// that does not read.
inline const core::Error ErrDrawerFailed { "image decode failed: the drawing helper failed" };

// Why the picture at `path` was not read, in the operator's words, for the
// status line: the file named, what to do (the error's text goes to the log).
std::string pictureFailureWords(const core::Error& failure, const std::string& path);

// The drawing helper beside the running program.
std::filesystem::path drawerBesideProgram();

// Reads the picture at `path` (a regular file no larger than such a picture
// needs, never a FIFO or a device) and decodes it to what `bound` shows of
// it, a part of the file at a time (toolkit/image/Held.h); an SVG is drawn
// by the helper under the budget. Cancelled through `stop`, which the
// decode heeds between rows (the helper is ended). Every failure reads
// "image decode failed: …" or says why the file was not read. An empty path
// is no picture, no error (null).
core::Result<PicturePtr> readBackgroundPicture(const std::string& path, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop = {});

// Draws an SVG in the helper: its answer, or why there is none (its
// refusal, the budget passed, cancelled, the helper missing or stopped).
// A document larger than the helper reads is refused unread; the count and
// the helper get it a part at a time. The helper's answer is read while the
// budget runs on the clock: when it is spent, or at the stop, the helper's
// process group is ended and every read and write of its pipes with it.
// However it ends, the helper is reaped before this returns.
core::Result<toolkit::HeldPicture> drawSvgInHelper(toolkit::PictureSource& svg, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop = {});
core::Result<toolkit::HeldPicture> drawSvgInHelper(std::string_view svg, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop = {});

} // namespace ui
