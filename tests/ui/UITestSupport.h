#pragma once

#include <cstddef>
#include <string>

#include "internal/audio/Device.h"
#include "internal/core/Clock.h"
#include "internal/ui/runtime/UITaskQueue.h"

// What the window side's tests share, written once: the UI queue and the
// manual clock driven the way a test drives them (the test's thread is the
// UI thread: it pumps), and a capture device as the recorder lists it.
namespace uitest {

// Runs UI tasks until none is left, tasks posted by tasks included; returns
// how many ran.
inline std::size_t pump(ui::UITaskQueue& queue)
{
    std::size_t n = 0;
    while (std::size_t ran = queue.pumpUITasks())
        n += ran;
    return n;
}

// Turns of the work due now on the manual clock (time does not move) and the
// UI tasks it posts, until both are idle. False when they keep posting work
// to each other past `rounds` turns.
inline bool settle(core::ManualClock& clock, ui::UITaskQueue& queue, int rounds = 100)
{
    for (int i = 0; i < rounds; ++i) {
        clock.runUntilIdle();
        if (queue.pumpUITasks() == 0 && queue.depth() == 0)
            return true;
    }
    return false;
}

// A capture device as the recorder lists it.
inline audio::Device input(std::string id, std::string label)
{
    audio::Device d;
    d.Kind = "audioinput";
    d.DeviceID = std::move(id);
    d.Label = std::move(label);
    d.SampleRate = 48000;
    return d;
}

} // namespace uitest
