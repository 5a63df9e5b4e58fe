#pragma once

#include "internal/core/Clock.h"

// Waiting for another process to end, bounded by a time-out on the given
// clock. The process need not be our child: it is watched through a pidfd.
namespace platform {

enum class ExitWait {
    Ended,    // it ended while we waited
    NotFound, // a pid of 0 or less, or one that cannot be opened (already gone, not ours to see)
    TimedOut, // still running when the time-out passed
};

// Returns when the process ends or `timeout` has passed on `clock`,
// whichever comes first. A process that cannot be opened counts as ended and
// returns at once, as does a pid of 0 or less.
ExitWait waitForExit(int pid, core::Duration timeout, core::Clock& clock);

} // namespace platform
