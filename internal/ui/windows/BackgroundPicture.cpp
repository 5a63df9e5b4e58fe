#include "internal/ui/windows/BackgroundPicture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/platform/ChildProcess.h"
#include "internal/ui/windows/WindowRoots.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/PictureWire.h"
#include "toolkit/image/Source.h"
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

// How much of the document is handed to the helper at a time.
constexpr std::uint64_t SvgPartBytes = std::uint64_t(1) << 20;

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

core::Result<toolkit::HeldPicture> drawSvgInHelper(toolkit::PictureSource& svg, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop)
{
    if (!reading.clock)
        return core::fail("image decode failed: no clock to time the drawing");
    if (stop.stop_requested())
        return core::fail("image decode failed: cancelled");
    // The helper reads no more; a larger document is refused unread.
    if (svg.size() > toolkit::wire::MostSvgBytes)
        return core::fail(core::Error::withDetail(
            core::sprintf("image decode failed: the SVG is larger than %d MiB", toolkit::wire::MostSvgBytes >> 20),
            core::NotReadable { core::NotReadable::Why::TooLarge, S_IFREG, std::size_t(toolkit::wire::MostSvgBytes) }));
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
    // The budget's clock ends the helper, and with it every read and write
    // of its pipes, whoever else holds them.
    core::Timer budget = reading.clock->after(deadline - reading.clock->now(), [end] { end(Ending::Budget); });
    std::stop_callback onStop(stop, [end] { end(Ending::Cancelled); });
    // The document goes to the helper as it is read; the helper reads all
    // of it before it answers.
    {
        std::vector<std::uint8_t> part(std::min<std::uint64_t>(SvgPartBytes, std::max<std::uint64_t>(svg.size(), 1)));
        for (std::uint64_t at = 0; at < svg.size();) {
            auto got = svg.readAt(at, part.data(), part.size());
            if (!got || *got == 0 || !child->writeStdin(std::span(part.data(), *got)))
                break;
            at += *got;
        }
    }
    child->closeStdin();
    bool refused = false;
    auto answer = toolkit::wire::readAnswer([&child](std::span<std::uint8_t> b) { return child->readStdout(b); }, bound, &refused);
    // Whatever the answer, the helper's group ends here and the helper is
    // reaped at once: one that ended early, or left a process behind that
    // holds its pipes, waits for nothing.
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
    // Past a whole answer the kill is ours, not the reason: an answer that
    // does not read is the fault, unless the helper stopped of itself.
    if (status && !status->success() && status->signal != SIGKILL)
        return drawerFailed("stopped (" + status->describe() + ")");
    return core::fail(core::Error(answer.error().message(), ErrDrawerFailed));
}

core::Result<toolkit::HeldPicture> drawSvgInHelper(std::string_view svg, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop)
{
    toolkit::MemorySource source(svg);
    return drawSvgInHelper(source, bound, reading, std::move(stop));
}

core::Result<PicturePtr> readBackgroundPicture(const std::string& path, toolkit::PixelBound bound,
    const PictureReading& reading, std::stop_token stop)
{
    std::string p(core::trimSpace(path));
    if (p.empty())
        return PicturePtr {};
    // A picture the decoders take never needs more bytes than its largest
    // uncompressed form, so a larger file, a FIFO or a device is refused
    // before it is read (or waited on). The decoders read it a part at a
    // time and stop where the picture ends.
    struct stat st {};
    auto opened = core::openRegularFile(p, MaxBackgroundImageFileBytes, true, &st);
    if (!opened)
        return std::unexpected(opened.error());
    toolkit::FileSource source(*opened, std::uint64_t(st.st_size));
    auto head = toolkit::headOf(source, toolkit::FormatHeadBytes);
    if (!head)
        return std::unexpected(head.error());
    auto held = toolkit::pictureFormat(*head) == toolkit::PictureFormat::Svg ? drawSvgInHelper(source, bound, reading, stop)
                                                                             : toolkit::decodeHeld(source, bound, stop);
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
