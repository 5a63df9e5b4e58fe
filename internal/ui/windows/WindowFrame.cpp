/*
 * Places, measures and names windows through two sides of each one: the toolkit window, whose
 * canvas is read on the main thread, and the native window behind WindowCtl, which may not exist
 * yet. Where native calls fail, code here either falls back to canvas sizes, as
 * childWindowOuterSize and currentWindowBounds do, or polls through retryApplyUntilSucceeded,
 * pausing on the given clock. positionChildWindowNearParent centres at once if it can and
 * otherwise leaves the retries to a task. The lasting state is WindowVisibilityTracker's counters,
 * guarded by its mutex.
 */
#include "internal/ui/windows/WindowFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "toolkit/Application.h"
#include "toolkit/Driver.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace ui {

using namespace std::chrono_literals;

std::shared_ptr<toolkit::Window> newUndecoratedWindow(toolkit::Application& app, const std::string& title)
{
    return app.CreateUndecoratedWindow(title);
}

core::Result<> setWindowPositionSmooth(toolkit::Window& w, int x, int y)
{
    w.SetPositionBeforeShow(x, y);
    return {};
}

void setDecoratedScaleReference(toolkit::Application& app, toolkit::Window* w)
{
    app.driver().SetDecoratedScaleReference(w);
}

float uncappedWindowScale(float uncapped, float canvasScale)
{
    if (uncapped > 0)
        return uncapped;
    if (canvasScale > 0)
        return canvasScale;
    return 1;
}

float uncappedWindowScale(const toolkit::Window& w)
{
    float canvas = 0;
    toolkit::runOnMainAndWait([&] { canvas = w.canvas().scale(); });
    return uncappedWindowScale(w.UncappedScale(), canvas);
}

WindowView viewOf(toolkit::Window& w)
{
    WindowView v;
    v.id = windowId(&w);
    toolkit::runOnMainAndWait([&] {
        v.canvasSize = w.canvas().size();
        v.canvasScale = w.canvas().scale();
        v.minSize = w.canvas().minSize();
    });
    return v;
}

core::Result<> keepWindowInWorkArea(WindowCtl& ctl, WindowId w, bool shrink)
{
    auto area = TRY(ctl.WorkAreaFor(w));
    // An empty work area gives nothing to fit into and counts as success.
    if (area.width <= 0 || area.height <= 0)
        return {};
    auto pos = TRY(ctl.GetPosition(w));
    auto size = TRY(ctl.GetOuterSize(w));
    int nw = shrink ? std::min(size.width, area.width) : size.width;
    int nh = shrink ? std::min(size.height, area.height) : size.height;
    // Pulls the far edge in first and the near edge second, so the near edge wins when the window
    // is longer than the area: in 0 to 1920, a window of 400 at 1800 moves to 1520, and one of
    // 2500 ends at 0, not at -580.
    auto fit = [](int start, int len, int areaStart, int areaLen) {
        int v = areaStart + areaLen < start + len ? areaStart + areaLen - len : start;
        return v < areaStart ? areaStart : v;
    };
    int nx = fit(pos.x, nw, area.x, area.width), ny = fit(pos.y, nh, area.y, area.height);
    // A changed size goes out together with the position in one call; a window that already fits
    // gets no call.
    if (nw != size.width || nh != size.height)
        return ctl.SetOuterBounds(w, nx, ny, nw, nh);
    if (nx == pos.x && ny == pos.y)
        return {};
    return ctl.SetPosition(w, nx, ny);
}

std::optional<windowctl::Size> childWindowOuterSize(WindowCtl& ctl, const WindowView& child)
{
    if (auto s = ctl.GetOuterSize(child.id); s && s->width > 0 && s->height > 0)
        return *s;
    auto rounded = [](toolkit::Size s) -> std::optional<windowctl::Size> {
        if (s.width > 0 && s.height > 0)
            return windowctl::Size { int(s.width + 0.5f), int(s.height + 0.5f) };
        return std::nullopt;
    };
    if (auto s = rounded(child.minSize))
        return s;
    return rounded(child.canvasSize);
}

bool centerChildOverParent(WindowCtl& ctl, WindowId parent, const WindowView& child)
{
    if (!parent || !child.id)
        return false;
    auto pp = ctl.GetPosition(parent);
    auto ps = ctl.GetOuterSize(parent);
    if (!pp || !ps)
        return false;
    auto cs = childWindowOuterSize(ctl, child);
    if (!cs)
        return false;
    // The min keeps the offset from going negative when the child is larger than its parent. A
    // child 600 wide over a parent 800 wide at x 100 lands at 200.
    int x = pp->x + (ps->width - std::min(ps->width, cs->width)) / 2;
    int y = pp->y + (ps->height - std::min(ps->height, cs->height)) / 2;
    x = std::max(x, 0);
    y = std::max(y, 0);
    // This call decides the result. Fitting and raising the child afterwards are best effort, so a
    // failure there does not bring another try.
    if (!ctl.SetPosition(child.id, x, y))
        return false;
    (void)keepWindowInWorkArea(ctl, child.id, true);
    (void)ctl.BringToFront(child.id);
    return true;
}

core::Task positionChildWindowNearParent(WindowCtl& ctl, core::Clock& clock, toolkit::Window* parent,
    std::shared_ptr<toolkit::Window> child)
{
    if (!parent || !child)
        return {};
    WindowId parentId = windowId(parent);
    if (centerChildOverParent(ctl, parentId, viewOf(*child)))
        return {};
    // The task holds the child by shared_ptr but ctl and clock by reference, so those two must
    // outlive it. The parent is kept just as an id, and viewOf is taken anew for each try because
    // the child's sizes may have changed.
    return core::goNamed("position_child_window", [&ctl, &clock, parentId, child](std::stop_token stop) {
        for (auto pause : { 30ms, 60ms, 120ms, 240ms, 480ms }) {
            if (!clock.sleepFor(pause, stop))
                return;
            if (centerChildOverParent(ctl, parentId, viewOf(*child)))
                return;
        }
        toolkit::runOnMainAndWait([&] { child->centerOnScreen(); });
    });
}

core::Result<> ignoreWindowNotReady(core::Result<> r)
{
    if (!r && r.error().is(windowctl::ErrWindowNotReady))
        return {};
    return r;
}

RetryOutcome retryApplyUntilSucceeded(const std::function<bool()>& ready,
    const std::function<core::Result<>()>& apply, core::Duration timeout, core::Clock& clock, std::stop_token stop)
{
    auto deadline = clock.now() + timeout;
    core::Duration delay = 20ms;
    for (;;) {
        RetryOutcome out;
        // ready is asked before apply, so an ok outcome means apply ran after the window was seen
        // ready. Each try starts a new outcome, so an earlier error does not linger.
        out.ready = ready();
        if (auto r = apply(); !r)
            out.err = r.error();
        // The deadline is checked after the try: even a zero timeout gets one, and the last try
        // may start up to one pause late.
        if (out.ok() || clock.now() > deadline)
            return out;
        if (!clock.sleepFor(delay, stop))
            return out;
        delay = std::min<core::Duration>(delay * 2, 500ms);
    }
}

void retryApplyUntilReady(const std::function<bool()>& ready, const std::function<void()>& apply,
    core::Duration timeout, core::Clock& clock, std::stop_token stop)
{
    (void)retryApplyUntilSucceeded(
        ready,
        [&]() -> core::Result<> {
            // apply cannot report a failure here, so readiness alone ends the loop, and a timeout
            // looks the same to the caller as success.
            apply();
            return {};
        },
        timeout, clock, std::move(stop));
}

void WindowVisibilityTracker::Bump(const void* window)
{
    if (!window)
        return;
    std::lock_guard lk(m_mu);
    // The first Bump creates the entry at 0 and raises it to 1, so it already differs from the 0
    // that Current gives for an unknown window.
    ++m_gen[window];
}

std::uint64_t WindowVisibilityTracker::Current(const void* window) const
{
    if (!window)
        return 0;
    std::lock_guard lk(m_mu);
    auto it = m_gen.find(window);
    return it == m_gen.end() ? 0 : it->second;
}

// Falls back from the normalised language to the lower-cased key and then to "unknown", so the
// language part is not left empty. If normalising yields nothing, "proj_trans_XX" with field
// "width" becomes "translate.window.xx.width".
std::string translationWindowPrefKey(std::string_view key, std::string_view field)
{
    std::string_view k = core::trimSpace(key);
    constexpr std::string_view kPrefix = "proj_trans_";
    if (k.size() >= kPrefix.size() && k.starts_with(kPrefix))
        k.remove_prefix(kPrefix.size());
    std::string lang = core::toLower(core::trimSpace(translate::NormalizeLanguage(k)));
    if (lang.empty())
        lang = core::toLower(core::trimSpace(k));
    if (lang.empty())
        lang = "unknown";
    return "translate.window." + lang + "." + std::string(field);
}

std::string normalizeWindowKey(std::string_view key) { return std::string(core::trimSpace(key)); }

std::string backgroundImageWindowPrefKey(std::string_view field)
{
    return "background.image.window." + std::string(field);
}

// Both limits are inclusive. Negative values are allowed, so -1920, on a screen left of the
// primary one, passes, while -32000 does not.
bool isValidWindowPosition(int x, int y) { return x >= -31999 && x <= 31999 && y >= -31999 && y <= 31999; }

bool nativeWindowPosition(WindowCtl& ctl, WindowId w) { return w && ctl.GetPosition(w).has_value(); }

// Rounds up so the result is not smaller than the scaled size: 101 at 1.25 is 126.25 and gives
// 127. A scale of 0 or less counts as 1.
int canvasScaledPixels(float canvasScale, float size)
{
    float s = canvasScale > 0 ? canvasScale : 1;
    return int(std::ceil(s * size));
}

WindowBounds currentWindowBounds(WindowCtl& ctl, const WindowView& w)
{
    if (!w.id)
        return {};
    auto pos = ctl.GetPosition(w.id);
    auto size = ctl.GetOuterSize(w.id);
    int x = pos ? pos->x : 0, y = pos ? pos->y : 0;
    if (pos && size && size->width > 0 && size->height > 0)
        return { x, y, size->width, size->height, true };
    // Reached when a native read failed or gave an empty size. A position that could be read is
    // still used; otherwise it is 0, 0.
    if (w.canvasSize.width <= 0 || w.canvasSize.height <= 0)
        return {};
    return { x, y, int(w.canvasSize.width + 0.5f), int(w.canvasSize.height + 0.5f), true };
}

} // namespace ui
