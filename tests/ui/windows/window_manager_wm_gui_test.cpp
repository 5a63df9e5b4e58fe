// Window control under a window manager (openbox) and a compositing
// manager (xcompmgr), on the display scripts/test gives as ST_WM_DISPLAY.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "internal/core/Clock.h"
#include "internal/core/ThreadContext.h"
#include "internal/platform/ChildProcess.h"
#include "internal/ui/windows/VisibilityWatchdog.h"
#include "internal/ui/windows/X11WindowControl.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Container.h"
#include "toolkit/Shapes.h"
#include "tests/toolkit/Settle.h"
#include "toolkit/testing/TestDriver.h"

#include "XInput.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using toolkit::test::TestDriver;
using namespace std::chrono_literals;

namespace {

// With only_if_exists False a name not yet known to the server is created, so a comparison never
// runs against None.
Atom atom(const char* name) { return XInternAtom(glfwGetX11Display(), name, False); }

// Returns the property's items, or an empty list if it is absent, has another type or is not in
// 32-bit format. At most 1024 items are read, which bounds the stacking lists the tests can
// search.
std::vector<unsigned long> property(::Window w, const char* name, Atom type)
{
    Display* d = glfwGetX11Display();
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, atom(name), 0, 1024, False, type, &actual, &format, &n, &after, &data) == Success
        && data && format == 32) {
        // Xlib hands 32-bit items over as an array of C longs, which are 8 bytes wide on 64-bit
        // Linux; reading them as 32-bit integers would split each item.
        auto* v = reinterpret_cast<unsigned long*>(data);
        out.assign(v, v + n);
    }
    // Xlib may allocate a buffer even when there are no items, so it is freed whatever the checks
    // above decided.
    if (data)
        XFree(data);
    return out;
}

// The composited screen at (x, y), as the root window shows it.
toolkit::Color screenPixel(int x, int y)
{
    Display* d = glfwGetX11Display();
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return {};
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    // Takes the pixel as eight bits per channel with red in bits 16 to 23. Alpha is set to 255, as
    // the screen image has none of its own to report.
    return { std::uint8_t(p >> 16 & 0xFF), std::uint8_t(p >> 8 & 0xFF), std::uint8_t(p & 0xFF), 255 };
}

// Each test gets its own backend and control object, while the driver and its app are shared by
// the process. The control object refers to the backend and is declared after it, so it is
// destroyed first.
class WindowManagerGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_WM_DISPLAY();
        backend = std::make_unique<ui::X11WindowControl>(TestDriver::instance().driver(), platform::defaultLauncher());
        ctl = std::make_unique<windowctl::WindowCtl>(*backend);
    }
    void TearDown() override
    {
        // The app outlives the test, so a window left open would still be on screen and in the
        // stacking list for the next one. Windows a test closed itself are skipped.
        for (auto& w : windows)
            if (!w->closed())
                w->close();
    }
    // Shows a 300x100 window filled with one colour, with the extra objects painted over the fill,
    // and returns once the backend reports it visible. The position must be given before show.
    std::shared_ptr<toolkit::Window> show(toolkit::Color fill, int x, int y, std::vector<toolkit::ObjectPtr> extra = {})
    {
        auto w = TestDriver::instance().app().CreateUndecoratedWindow("subtitle");
        auto bg = std::make_shared<toolkit::Rectangle>(fill);
        bg->resize({ 300, 100 });
        std::vector<toolkit::ObjectPtr> objs { bg };
        for (auto& o : extra)
            objs.push_back(o);
        // Without padding the fill starts at the window's corner, so offsets within the content
        // match offsets on the screen.
        w->setPadded(false);
        w->setContent(std::make_shared<toolkit::Container>(nullptr, objs));
        w->resize({ 300, 100 });
        w->SetPositionBeforeShow(x, y);
        w->show();
        windows.push_back(w);
        auto id = ui::X11WindowControl::idOf(w.get());
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(settle([&] {
            auto v = ctl->VisibilityState(id);
            return v && v->visible;
        }));
        TestDriver::instance().runFrames(3);
        return w;
    }
    // The window manager and the compositor get a moment after each frame.
    static bool settle(const std::function<bool()>& done) { return toolkittest::settleFrames(done, 2ms); }
    ::Window xid(const std::shared_ptr<toolkit::Window>& w) { return glfwGetX11Window(w->nativeHandle()); }
    // Index of the window in the manager's bottom-to-top stacking list.
    int stackIndex(const std::shared_ptr<toolkit::Window>& w)
    {
        // A higher index means higher on screen. A window the manager does not list gives -1 and
        // so compares as lower than the listed ones.
        auto list = property(DefaultRootWindow(glfwGetX11Display()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == xid(w))
                return int(i);
        return -1;
    }
    bool hasState(const std::shared_ptr<toolkit::Window>& w, const char* state)
    {
        for (auto a : property(xid(w), "_NET_WM_STATE", XA_ATOM))
            if (a == atom(state))
                return true;
        return false;
    }
    // Asks for the real place instead of trusting the requested one, since a window manager may
    // move a window. A part that cannot be read is 0.
    windowctl::Rect rectOf(const std::shared_ptr<toolkit::Window>& w)
    {
        auto id = ui::X11WindowControl::idOf(w.get());
        auto p = ctl->GetPosition(id);
        auto s = ctl->GetOuterSize(id);
        return { p ? p->x : 0, p ? p->y : 0, s ? s->width : 0, s ? s->height : 0 };
    }

    std::unique_ptr<ui::X11WindowControl> backend;
    std::unique_ptr<windowctl::WindowCtl> ctl;
    std::vector<std::shared_ptr<toolkit::Window>> windows;
};

TEST_F(WindowManagerGui, TopMostAndBottomWhenSwitchedOff)
{
    auto& d = TestDriver::instance();
    auto a = show({ 0, 0, 200, 255 }, 100, 100);
    auto b = show({ 200, 0, 0, 255 }, 150, 120);
    auto ia = ui::X11WindowControl::idOf(a.get());
    ASSERT_TRUE(ctl->SetAlwaysOnTop(ia, true));
    // The manager handles the request in its own time, so the state and the order are polled
    // together instead of being read once.
    EXPECT_TRUE(settle([&] { return hasState(a, "_NET_WM_STATE_ABOVE") && stackIndex(a) > stackIndex(b); }));
    // Raising the other window leaves the top-most one above it.
    ASSERT_TRUE(ctl->BringToFront(ui::X11WindowControl::idOf(b.get())));
    // Nothing is meant to change here, so there is no condition to wait for; the frames give a
    // wrong raise time to show up.
    d.runFrames(5);
    EXPECT_GT(stackIndex(a), stackIndex(b));

    ASSERT_TRUE(ctl->SetAlwaysOnTop(ia, false));
    EXPECT_TRUE(settle([&] { return !hasState(a, "_NET_WM_STATE_ABOVE") && stackIndex(a) < stackIndex(b); }));
    // Switching off does more than drop the state: the window goes to the very bottom of the list,
    // below b, over which it had been.
    EXPECT_EQ(stackIndex(a), 0);
}

TEST_F(WindowManagerGui, HalfOpacityBlendsWithWhatLiesBelow)
{
    auto below = show({ 255, 0, 0, 255 }, 400, 400);
    // Same spot as the red window, so a mixed pixel can only come from these two.
    auto above = show({ 0, 0, 255, 255 }, 400, 400);
    auto r = rectOf(above);
    ASSERT_TRUE(ctl->SetOpacity(ui::X11WindowControl::idOf(above.get()), 0.5f));
    auto op = property(xid(above), "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    ASSERT_EQ(op.size(), 1u);
    // The property spans the full 32-bit range, with 0xFFFFFFFF as opaque, so half lies near
    // 0x7FFFFFFF.
    EXPECT_NEAR(double(op[0]) / 0xFFFFFFFFu, 0.5, 0.01);
    // Declared outside the lambda so that a failure prints the last sample taken.
    toolkit::Color c;
    EXPECT_TRUE(settle([&] {
        c = screenPixel(r.x + 150, r.y + 50);
        // An even mix of red 255 and blue 255 gives about 127 in both channels; 90 to 165 leaves
        // room for rounding, yet rejects either pure colour.
        return c.r > 90 && c.r < 165 && c.b > 90 && c.b < 165;
    })) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST_F(WindowManagerGui, KeyedPixelsShowWhatLiesBelow)
{
    auto below = show({ 255, 0, 0, 255 }, 600, 200);
    auto bar = std::make_shared<toolkit::Rectangle>(toolkit::Color { 255, 255, 255, 255 });
    // The bar covers x 100 to 200 and y 40 to 60. The sample at 150,50 therefore hits the bar, and
    // the one at 20,20 hits the key-coloured fill.
    bar->move({ 100, 40 });
    bar->resize({ 100, 20 });
    auto above = show({ 1, 2, 3, 255 }, 600, 200, { bar });
    // Keyed pixels need an alpha channel in the framebuffer to let the window below through.
    ASSERT_TRUE(above->transparentFramebuffer());
    auto r = rectOf(above);
    ASSERT_TRUE(ctl->SetColorKey(ui::X11WindowControl::idOf(above.get()), { 1, 2, 3, 255 }, true));
    toolkit::Color key, text;
    EXPECT_TRUE(settle([&] {
        key = screenPixel(r.x + 20, r.y + 20);
        text = screenPixel(r.x + 150, r.y + 50);
        // Low green tells the red window below from the white bar, which must stay opaque; both
        // samples have to hold in the same frame.
        return key.r > 240 && key.g < 15 && text.r > 240 && text.g > 240 && text.b > 240;
    })) << "key " << int(key.r) << "," << int(key.g) << "," << int(key.b) << " text " << int(text.r) << ","
        << int(text.g) << "," << int(text.b);
}

TEST_F(WindowManagerGui, ClickedNoActivateWindowStaysInactive)
{
    auto& d = TestDriver::instance();
    auto main = show({ 40, 40, 40, 255 }, 100, 600);
    Display* dpy = glfwGetX11Display();
    // Gives 0 when the manager names no active window, which matches none of the test's windows.
    auto active = [&] {
        auto v = property(DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return v.empty() ? 0ul : v[0];
    };
    auto bg = show({ 90, 90, 90, 255 }, 700, 600);
    // The manager focuses a new window: wait for that focus, or a late one
    // would be taken for the click's.
    ASSERT_TRUE(settle([&] { return active() == xid(bg); }));
    ASSERT_TRUE(ctl->SetNoActivate(ui::X11WindowControl::idOf(bg.get()), true));
    // The focus has to leave bg first, otherwise the check after the click could not tell old
    // focus from new.
    ASSERT_TRUE(ctl->BringToFront(ui::X11WindowControl::idOf(main.get())));
    ASSERT_TRUE(settle([&] { return active() == xid(main); }));
    auto r = rectOf(bg);
    // A screen number of -1 means the pointer's current screen, and the coordinates are those of
    // the root window. The point is the middle of bg.
    XTestFakeMotionEvent(dpy, -1, r.x + 150, r.y + 50, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    // Sends the queued events and waits until the server has processed them, so the frames below
    // come after the click.
    XSync(dpy, False);
    d.runFrames(20);
    EXPECT_NE(active(), xid(bg));
    EXPECT_EQ(glfwGetWindowAttrib(bg->nativeHandle(), GLFW_FOCUSED), GLFW_FALSE);
}

TEST_F(WindowManagerGui, WatchdogRestoresAnIconifiedWindow)
{
    auto& d = TestDriver::instance();
    auto w = show({ 0, 120, 0, 255 }, 300, 300);
    auto id = ui::X11WindowControl::idOf(w.get());
    glfwIconifyWindow(w->nativeHandle());
    // The watchdog must find the window already minimized; started earlier, it might see a visible
    // window and have nothing to repair.
    ASSERT_TRUE(settle([&] {
        auto v = ctl->VisibilityState(id);
        return v && v->minimized;
    }));

    ui::WindowVisibilityTracker tracker;
    std::mutex mu;
    std::vector<std::string> lines;
    struct Diag final : ui::WindowDiagPort {
        std::mutex& mu;
        std::vector<std::string>& lines;
        Diag(std::mutex& m, std::vector<std::string>& l)
            : mu(m)
            , lines(l)
        {
        }
        // Called from the check's thread while the list belongs to the test thread, hence the
        // lock.
        void diag(const std::string& l) override
        {
            std::lock_guard lk(mu);
            lines.push_back(l);
        }
        std::string label(ui::WindowId) const override { return "speaker"; }
    } diag(mu, lines);
    // The parts are plain pointers to objects of this test, which must outlive the check.
    ui::WatchdogParts ctx;
    ctx.ctl = ctl.get();
    ctx.clock = &core::Clock::steady();
    ctx.tracker = &tracker;
    ctx.diag = &diag;
    struct Reapplied final : ui::VisibilityWishPort {
        int count = 0;
        bool stillWanted() const override { return true; }
        void reapply() override { ++count; }
    };
    auto wish = std::make_shared<Reapplied>();
    // Stays valid because the test keeps its own share of wish, whatever the target does with the
    // other.
    const int& reapplied = wish->count;
    auto target = ui::toolkitVisibilityTarget(w, wish);
    std::atomic<bool> done { false };
    // The check sleeps between rounds, so it has its own thread while this one goes on running
    // frames. Declared last, the thread is joined before the objects it uses are destroyed, even
    // when an ASSERT leaves early.
    std::jthread check(core::withThreadContext([&] {
        ui::checkWindowVisibility(ctx, "after_login", { target });
        done = true;
    }));
    // Real time: the check waits 400 ms and 120 ms per round.
    auto guard = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < guard) {
        d.runFrames(1);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(done) << "hang guard";
    std::lock_guard lk(mu);
    ASSERT_FALSE(lines.empty());
    // One repair was enough, and the wish was reapplied the same number of times.
    EXPECT_EQ(lines.back(), "window_visibility_repaired window=\"speaker\" reason=\"after_login\" repairs=1");
    EXPECT_EQ(reapplied, 1);
    auto v = ctl->VisibilityState(id);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->visible);
    EXPECT_FALSE(v->minimized);
}

} // namespace
