#pragma once

#include <chrono>
#include <functional>
#include <future>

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
// guard ended.
inline bool drainWindowOps(ui::Shell& shell)
{
    auto idle = std::async(std::launch::async, [&] { return bool(shell.display().windowOps().Do("test_drain", [] { })); });
    if (!settleFrames([&] { return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        return false;
    return idle.get();
}

} // namespace shelltest
