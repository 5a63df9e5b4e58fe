// What a window presents reaches the window the user sees, at the size the
// window manager gave it: read from the X server (XGetImage on the window),
// not through the GL read-back, which paints afresh. On the display with a
// window manager and a compositor (ST_WM_DISPLAY).
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "toolkit/Driver.h"
#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "tests/toolkit/Settle.h"
#include "toolkit/testing/TestDriver.h"

// After the toolkit: Xlib's macros clash with its names.
#include "tests/toolkit/NativeX.h"

using namespace std::chrono_literals;
using toolkit::Color;
using toolkit::test::TestDriver;

namespace {

// A decorated window filled edge to edge with one rectangle.
struct FilledWindow {
    std::shared_ptr<toolkit::Window> window;
    std::shared_ptr<toolkit::Rectangle> fill;

    FilledWindow(const std::string& title, Color colour)
    {
        window = TestDriver::instance().app().newWindow(title);
        fill = std::make_shared<toolkit::Rectangle>(colour);
        window->setPadded(false);
        window->setContent(toolkit::newBorder(nullptr, nullptr, nullptr, nullptr, { fill }));
        window->resize({ 320, 240 });
    }
    ~FilledWindow()
    {
        if (!window->closed())
            window->close();
    }
    ::Window xid() const { return toolkittest::xidOf(*window); }
    std::pair<int, int> xSize() const { return toolkittest::xSizeOf(*window); }
    // The share of the window's pixels, as the X server holds them, that
    // are exactly `colour`.
    double shareOf(Color colour) const
    {
        auto img = TestDriver::instance().screenImage(*window);
        if (img.empty())
            return 0;
        long n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                auto c = img.color(x, y);
                n += c.r == colour.r && c.g == colour.g && c.b == colour.b;
            }
        return double(n) / (double(img.width) * double(img.height));
    }
};

// The window manager and the compositor get a moment after each turn: a
// frame, or without frames a short wait for events.
bool settle(const std::function<bool()>& done, bool frames = true)
{
    if (frames)
        return toolkittest::settleFrames(done, 2ms);
    return toolkittest::settleTurns(done, [] { glfwWaitEventsTimeout(0.002); }, 2ms);
}

void sendState(::Window w, bool add, const char* first, const char* second)
{
    Display* d = glfwGetX11Display();
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = add ? 1 : 0;
    e.xclient.data.l[1] = long(XInternAtom(d, first, False));
    e.xclient.data.l[2] = long(XInternAtom(d, second, False));
    e.xclient.data.l[3] = 1; // an ordinary application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

// A suite of its own, so its process's first decorated window takes the
// root window, as the console does: the first frame is the root's first
// paint at its real size, after the warm-up drew on it at its first one.
TEST(RootWindowOnScreen, FirstFrameReachesTheWindowShownBeforeIt)
{
    TOOLKIT_REQUIRE_WM_DISPLAY();
    auto& d = TestDriver::instance();
    const Color colour { 30, 120, 200, 255 };
    FilledWindow w("first frame", colour);
    w.window->show();
    if (w.window->nativeHandle() != d.driver().shareContext())
        GTEST_SKIP() << "an earlier case of this process had the root window";
    // Mapped (and exposed) before anything paints: a window manager that
    // answers at once, as for the console, whose first paint comes later.
    ASSERT_TRUE(settle(
        [&] {
            XWindowAttributes a {};
            XGetWindowAttributes(glfwGetX11Display(), w.xid(), &a);
            return a.map_state == IsViewable && a.width == 320 && a.height == 240;
        },
        false));
    ASSERT_EQ(w.window->paintCount(), 0u);
    d.runFrames(1);
    ASSERT_EQ(w.window->presentCount(), 1u);
    EXPECT_EQ(w.shareOf(colour), 1.0) << "the first frame is on the screen, all of it";
}

// Each step changes the colour (a paint presented in part: the renderer
// keeps the buffers it drew into) and then the window manager changes the
// size; the window lays out and shows its whole new size.
TEST(ResizedByWindowManager, RepaintsItsWholeNewSize)
{
    TOOLKIT_REQUIRE_WM_DISPLAY();
    // A window of its own, as every window after the first has (the first
    // takes the root window: the case above).
    FilledWindow("takes the root", {}).window->show();
    FilledWindow w("resized by the window manager", { 10, 10, 10, 255 });
    w.window->show();
    ASSERT_TRUE(settle([&] { return w.window->presentCount() > 0 && w.shareOf({ 10, 10, 10, 255 }) == 1.0; }));

    struct Step {
        const char* name;
        Color colour;
        std::function<void(::Window)> act;
        std::function<bool(int, int)> reached; // the X size the step waits for
    };
    const Step steps[] = {
        { "maximised", { 200, 40, 40, 255 },
            [](::Window x) { sendState(x, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"); },
            [](int wd, int ht) { return wd > 320 && ht > 240; } },
        { "restored", { 40, 200, 40, 255 },
            [](::Window x) { sendState(x, false, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"); },
            [](int wd, int ht) { return wd == 320 && ht == 240; } },
        { "configured from outside", { 40, 40, 200, 255 },
            [](::Window x) {
                XResizeWindow(glfwGetX11Display(), x, 500, 380);
                XFlush(glfwGetX11Display());
            },
            [](int wd, int ht) { return wd == 500 && ht == 380; } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        w.fill->fillColor = step.colour;
        w.fill->refresh();
        const auto presents = w.window->presentCount();
        ASSERT_TRUE(settle([&] { return w.window->presentCount() > presents && !w.window->needsPaint(); }));
        step.act(w.xid());
        ASSERT_TRUE(settle([&] {
            auto [wd, ht] = w.xSize();
            auto s = w.window->canvas().size();
            return step.reached(wd, ht) && int(s.width) == wd && int(s.height) == ht && !w.window->needsPaint();
        })) << "the window manager never gave the size";
        EXPECT_EQ(w.shareOf(step.colour), 1.0) << "every pixel of the new size, as the screen shows it";
    }
}

} // namespace
