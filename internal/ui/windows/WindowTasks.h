#pragma once

#include "internal/core/TaskGroup.h"

namespace ui {

// The named background tasks of one window owner; destroying the set asks
// the rest to stop and waits for them.
using WindowTasks = core::TaskGroup;

} // namespace ui
