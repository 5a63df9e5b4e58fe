/*
 * Runs waitForExit against real child processes but on a manual clock, so a time-out of 30 seconds
 * passes only when a test advances it. Each child lives until its standard input is closed or it
 * is killed, which lets a test choose what ends the wait.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "internal/platform/ChildProcess.h"
#include "internal/platform/ProcessExit.h"

namespace {

using namespace std::chrono_literals;
using platform::ExitWait;

// A child that runs until its standard input closes.
std::unique_ptr<platform::ChildProcess> startReader()
{
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    // The exec puts cat in the shell's place, so the child's pid is that of the process that ends
    // with its input.
    o.args = { "-c", "exec cat >/dev/null" };
    o.pipeStdout = false;
    o.pipeStderr = false;
    auto c = platform::defaultLauncher().spawn(o);
    EXPECT_TRUE(c) << c.error().message();
    return std::move(*c);
}

TEST(WaitForExit, ReturnsWhenTheProcessEnds)
{
    core::ManualClock clock;
    auto child = startReader();
    auto waited = std::async(std::launch::async, [&] { return platform::waitForExit(child->pid(), 30s, clock); });
    // Once the timer has started, the wait is under way.
    ASSERT_TRUE(clock.waitForTimersStarted(1));
    EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
    child->closeStdin();
    // No time passes on the clock: only the end of the process wakes it.
    EXPECT_EQ(waited.get(), ExitWait::Ended);
    EXPECT_TRUE(child->wait()->success());
}

TEST(WaitForExit, ReturnsAtOnceWithoutAProcess)
{
    core::ManualClock clock;
    auto child = startReader();
    int gone = child->pid();
    child->closeStdin();
    // Reaps the child; until then its pid would still exist as a zombie.
    ASSERT_TRUE(child->wait());
    for (int pid : { 0, -1, gone })
        EXPECT_EQ(platform::waitForExit(pid, 30s, clock), ExitWait::NotFound) << pid;
    // No timer was started, so none of the three calls began a timed wait.
    EXPECT_EQ(clock.timersStarted(), 0u);
}

TEST(WaitForExit, GivesUpAfterTheTimeOutWhileTheProcessRuns)
{
    core::ManualClock clock;
    auto child = startReader();
    auto waited = std::async(std::launch::async, [&] { return platform::waitForExit(child->pid(), 30s, clock); });
    ASSERT_TRUE(clock.waitForTimersStarted(1));
    // 29 of the 30 seconds leave the wait pending; the next one completes it.
    clock.advance(29s);
    EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_EQ(waited.get(), ExitWait::TimedOut);
    EXPECT_EQ(::kill(child->pid(), 0), 0); // still running
    EXPECT_EQ(platform::waitForExit(child->pid(), 0s, clock), ExitWait::TimedOut);
    child->kill();
    ASSERT_TRUE(child->wait());
}

} // namespace
