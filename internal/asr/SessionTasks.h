#pragma once

#include "internal/core/TaskGroup.h"

namespace asr {

// The session tasks of one engine. A task ends by itself; destroying the set
// asks every task still running to stop (through its stop token) and waits
// for it under the quit's deadline, so no session outlives the engine that
// started it.
using SessionTasks = core::TaskGroup;

} // namespace asr
