/*
 * Looks at a set of shown windows in rounds, logs what it finds and puts those not really on
 * screen through a hide and a show. checkWindowVisibility turns the targets into Tracked entries,
 * which move through the lists of a round: still wanted, hidden for repair, shown again. An entry
 * that is not passed on is finished, and the loop ends when none is left. Native state is read
 * through WindowCtl on the calling thread, while hide, show and canvas run on the main thread and
 * are waited for.
 */
#include "internal/ui/windows/VisibilityWatchdog.h"

#include <cstdio>

#include "internal/core/Format.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace ui {

using namespace std::chrono_literals;

namespace {

constexpr auto kReadyWait = 10s;
constexpr auto kSettle = 400ms;
constexpr auto kReshow = 120ms;
constexpr int kMaxRepairs = 3;
// The canvas counts as stale when, scaled, it covers less than 70% of the window on either axis: a
// window 1000 wide asks for 700, so a canvas 500 wide at scale 1.25 (625) is stale.
constexpr float kCanvasFactor = 0.7f;

// Go's %#x: "0x" and lower-case digits, 0 as "0x0".
std::string hexWithPrefix(std::uint32_t v)
{
    // The prefix, at most eight digits of a 32-bit value and the terminator take 11 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

struct Tracked {
    // Points into the vector given to checkWindowVisibility, so an entry must not outlive that
    // call.
    const VisibilityTarget* target;
    std::string label;
    std::function<bool()> wanted;
    int repairs = 0;
};

} // namespace

namespace {

// The toolkit window held weakly: a window closed meanwhile is left alone.
class ToolkitWatchedWindow final : public WatchedWindow {
public:
    explicit ToolkitWatchedWindow(std::weak_ptr<toolkit::Window> w)
        : m_w(std::move(w))
    {
    }
    void hide() override
    {
        toolkit::runOnMainAndWait([&] {
            if (auto s = m_w.lock())
                s->hide();
        });
    }
    void show() override
    {
        toolkit::runOnMainAndWait([&] {
            if (auto s = m_w.lock())
                s->show();
        });
    }
    CanvasFacts canvas() override
    {
        // A window already gone leaves the defaults, 0 x 0 at scale 1, which hiddenForRepair then
        // logs as a stale canvas if the native window still has a size.
        CanvasFacts f;
        toolkit::runOnMainAndWait([&] {
            if (auto s = m_w.lock()) {
                f.width = s->canvas().size().width;
                f.height = s->canvas().size().height;
                f.scale = s->canvas().scale();
            }
        });
        return f;
    }

private:
    std::weak_ptr<toolkit::Window> m_w;
};

} // namespace

VisibilityTarget toolkitVisibilityTarget(const std::shared_ptr<toolkit::Window>& w,
    std::shared_ptr<VisibilityWishPort> wish)
{
    VisibilityTarget t;
    if (!w)
        return t;
    t.win = windowId(w.get());
    t.wish = std::move(wish);
    t.window = std::make_shared<ToolkitWatchedWindow>(w);
    return t;
}

namespace {

void watchdogDiag(const WatchdogParts& parts, const std::string& line)
{
    if (parts.diag)
        parts.diag->diag(line);
}

// A window stays watched while its visibility generation is the one seen at
// the start and its owner still wants it shown.
std::vector<Tracked> trackTargets(const WatchdogParts& parts, const std::vector<VisibilityTarget>& targets)
{
    std::vector<Tracked> tracked;
    for (auto& t : targets) {
        if (!t.win)
            continue;
        // Without a tracker both readings are 0, so the generation cannot end the watch and the
        // wish alone decides.
        auto gen = parts.tracker ? parts.tracker->Current(t.win) : 0;
        Tracked tw;
        tw.target = &t;
        tw.label = parts.diag ? parts.diag->label(t.win) : "unknown";
        tw.wanted = [&parts, &t, gen] {
            std::uint64_t now = parts.tracker ? parts.tracker->Current(t.win) : 0;
            return now == gen && (!t.wish || t.wish->stillWanted());
        };
        tracked.push_back(std::move(tw));
    }
    return tracked;
}

void abortWatch(const WatchdogParts& parts, const std::string& reason, const Tracked& tw)
{
    watchdogDiag(parts, core::sprintf("window_visibility_abort window=%q reason=%q attempt=%d（显示状态已变化，放弃自愈）",
                            tw.label, reason, tw.repairs));
}

// One look at a settled window: its state goes to the log, and a window that
// is not really on screen is hidden for a repair while repairs are left.
bool hiddenForRepair(const WatchdogParts& parts, const std::string& reason, Tracked& tw)
{
    auto v = parts.ctl->VisibilityState(tw.target->win);
    // A window whose state cannot be read gets its error logged and is dropped without a repair.
    if (!v) {
        watchdogDiag(parts, core::sprintf("window_visibility window=%q reason=%q err=%v", tw.label, reason, v.error()));
        return false;
    }
    bool offscreen = !isValidWindowPosition(v->x, v->y);
    bool empty = v->width <= 0 || v->height <= 0;
    bool bad = !v->visible || v->minimized || offscreen || empty;
    CanvasFacts c = tw.target->window ? tw.target->window->canvas() : CanvasFacts {};
    // Goes to the log only; a stale canvas is not part of `bad` and starts no repair.
    bool stale = !empty
        && (float(v->width) * kCanvasFactor > c.scale * c.width || float(v->height) * kCanvasFactor > c.scale * c.height);
    watchdogDiag(parts,
        core::sprintf("window_visibility window=%q reason=%q attempt=%d visible=%t minimized=%t offscreen=%t "
                      "rect=%d,%d %dx%d canvas=%.0fx%.0f scale=%.2f canvas_stale=%t layered=%t alpha=%d "
                      "flags=%s",
            tw.label, reason, tw.repairs, v->visible, v->minimized, offscreen, v->x, v->y, v->width, v->height,
            double(c.width), double(c.height), double(c.scale), stale, v->layered, int(v->alpha),
            hexWithPrefix(v->layeredFlags)));
    // repairs counts finished hide-and-show cycles: looks with 0, 1 and 2 hide the window again,
    // the fourth look, with 3, gives up. Returning true leaves the matching show to the caller.
    if (bad && tw.repairs < kMaxRepairs) {
        watchdogDiag(parts,
            core::sprintf("window_visibility_repair window=%q reason=%q attempt=%d", tw.label, reason, tw.repairs));
        if (tw.target->window)
            tw.target->window->hide();
        return true;
    }
    if (bad) {
        watchdogDiag(parts,
            core::sprintf("window_visibility_unrecovered window=%q reason=%q repairs=%d（自动修复无效，需人工介入）",
                tw.label, reason, tw.repairs));
    } else if (tw.repairs > 0) {
        watchdogDiag(parts,
            core::sprintf("window_visibility_repaired window=%q reason=%q repairs=%d", tw.label, reason, tw.repairs));
    }
    return false;
}

} // namespace

void checkWindowVisibility(const WatchdogParts& parts, const std::string& reason,
    const std::vector<VisibilityTarget>& targets)
{
    auto& clock = *parts.clock;
    std::vector<Tracked> pass = trackTargets(parts, targets);
    // The targets are waited for one after another, up to about 10 s each. A timeout is not
    // reported here; the state read in hiddenForRepair shows what became of the window.
    for (auto& tw : pass)
        retryApplyUntilReady([&] { return nativeWindowPosition(*parts.ctl, tw.target->win); }, [] { }, kReadyWait,
            clock, parts.stop);

    for (;;) {
        std::vector<Tracked> left;
        for (auto& tw : pass) {
            if (tw.wanted())
                left.push_back(std::move(tw));
            else
                abortWatch(parts, reason, tw);
        }
        if (left.empty())
            return;
        if (!clock.sleepFor(kSettle, parts.stop))
            return;
        std::vector<Tracked> reshow;
        for (auto& tw : left) {
            // Asked again after the sleep: a window the program hid during those 400 ms must not
            // be taken for a broken one.
            if (!tw.wanted())
                abortWatch(parts, reason, tw);
            else if (hiddenForRepair(parts, reason, tw))
                reshow.push_back(std::move(tw));
        }
        if (reshow.empty())
            return;
        if (!clock.sleepFor(kReshow, parts.stop))
            return;
        pass.clear();
        for (auto& tw : reshow) {
            // The last look before the show; without it a window dismissed during the pause would
            // come back.
            if (!tw.wanted()) {
                abortWatch(parts, reason, tw);
                continue;
            }
            if (tw.target->window)
                tw.target->window->show();
            if (tw.target->wish)
                tw.target->wish->reapply();
            ++tw.repairs;
            pass.push_back(std::move(tw));
        }
    }
}

} // namespace ui
