// The audio server stops answering (SIGSTOP: its socket stays open and
// nothing it is sent is answered) while the program captures from it, and
// the operator quits: the quit ends as every quit does, with status 0,
// without a sanitizer report and without a task left running, however long
// the server would keep a call waiting. A server that stalls and comes back
// leaves no failure on the status line once capture delivers again. A start
// while the server does not answer shows the console as any start does,
// says that the server does not answer, takes it up once it answers again,
// and quits as any start quits, also while its first look at the devices
// still waits.
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/cmd/PrivatePulseAudio.h"
#include "tests/cmd/ProgramFixture.h"

namespace {

using cmdtest::Json;
using cmdtest::joined;

class AudioServerStoppedE2E : public cmdtest::OfflineFixture {
protected:
    // The program against the test's own server, from a folder of its own
    // (its diagnostics log is the test's).
    std::unique_ptr<cmdtest::ChildProgram> startOnServer()
    {
        EXPECT_FALSE(pulse.server().empty()) << "PulseAudio did not start";
        runFromOwnFolder();
        auto child = start({ .diagnostics = true, .env = { { "PULSE_SERVER", pulse.server() } } });
        EXPECT_TRUE(child);
        return child;
    }
    // Waits until capture runs from the server (the login starts it).
    void waitCapturing(cmdtest::ChildProgram& child)
    {
        ASSERT_TRUE(child.requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("capture_started") >= 1; }))
            << joined(diagLines()) << child.log();
    }
    // The console's status line, read until `done` holds for it.
    std::string statusUntil(cmdtest::ChildProgram& child, const std::function<bool(const std::string&)>& done)
    {
        std::string last;
        auto r = child.requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [&](const Json& j) {
            for (const auto& t : cmdtest::textsOf(j))
                if (t.starts_with("状态："))
                    last = t;
            return done(last);
        });
        EXPECT_TRUE(r) << "the status line stayed " << last << "\n" << joined(diagLines()) << child.log();
        return last;
    }
    // The quit ends as every quit does, its steps in their order.
    void quitInOrder(cmdtest::ChildProgram& child)
    {
        quit(child);
        expectNoReports(child.log());
        const auto lines = diagLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << joined(lines);
    }

    cmdtest::PrivatePulseAudio pulse;
};

// What the line says while the server does not answer: capture's failure or
// the output list's, whichever of the two came last, in words.
bool saysServerSilent(const std::string& status)
{
    return status.starts_with("状态：声音系统没有应答，拾音已中断")
        || status.starts_with("状态：声音系统没有应答，读不到输出设备列表");
}
const std::string recovered = "状态：音频输入已恢复";

TEST_F(AudioServerStoppedE2E, AQuitEndsCleanlyWhileTheServerDoesNotAnswer)
{
    auto child = startOnServer();
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(waitCapturing(*child));

    ASSERT_TRUE(pulse.stop());
    // The program's look at the devices, every few seconds, asks the server
    // and waits for its answer.
    auto waiting = child->requestUntil({ { "cmd", "windows" } }, [&](const cmdtest::Json&) { return pulse.unreadBytes() > 0; });
    ASSERT_TRUE(waiting) << child->log();
    quitInOrder(*child);
}

// The server stalls while capture runs: the device list it no longer gives
// is a failure on the status line, over once capture delivers again.
TEST_F(AudioServerStoppedE2E, AStallOfTheServerIsOverOnceCaptureDeliversAgain)
{
    auto child = startOnServer();
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(waitCapturing(*child));

    ASSERT_TRUE(pulse.stop());
    const auto failed = statusUntil(*child, [](const std::string& s) { return s.find("拾音已中断") != std::string::npos; });
    ASSERT_TRUE(pulse.resume());
    EXPECT_EQ(statusUntil(*child, [&](const std::string& s) { return s == recovered; }), recovered) << "after " << failed;
    quitInOrder(*child);
}

// Started while the server does not answer: the console is up at once and
// says why capture cannot start; once the server answers, capture starts.
TEST_F(AudioServerStoppedE2E, AStartWhileTheServerDoesNotAnswerShowsTheConsoleAndSaysSo)
{
    ASSERT_TRUE(pulse.stop());
    auto child = startOnServer();
    ASSERT_TRUE(child);
    // Under the login page, where nothing else writes the line yet.
    ASSERT_FALSE(waitLoginPage(*child).empty()) << child->log();
    EXPECT_TRUE(saysServerSilent(statusUntil(*child, saysServerSilent)));

    waitSignedIn(*child);
    ASSERT_TRUE(pulse.resume());
    EXPECT_EQ(statusUntil(*child, [&](const std::string& s) { return s == recovered; }), recovered);
    EXPECT_GE(linesWith("capture_started"), 1u) << joined(diagLines());
    // No failure outlives its cause: once the server answers, each one the
    // silent server caused (capture, the output list) is over, with nobody
    // acting.
    auto stillFailing = [&] {
        std::map<std::string, bool> failing;
        for (const auto& line : diagLines()) {
            if (line.find(" status_failure ") != std::string::npos)
                failing[cmdtest::quotedIn(line, "source")] = true;
            else if (line.find(" status_recovered ") != std::string::npos)
                failing[cmdtest::quotedIn(line, "source")] = false;
        }
        std::vector<std::string> out;
        for (const auto& [source, on] : failing)
            if (on)
                out.push_back(source);
        return out;
    };
    EXPECT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return stillFailing().empty(); }))
        << joined(stillFailing()) << "\n" << joined(diagLines());
    quitInOrder(*child);
}

// Quit while the start's look at the devices waits for the server.
TEST_F(AudioServerStoppedE2E, AQuitWhileTheStartWaitsForTheServerEndsCleanly)
{
    ASSERT_TRUE(pulse.stop());
    auto child = startOnServer();
    ASSERT_TRUE(child);
    ASSERT_FALSE(waitLoginPage(*child).empty()) << child->log();
    // The start's connection waits to be let in.
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return pulse.unacceptedConnections() > 0; }))
        << child->log();
    quitInOrder(*child);
}

} // namespace
