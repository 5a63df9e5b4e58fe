#pragma once

#include <functional>
#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/DiagnosticsTicker.h"

// The diagnostics ticker's sources as the shell has them, and the press log
// of the console's buttons and drop-downs.
namespace ui {

class ControlWindow;
class TranslationRoad;
class UITaskQueue;

// What the audience display road reports. Until the display road is joined
// the members stay empty: no audience figures, no latency windows (the
// ticker reads zeros).
struct DisplayDiagnostics {
    std::function<AudienceFigures()> audience;
    std::function<const SloLatencyWindow*()> sentenceEndLatency;
    std::function<const SloLatencyWindow*()> previewLatency;
};

// The queue's counters, the translation road's figures and status line, the
// display's hooks and the process's memory; `setLabel` runs on the UI thread.
DiagnosticsSources shellDiagnosticsSources(UITaskQueue& queue, TranslationRoad& road, const DisplayDiagnostics& display,
    std::function<void(const std::string&)> setLabel);

// Wraps the handler each listed control has now; call once, after every
// handler is set and before the window shows.
void instrumentConsole(ControlWindow& console, const DiagLoggerPtr& logger, const core::Clock& clock);

} // namespace ui
