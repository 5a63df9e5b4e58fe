#pragma once

#include "internal/core/TaskGroup.h"

namespace ui {

// The background tasks the shell starts, kept so that shutdown can stop
// every one of them before the objects they use are freed, under the quit's
// deadline.
using ShellTasks = core::TaskGroup;

} // namespace ui
