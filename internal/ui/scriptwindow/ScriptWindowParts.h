#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/ui/scriptwindow/ImportSummary.h"

namespace core {
class TaskRunner;
}

// What script mode's windows take from the application besides the
// manager: the context's task runner for their background work and
// recognition's answer on which languages only Azure recognises.
namespace ui {

struct ScriptWindowParts {
    core::TaskRunner* runner = nullptr;
    NeedsAzure needsAzure;
};

// Lets the operator choose a file; calls `chosen` with its path on the UI
// thread, or not at all when the choice is cancelled.
using ScriptFilePicker
    = std::function<void(const std::string& title, std::function<void(const std::string& path)> chosen)>;

} // namespace ui
