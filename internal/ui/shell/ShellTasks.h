#pragma once

#include <chrono>

#include "internal/core/TaskGroup.h"

namespace ui {

// The background tasks the shell starts, kept so that shutdown can stop
// every one of them before the objects they use are freed; each wait is
// bounded on the shell's clock.
using ShellTasks = core::TaskGroup;

// How long the quit waits for a task after asking it to stop. One that is
// still running then does not stop at all: a fault, after which nothing it
// may use is freed.
inline constexpr auto kTaskStopBound = std::chrono::seconds(3);

} // namespace ui
