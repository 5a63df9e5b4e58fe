#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "toolkit/testing/TestDriver.h"

namespace toolkittest {

// Frames until `done` holds. What a test waits for runs elsewhere (the
// window manager and the compositor are other processes, window operations
// run on their own worker): on a busy machine it may lag any number of
// frames, so the only limit is a hang guard of a minute. `pause` leaves the
// other processes a moment after each frame. False when the guard ended.
inline bool settleFrames(const std::function<bool()>& done, std::chrono::milliseconds pause = {})
{
    auto& driver = toolkit::test::TestDriver::instance();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        driver.runFrames(1);
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace toolkittest
