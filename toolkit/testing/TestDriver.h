#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/testing/AppProbe.h"

namespace toolkit::test {

// True when there is an X display for GUI tests.
bool haveDisplay();

// The test program's application (GLFW allows one), made on first use with
// its preferences in a temporary folder, and the probe that drives it.
class TestDriver : public AppProbe {
public:
    static TestDriver& instance();

private:
    TestDriver();
    explicit TestDriver(std::unique_ptr<Application> app);
    std::unique_ptr<Application> m_owned;
};

} // namespace toolkit::test

// Skips a GUI test when there is no display; else makes sure the test
// program's application runs, so that widgets the test builds before its
// first window find the application's UI context on this thread.
#define TOOLKIT_REQUIRE_DISPLAY()                                    \
    do {                                                             \
        if (!::toolkit::test::haveDisplay())                         \
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";          \
        (void)::toolkit::test::TestDriver::instance();               \
    } while (0)

// Skips a test that needs the display with a window manager and a
// compositor. scripts/test names it in ST_WM_DISPLAY, and the launcher of
// the window-manager tests (cmake: tests/tools/on_wm_display.sh) makes it
// their DISPLAY before the test program starts.
#define TOOLKIT_REQUIRE_WM_DISPLAY()                                                           \
    do {                                                                                      \
        const char* wm_ = std::getenv("ST_WM_DISPLAY");                                       \
        const char* display_ = std::getenv("DISPLAY");                                        \
        if (!wm_ || !*wm_ || !display_ || std::string_view(wm_) != display_)                  \
            GTEST_SKIP() << "no window-manager display (ST_WM_DISPLAY): run scripts/test";     \
    } while (0)
