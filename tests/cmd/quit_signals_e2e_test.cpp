// A logout of the desktop, `kill`, Ctrl+C or a closed terminal (SIGTERM,
// SIGINT, SIGHUP) quits the program as closing the console does: the quit's
// steps run in their order and save what a quit saves (the console's place,
// which nothing but a quit writes), the diagnostics log ends as a quit ends
// it, and the program ends with status 0, not by the signal.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/cmd/ProgramFixture.h"

namespace {

using cmdtest::Json;
using cmdtest::joined;

struct Signal {
    const char* name;
    int number;
};

void PrintTo(const Signal& s, std::ostream* os) { *os << s.name; }

class QuitSignalsE2E : public cmdtest::OfflineFixture, public ::testing::WithParamInterface<Signal> {
};

TEST_P(QuitSignalsE2E, TheSignalRunsTheQuitAndTheProgramEndsWithZero)
{
    runFromOwnFolder();
    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    const auto prefsPath = home.path / ".config/com.simultalk/preferences.json";
    auto before = core::readFile(prefsPath);
    ASSERT_TRUE(!before || before->find("main.window.width") == std::string::npos) << *before;

    ASSERT_EQ(::kill(child->pid(), GetParam().number), 0);
    expectCleanExit(*child);
    expectNoReports(child->log());

    // Saved as a quit saves it.
    auto prefs = core::readFile(prefsPath);
    ASSERT_TRUE(prefs) << prefs.error().message();
    const Json saved = Json::parse(*prefs, nullptr, false);
    ASSERT_TRUE(saved.is_object()) << *prefs;
    EXPECT_TRUE(saved.contains("main.window.width")) << *prefs;
    EXPECT_TRUE(saved.contains("main.window.height")) << *prefs;
    // Stopped in the quit's order.
    const auto lines = diagLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << joined(lines);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsE2E,
    ::testing::Values(Signal { "SIGTERM", SIGTERM }, Signal { "SIGINT", SIGINT }, Signal { "SIGHUP", SIGHUP }),
    [](const ::testing::TestParamInfo<Signal>& info) { return std::string(info.param.name); });

} // namespace
