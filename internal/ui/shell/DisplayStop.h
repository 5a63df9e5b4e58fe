#pragma once

#include <functional>
#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/runtime/WindowOpQueue.h"

// The audience side's late work, stopped in one ordered step before the
// subtitle windows and the display go: the style refits are cancelled first
// (a refit sleeping out its spacing wakes and does nothing), then the
// window-operation queue is closed (queued operations never run) and its
// worker waited for, at most `wait` on the clock. Main thread; a second call
// only finds the worker ended. False, with a line on `log`, when the worker
// outlived the wait.
namespace ui {

bool stopDisplayWork(SubtitleStyles& styles, WindowOpQueue& ops, core::Clock& clock, core::Duration wait,
    const std::function<void(const std::string&)>& log);

} // namespace ui
