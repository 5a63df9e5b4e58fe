// A quit with the script window's open-file dialog up ends, and so does a
// quit after that window was closed from its title bar with the dialog up:
// the dialog goes with its window, and nothing the dialog started is left
// for the quit to wait on. On an X server of the test's own; the fixture's
// hang guard fails a quit that never ends.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/cmd/PrivateXvfb.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"

using cmdtest::Json;
using cmdtest::joined;

namespace {

// The dialog's own title, as the program's dialog texts name it.
constexpr const char* kOpenFile = "打开文件";

struct Sequence {
    const char* name;
    // The script window is closed from its title bar before the quit.
    bool closeScriptWindowFirst;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class ScriptDialogQuitE2E : public cmdtest::OfflineFixture, public ::testing::WithParamInterface<Sequence> { };

TEST_P(ScriptDialogQuitE2E, TheQuitEnds)
{
    cmdtest::PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    display = xvfb.display();

    auto child = startSignedIn();
    ASSERT_TRUE(child);
    ASSERT_TRUE(tap(*child, cmdtest::scriptWindowTitle));
    ASSERT_TRUE(waitShown(*child, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "导入讲稿", cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    auto open = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
        [](const Json& j) { return cmdtest::hasText(j, kOpenFile); });
    ASSERT_TRUE(open) << everyWindowsTexts(*child) << child->log();

    if (GetParam().closeScriptWindowFirst) {
        auto x = cmdtest::XDisplay::open(display);
        ASSERT_TRUE(x) << x.error().message();
        auto xid = x->findWindowByTitle(cmdtest::scriptWindowTitle);
        ASSERT_TRUE(xid);
        x->sendDeleteWindow(*xid);
        auto gone = child->requestUntil({ { "cmd", "windows" } }, [](const Json& j) {
            const auto titles = cmdtest::visibleTitles(j);
            return std::find(titles.begin(), titles.end(), cmdtest::scriptWindowTitle) == titles.end();
        });
        ASSERT_TRUE(gone) << everyWindowsTexts(*child);
        // The console answers on: the dialog is not shown anywhere else.
        auto console = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
        ASSERT_TRUE(console);
        EXPECT_FALSE(cmdtest::hasText(*console, kOpenFile)) << joined(cmdtest::textsOf(*console));
    }
    ASSERT_NO_FATAL_FAILURE(quit(*child));
}

INSTANTIATE_TEST_SUITE_P(Sequences, ScriptDialogQuitE2E,
    ::testing::Values(Sequence { "dialog_up", false }, Sequence { "script_window_closed_with_the_dialog_up", true }),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

} // namespace
