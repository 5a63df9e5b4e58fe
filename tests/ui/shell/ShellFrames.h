#pragma once

#include <chrono>
#include <functional>
#include <future>

#include "internal/core/Clock.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/testing/TestDriver.h"

namespace shelltest {

// Frames until `done` holds. Window operations and their checks run on their
// own worker, so only a hang guard of a minute bounds the wait.
inline bool settleFrames(const std::function<bool()>& done)
{
    auto& td = toolkit::test::TestDriver::instance();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < guard)
        if (td.runUntil(done, 50))
            return true;
    return false;
}

// Runs frames (they serve the worker's main-thread calls) until a window
// operation posted now has run. False when the queue refused it or the hang
// guard ended. With a manual clock, time moves 20 ms a frame: the subtitle
// windows' operations wait on it.
inline bool drainWindowOps(ui::Shell& shell, core::ManualClock* clock = nullptr)
{
    auto idle = std::async(std::launch::async, [&] { return bool(shell.display().windowOps().Do("test_drain", [] { })); });
    if (!settleFrames([&] {
            if (clock)
                clock->advance(std::chrono::milliseconds(20));
            return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }))
        return false;
    return idle.get();
}

// Ends a shell whose context runs on a manual clock: the window operations
// drained, the subtitle windows' option retries ended with time moving,
// then every task stopped.
inline void stopShellOnManualClock(ui::Shell& shell, core::ManualClock& clock)
{
    (void)drainWindowOps(shell, &clock);
    auto options = std::async(std::launch::async, [&] { shell.display().options().waitForTasks(); });
    settleFrames([&] {
        clock.advance(std::chrono::milliseconds(500));
        return options.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    options.wait();
    shell.stopTasks();
}

} // namespace shelltest
