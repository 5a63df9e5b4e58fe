#pragma once

#include "internal/core/TaskGroup.h"

namespace ui {

// The background tasks the shell starts, kept so that shutdown can stop
// every one of them before the objects they use are freed; each wait is
// bounded on the shell's clock.
using ShellTasks = core::TaskGroup;

} // namespace ui
