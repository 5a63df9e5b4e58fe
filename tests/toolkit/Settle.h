#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "toolkit/testing/TestDriver.h"

namespace toolkittest {

// Turns until `done` holds. What a test waits for runs elsewhere (the
// window manager and the compositor are other processes, window operations
// run on their own worker): on a busy machine it may lag any number of
// turns, so the only limit is a hang guard of a minute. `pause` leaves the
// other processes a moment after each turn. False when the guard ended.
inline bool settleTurns(const std::function<bool()>& done, const std::function<void()>& turn,
    std::chrono::milliseconds pause = {})
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        turn();
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    return true;
}

// The same, a frame a turn.
inline bool settleFrames(const std::function<bool()>& done, std::chrono::milliseconds pause = {})
{
    return settleTurns(done, [] { toolkit::test::TestDriver::instance().runFrames(1); }, pause);
}

} // namespace toolkittest
