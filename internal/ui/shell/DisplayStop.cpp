#include "internal/ui/shell/DisplayStop.h"

#include "internal/core/Format.h"
#include "internal/core/TaskGroup.h"
#include "toolkit/MainThread.h"

namespace ui {

bool stopDisplayWork(SubtitleStyles& styles, WindowOpQueue& ops, core::Clock& clock, core::Duration wait,
    const std::function<void(const std::string&)>& log)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Queued operations are dropped first: a refit woken while they still
    // waited would let the worker run the next one during the shutdown.
    ops.refuse();
    // Cancelled before the wait: a refit asleep on the worker would hold it
    // for its whole spacing, or for ever on a clock that does not move.
    styles.stopRefits();
    if (ops.close(clock, wait))
        return true;
    if (log)
        log(core::outlivedStopLine("window_op_queue", wait) + core::sprintf(" (in %q)", ops.running()));
    return false;
}

} // namespace ui
