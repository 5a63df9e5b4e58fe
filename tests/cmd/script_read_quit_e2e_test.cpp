// A quit while a long script is being read: the operator imports (or
// appends) a 60 MiB markdown table of 41,640 rows through the script
// window's dialog and quits while "正在读取…" shows, by the test channel,
// SIGTERM, the console's close button, or after closing the script window.
// The reading stops at the quit, and the program ends with status 0 and
// nothing reported; the fixture's hang guard fails a quit that waits out
// the reading. On an X server of the test's own.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/cmd/PrivateXvfb.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"
#include "tests/speechscript/DocxFixture.h"

using cmdtest::Json;
using cmdtest::joined;

namespace {

constexpr const char* kLongScriptName = "long_meeting_script.md";

enum class QuitBy { Channel, Sigterm, ConsoleClose, ScriptWindowFirst };

struct ReadQuit {
    const char* name;
    // "导入讲稿" or "追加讲稿".
    const char* button;
    QuitBy quit;
};

void PrintTo(const ReadQuit& r, std::ostream* os) { *os << r.name; }

class ScriptReadQuitE2E : public cmdtest::OfflineFixture, public ::testing::WithParamInterface<ReadQuit> { };

TEST_P(ScriptReadQuitE2E, TheQuitStopsTheReadingAndEndsWithZero)
{
    cmdtest::PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    display = xvfb.display();
    speechscript::fixtures::writeLongMarkdownScript(home.path / kLongScriptName, 41640);
    ASSERT_GT(std::filesystem::file_size(home.path / kLongScriptName), std::uintmax_t(60) << 20);

    auto child = startSignedIn();
    ASSERT_TRUE(child);
    ASSERT_TRUE(tap(*child, cmdtest::scriptWindowTitle));
    ASSERT_TRUE(waitShown(*child, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, GetParam().button, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    // The dialog opens in the home folder, where the script lies.
    auto listed = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
        [](const Json& j) { return cmdtest::hasText(j, kLongScriptName); });
    ASSERT_TRUE(listed) << everyWindowsTexts(*child) << child->log();
    ASSERT_TRUE(tap(*child, kLongScriptName, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "打开", cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    const std::string reading = std::string("正在读取「") + kLongScriptName + "」…";
    auto shown = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
        [&](const Json& j) { return cmdtest::hasText(j, reading); });
    ASSERT_TRUE(shown) << everyWindowsTexts(*child) << child->log();

    switch (GetParam().quit) {
    case QuitBy::Channel:
        ASSERT_NO_FATAL_FAILURE(quit(*child));
        break;
    case QuitBy::Sigterm:
        ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
        expectCleanExit(*child);
        break;
    case QuitBy::ConsoleClose:
    case QuitBy::ScriptWindowFirst: {
        auto x = cmdtest::XDisplay::open(display);
        ASSERT_TRUE(x) << x.error().message();
        const bool console = GetParam().quit == QuitBy::ConsoleClose;
        auto xid = x->findWindowByTitle(console ? cmdtest::consoleTitle : cmdtest::scriptWindowTitle);
        ASSERT_TRUE(xid);
        x->sendDeleteWindow(*xid);
        if (console) {
            expectCleanExit(*child);
            break;
        }
        auto gone = child->requestUntil({ { "cmd", "windows" } }, [](const Json& j) {
            const auto titles = cmdtest::visibleTitles(j);
            return std::find(titles.begin(), titles.end(), cmdtest::scriptWindowTitle) == titles.end();
        });
        ASSERT_TRUE(gone) << everyWindowsTexts(*child);
        ASSERT_NO_FATAL_FAILURE(quit(*child));
        break;
    }
    }
    expectNoReports(child->log());
}

INSTANTIATE_TEST_SUITE_P(Quits, ScriptReadQuitE2E,
    ::testing::Values(ReadQuit { "import_channel", "导入讲稿", QuitBy::Channel },
        ReadQuit { "import_sigterm", "导入讲稿", QuitBy::Sigterm },
        ReadQuit { "import_console_closed", "导入讲稿", QuitBy::ConsoleClose },
        ReadQuit { "import_script_window_closed_first", "导入讲稿", QuitBy::ScriptWindowFirst },
        ReadQuit { "append_channel", "追加讲稿", QuitBy::Channel }),
    [](const ::testing::TestParamInfo<ReadQuit>& info) { return std::string(info.param.name); });

} // namespace
