#include "internal/ui/windows/BackgroundPicture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/platform/ChildProcess.h"
#include "internal/ui/windows/WindowRoots.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/PictureWire.h"
#include "toolkit/image/Svg.h"

namespace ui {

std::string pictureFailureWords(const core::Error& failure, const std::string& path)
{
    const std::string name = "「" + std::filesystem::path(path).filename().string() + "」";
    const std::string lead = "状态：读取背景图失败：";
    if (const auto* n = failure.detail<core::NotReadable>()) {
        if (n->why == core::NotReadable::Why::TooLarge)
            return lead + "图片文件 " + name + " 太大，请换一张小一些的图片";
        return lead + name + " 不是普通的图片文件，请重新选择背景图";
    }
    if (failure.is(core::ErrNotExist))
        return lead + "找不到图片文件 " + name + "，请重新选择背景图";
    if (const auto* e = failure.detail<core::SysErrno>(); e && (e->code == EACCES || e->code == EPERM))
        return lead + "没有读取 " + name + " 的权限，请换一张图片或改一下文件的权限";
    if (const auto* e = failure.detail<core::SysErrno>(); e && e->code == ELOOP)
        return lead + name + " 是一个绕成圈的链接，请重新选择背景图";
    if (failure.is(toolkit::ErrImageTooLarge))
        return lead + name + " 的尺寸太大，请换一张尺寸小一些的图片";
    if (failure.is(toolkit::ErrImageFormatUnknown))
        return lead + name + " 不是能用的图片格式，请换一张 PNG、JPEG、GIF、BMP、TIFF、ICO 或 SVG 图片";
    if (failure.is(ErrSvgDrawTooSlow))
        return lead + name + " 这张 SVG 太复杂，" + core::formatDuration(SvgDrawBudget)
            + " 内画不完，请换一张图片或先把它转成 PNG";
    if (failure.is(ErrSvgRefused))
        return lead + name + " 这张 SVG 太复杂或读不出来，请换一张图片或先把它转成 PNG";
    if (failure.is(ErrDrawerFailed))
        return lead + "画 SVG 的辅助程序没有正常工作，请重新安装软件，或先把 " + name + " 转成 PNG 再选";
    if (failure.detail<core::SysErrno>())
        return lead + "读不了图片文件 " + name + "，请换一张图片";
    return lead + name + " 已损坏或不完整，请换一张图片";
}

const ImagePtr& BackgroundPicture::forMode(std::string_view mode) const
{
    return mode == "平铺" && corner ? corner : whole;
}

std::filesystem::path drawerBesideProgram()
{
    auto dir = core::programDir();
    return (dir ? *dir : std::filesystem::path()) / std::string(toolkit::wire::DrawerProgram);
}

namespace {

// Why the helper was ended, set once by the first to end it.
struct Ending {
    std::atomic<int> why { 0 };
    static constexpr int Budget = 1, Cancelled = 2;
};

std::unexpected<core::Error> overBudget(core::Duration budget)
{
    return core::fail(core::Error(
        core::sprintf("image decode failed: the SVG takes longer than %s to draw", core::formatDuration(budget)),
        ErrSvgDrawTooSlow));
}

std::unexpected<core::Error> drawerFailed(const std::string& why)
{
    return core::fail(core::Error("image decode failed: the drawing helper " + why, ErrDrawerFailed));
}

} // namespace

core::Result<toolkit::HeldPicture> drawSvgInHelper(std::string_view svg, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop)
{
    if (!reading.clock)
        return core::fail("image decode failed: no clock to time the drawing");
    if (stop.stop_requested())
        return core::fail("image decode failed: cancelled");
    // The counts need no helper: a document over them is refused here, for
    // what it is, however slowly a loaded machine starts the helper (which
    // counts again before it draws). The count spends the same budget and
    // heeds the same stop as the drawing.
    const core::TimePoint deadline = reading.clock->now() + reading.budget;
    if (auto counted = toolkit::checkSvgCost(svg, [&] { return !stop.stop_requested() && reading.clock->now() < deadline; });
        !counted) {
        if (stop.stop_requested())
            return core::fail("image decode failed: cancelled");
        if (reading.clock->now() >= deadline)
            return overBudget(reading.budget);
        return core::fail(core::Error(counted.error().message(), ErrSvgRefused));
    }
    platform::ProcessLauncher& launcher = reading.launcher ? *reading.launcher : platform::defaultLauncher();
    platform::SpawnOptions o;
    o.program = reading.drawer;
    o.args = { std::to_string(bound.width), std::to_string(bound.height) };
    o.pipeStderr = false;
    auto spawned = launcher.spawn(o);
    if (!spawned)
        return drawerFailed("did not start: " + spawned.error().message());
    std::shared_ptr<platform::ChildProcess> child = std::move(*spawned);
    auto ending = std::make_shared<Ending>();
    auto end = [child, ending](int why) {
        int none = 0;
        ending->why.compare_exchange_strong(none, why);
        child->kill();
    };
    core::Timer budget = reading.clock->after(deadline - reading.clock->now(), [end] { end(Ending::Budget); });
    std::stop_callback onStop(stop, [end] { end(Ending::Cancelled); });
    // The helper reads all of its input before it answers.
    (void)child->writeStdin(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
    child->closeStdin();
    bool refused = false;
    auto answer = toolkit::wire::readAnswer([&child](std::span<std::uint8_t> b) { return child->readStdout(b); }, bound, &refused);
    // An answer that does not read ends the helper; a refusal is its last word.
    const bool endedForTheAnswer = !answer && !refused;
    if (endedForTheAnswer)
        child->kill();
    auto status = child->wait();
    budget.cancel();
    switch (ending->why.load()) {
    case Ending::Budget:
        return overBudget(reading.budget);
    case Ending::Cancelled:
        return core::fail("image decode failed: cancelled");
    default:
        break;
    }
    // A whole answer stands however the helper ended after it.
    if (answer || refused)
        return answer;
    // The kill that ended it for an answer that does not read is ours, not
    // the reason: the answer's fault is.
    if (status && !status->success() && !(endedForTheAnswer && status->signal == SIGKILL))
        return drawerFailed("stopped (" + status->describe() + ")");
    return core::fail(core::Error(answer.error().message(), ErrDrawerFailed));
}

core::Result<PicturePtr> readBackgroundPicture(const std::string& path, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop)
{
    std::string p(core::trimSpace(path));
    if (p.empty())
        return PicturePtr {};
    // A picture the decoders take never needs more bytes than its largest
    // uncompressed form, so a larger file, a FIFO or a device is refused
    // before it is read (or waited on).
    auto bytes = core::readRegularFile(p, MaxBackgroundImageFileBytes, true, nullptr, stop);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto held = toolkit::drawnAsSvg(*bytes) ? drawSvgInHelper(*bytes, bound, reading, stop)
        : toolkit::decodeHeld(*bytes, bound);
    if (!held)
        return std::unexpected(held.error());
    if (held->whole.empty())
        return core::fail("image decode failed: empty image");
    auto picture = std::make_shared<BackgroundPicture>();
    picture->width = held->width;
    picture->height = held->height;
    picture->whole = std::make_shared<const toolkit::RgbaImage>(std::move(held->whole));
    picture->corner = held->corner.empty() ? picture->whole : std::make_shared<const toolkit::RgbaImage>(std::move(held->corner));
    return PicturePtr(std::move(picture));
}

} // namespace ui
