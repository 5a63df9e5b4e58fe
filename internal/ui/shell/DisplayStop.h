#pragma once

#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/runtime/WindowOpQueue.h"

// The audience side's late work, stopped in one ordered step before the
// subtitle windows and the display go: the style refits are cancelled first
// (a refit sleeping out its spacing wakes and does nothing), then the
// window-operation queue is closed (queued operations never run) and its
// worker waited for, under the quit's deadline. Main thread; a second call
// only finds the worker ended. False when the worker was still running as
// the deadline passed (its end returned: a test's).
namespace ui {

bool stopDisplayWork(SubtitleStyles& styles, WindowOpQueue& ops);

} // namespace ui
