// A logout of the desktop, `kill`, Ctrl+C or a closed terminal (SIGTERM,
// SIGINT, SIGHUP) quits the program as closing the console does: the quit's
// steps run in their order and save what a quit saves (the console's place,
// which nothing but a quit writes), the diagnostics log ends as a quit ends
// it, and the program ends with status 0, not by the signal. A second signal
// of another kind, as the end of a login session sends, cuts that quit short
// in nothing; a program started with SIGHUP ignored (`nohup`) keeps ignoring it,
// and one started with the three blocked (a launcher's mask) still quits.
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/meetingai/Corrections.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/WebServiceFake.h"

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

namespace fs = std::filesystem;

// The signals a process ignores ("SigIgn") or its main thread blocks
// ("SigBlk"), from the kernel's own account of it.
std::uint64_t signalSet(pid_t pid, const std::string& which)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(which + ":"))
            return std::stoull(line.substr(which.size() + 1), nullptr, 16);
    return 0;
}
std::uint64_t ignoredSignals(pid_t pid) { return signalSet(pid, "SigIgn"); }

class QuitSignalsAsOthersExpectE2E : public cmdtest::OfflineFixture {
protected:
    fs::path pendingPath() const { return home.path / ".simulTalk/pending_corrections.dat"; }
    std::shared_ptr<platform::DataProtector> protector()
    {
        return platform::makeKeyFileProtector({ home.path / ".simulTalk/.protect_key" });
    }
};

// nohup, or a shell that started the program with SIGHUP ignored: the
// hang-up of the terminal it came from is not the program's to take.
TEST_F(QuitSignalsAsOthersExpectE2E, AHangUpIgnoredAtTheStartStaysIgnored)
{
    runFromOwnFolder();
    auto child = start({ .diagnostics = true, .hangupIgnored = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    EXPECT_NE(ignoredSignals(child->pid()) & (std::uint64_t(1) << (SIGHUP - 1)), 0u) << "SIGHUP is caught";
    ASSERT_EQ(::kill(child->pid(), SIGHUP), 0);
    // Still the operator's: the console answers and nothing began to quit.
    auto r = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
    ASSERT_TRUE(r) << child->log();
    EXPECT_EQ(linesWith("app_shutdown_complete"), 0u) << joined(diagLines());
    quit(*child);
}

// A launcher that blocks signals in its threads hands the mask on to what it
// starts: the program unblocks the ones it takes as a request to quit, so
// SIGTERM still runs the quit.
TEST_F(QuitSignalsAsOthersExpectE2E, StartedWithTheSignalsBlockedASigtermStillQuits)
{
    runFromOwnFolder();
    auto child = start({ .diagnostics = true, .blockedSignals = { SIGTERM, SIGINT, SIGHUP } });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    const std::uint64_t quitSet = (std::uint64_t(1) << (SIGTERM - 1)) | (std::uint64_t(1) << (SIGINT - 1))
        | (std::uint64_t(1) << (SIGHUP - 1));
    EXPECT_EQ(signalSet(child->pid(), "SigBlk") & quitSet, 0u) << "still blocked";
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    expectCleanExit(*child);
    expectNoReports(child->log());
    const auto lines = diagLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << joined(lines);
}

// The end of a login session sends SIGTERM and SIGHUP: the quit the first
// began runs to its end and saves what a quit saves, the console's place and
// the corrections the service has not taken.
TEST_F(QuitSignalsAsOthersExpectE2E, SigtermThenSighupQuitsOnceAndSavesEverything)
{
    const std::vector<meetingai::CorrectionUpload> queued {
        meetingai::terminologyCorrection("General", "zh", "en", "心肌", "myocardium"),
        meetingai::asrCorrections({ "医学", "qwen", "qwen3-asr" }, "中文", { { "心机", "心肌" } }).front(),
    };
    meetingai::PendingCorrections(pendingPath(), *protector()).savePendingCorrections(queued);
    web().setFault(fakes::WebPort::Primary, "/api/v1/corrections", fakes::WebFault { .status = 503, .code = "unavailable" });
    web().setFault(fakes::WebPort::Backup, "/api/v1/corrections", fakes::WebFault { .status = 503, .code = "unavailable" });
    runFromOwnFolder();
    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return correctionPosts() >= 1; }))
        << child->log();
    // Read and refused: from here only the quit writes the queue back.
    fs::remove(pendingPath());
    const auto prefsPath = home.path / ".config/com.simultalk/preferences.json";

    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(child->pid(), SIGHUP), 0);
    expectCleanExit(*child);
    expectNoReports(child->log());

    auto prefs = core::readFile(prefsPath);
    ASSERT_TRUE(prefs) << prefs.error().message();
    const Json saved = Json::parse(*prefs, nullptr, false);
    EXPECT_TRUE(saved.is_object() && saved.contains("main.window.width")) << *prefs;
    const auto kept = meetingai::PendingCorrections(pendingPath(), *protector()).loadPendingCorrections();
    ASSERT_EQ(kept.size(), 2u) << "the refused queue, saved by the quit";
    EXPECT_EQ(kept[0].ClientEventID, queued[0].ClientEventID);
    const auto lines = diagLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << joined(lines);
}

} // namespace
