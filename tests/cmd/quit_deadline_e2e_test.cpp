// A start that hangs before the console exists (its X server frozen, so the
// connection's first answer never comes) still ends when asked to quit: the
// first signal arms the quit's one deadline at once, and when it passes the
// program says what did not stop, on standard error and in its diagnostics
// log, and ends with status 1, never by the signal and never hanging on.
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cmd/PrivateXvfb.h"
#include "tests/cmd/ProgramFixture.h"

namespace {

using namespace std::chrono_literals;

// Whether the process catches `sig`, from the kernel's own account of it.
bool catches(pid_t pid, int sig)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

class QuitDeadlineE2E : public cmdtest::OfflineFixture {
};

TEST_F(QuitDeadlineE2E, AStartHungOnAFrozenDisplayEndsWithinTheDeadlineOfTheFirstSignal)
{
    cmdtest::PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    display = xvfb.display();
    ASSERT_TRUE(xvfb.freeze());
    runFromOwnFolder();
    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    // Sent once the program takes the signal as a request (its first
    // moments, before anything else of it runs); a minute's hang guard.
    const auto guard = std::chrono::steady_clock::now() + 1min;
    while (!catches(child->pid(), SIGTERM)) {
        ASSERT_TRUE(child->running()) << child->log();
        ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the signal is never caught\n" << child->log();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    const auto status = child->waitExit();
    ASSERT_TRUE(status) << "still running after the hang guard\n" << child->log();
    const std::string log = child->log();
    EXPECT_EQ(*status, 1) << log;
    const std::string fault = "fatal: 1 task(s) did not stop (program_start) within 5s of the quit's request (SIGTERM)";
    EXPECT_NE(log.find(fault), std::string::npos) << log;
    expectNoReports(log);
    // Also where a desktop start keeps it: the diagnostics log.
    EXPECT_EQ(linesWith("fatal:", "(program_start)"), 1u) << cmdtest::joined(diagLines());
    xvfb.thaw();
}

} // namespace
