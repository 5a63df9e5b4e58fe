// The X display goes away in the first moments of a start: the program's own
// X server is killed once the program has connected and begun to talk to it
// (the window system names its first atom), once the window system's own
// hidden window exists (GLX starts on the display next), once the program's
// GL window exists (its shader programs are being prepared on a thread of
// their own) and once the console is on the screen. Each start ends as a lost
// display ends a run: the program's own line on standard error and the
// status of a fatal error, never a signal, never Xlib's own exit, and no
// sanitizer report. The moments are read from the server, never from the
// clock.
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cmd/PrivateXvfb.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"

namespace {

using namespace std::chrono_literals;

struct Moment {
    const char* name;
    // Whether the start has come so far, asked of the server over the
    // test's own connection; `rootWindowsBefore` as the program started.
    std::function<bool(const cmdtest::XDisplay&, std::size_t rootWindowsBefore)> reached;
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

class DisplayLostAtStartE2E : public cmdtest::OfflineFixture, public ::testing::WithParamInterface<Moment> {
};

TEST_P(DisplayLostAtStartE2E, TheStartEndsWithTheProgramsLine)
{
    cmdtest::PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    display = xvfb.display();
    std::unique_ptr<cmdtest::ChildProgram> child;
    {
        auto x = cmdtest::XDisplay::open(display);
        ASSERT_TRUE(x) << x.error().message();
        const std::size_t before = x->rootWindows();
        child = start({ .diagnostics = true });
        ASSERT_TRUE(child);
        // Asked as fast as the server answers; the minute is a hang guard.
        const auto guard = std::chrono::steady_clock::now() + 1min;
        while (!GetParam().reached(*x, before)) {
            ASSERT_TRUE(child->running()) << "the program ended first\n" << child->log();
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "never reached\n" << child->log();
            std::this_thread::sleep_for(100us);
        }
        // The test's own connection goes before its server.
    }
    ASSERT_TRUE(xvfb.kill());
    expectDisplayLostExit(*child);
}

INSTANTIATE_TEST_SUITE_P(Moments, DisplayLostAtStartE2E,
    ::testing::Values(
        // GLFW names its selection atom among its first requests.
        Moment { "connected", [](const cmdtest::XDisplay& x, std::size_t) { return x.atomExists("GLFW_SELECTION"); } },
        // The window system's own hidden window, made as it starts.
        Moment { "window_system_started",
            [](const cmdtest::XDisplay& x, std::size_t before) { return x.rootWindows() > before; } },
        Moment { "gl_window_made",
            [](const cmdtest::XDisplay& x, std::size_t before) { return x.rootWindows() > before + 1; } },
        Moment { "console_shown",
            [](const cmdtest::XDisplay& x, std::size_t) { return x.findWindowByTitle(cmdtest::consoleTitle).has_value(); } }),
    [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

} // namespace
