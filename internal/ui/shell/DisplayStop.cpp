#include "internal/ui/shell/DisplayStop.h"

#include "toolkit/MainThread.h"

namespace ui {

bool stopDisplayWork(SubtitleStyles& styles, WindowOpQueue& ops)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Queued operations are dropped first: a refit woken while they still
    // waited would let the worker run the next one during the shutdown.
    ops.refuse();
    // Cancelled before the wait: a refit asleep on the worker would hold it
    // for its whole spacing, or for ever on a clock that does not move.
    styles.stopRefits();
    return ops.close();
}

} // namespace ui
