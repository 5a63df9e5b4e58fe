#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/ui/scriptwindow/ImportSummary.h"

namespace core {
class TaskRunner;
}
namespace windowctl {
class WindowCtl;
}

// What script mode's windows take from the application besides the
// manager: the context's task runner for their background work,
// recognition's answer on which languages only Azure recognises, the native
// file dialog and file manager, and the user's folders (to tell a meeting
// plan's script from the operator's own).
namespace ui {

struct ScriptWindowParts {
    core::TaskRunner* runner = nullptr;
    NeedsAzure needsAzure;
    windowctl::WindowCtl* ctl = nullptr;
    core::Environment environment;
};

// Lets the operator choose a file; calls `chosen` with its path on the UI
// thread, or not at all when the choice is cancelled.
using ScriptFilePicker
    = std::function<void(const std::string& title, std::function<void(const std::string& path)> chosen)>;

} // namespace ui
