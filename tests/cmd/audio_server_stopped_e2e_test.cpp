// The audio server stops answering (SIGSTOP: its socket stays open and
// nothing it is sent is answered) while the program captures from it, and
// the operator quits: the quit ends as every quit does, with status 0,
// without a sanitizer report and without a task left running, however long
// the server would keep a call waiting.
#include <string>

#include <gtest/gtest.h>

#include "tests/cmd/PrivatePulseAudio.h"
#include "tests/cmd/ProgramFixture.h"

namespace {

using cmdtest::joined;

class AudioServerStoppedE2E : public cmdtest::OfflineFixture {
};

TEST_F(AudioServerStoppedE2E, AQuitEndsCleanlyWhileTheServerDoesNotAnswer)
{
    cmdtest::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server().empty()) << "PulseAudio did not start";
    runFromOwnFolder();
    auto child = start({ .diagnostics = true, .env = { { "PULSE_SERVER", pulse.server() } } });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    // Capture runs from the server (the login starts it).
    auto capturing = child->requestUntil({ { "cmd", "windows" } },
        [&](const cmdtest::Json&) { return linesWith("capture_started") >= 1; });
    ASSERT_TRUE(capturing) << joined(diagLines()) << child->log();

    ASSERT_TRUE(pulse.stop());
    // The program's look at the devices, every few seconds, asks the server
    // and waits for its answer.
    auto waiting = child->requestUntil({ { "cmd", "windows" } }, [&](const cmdtest::Json&) { return pulse.unreadBytes() > 0; });
    ASSERT_TRUE(waiting) << child->log();
    quit(*child);
    expectNoReports(child->log());
    const auto lines = diagLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << joined(lines);
}

} // namespace
