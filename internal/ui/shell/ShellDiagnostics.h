#pragma once

#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/DiagnosticsTicker.h"

// The diagnostics ticker's sources as the shell has them, and the press log
// of the console's buttons and drop-downs.
namespace ui {

class AudienceDisplayRoad;
class ControlWindow;
class TranslationRoad;
class TranslationStatusLabels;
class UITaskQueue;

// The queue's counters, the translation road's figures and status line, the
// audience display road's counters and latency windows and the process's
// memory; the text goes to the labels' diagnostics line. Each of the road,
// the display road and the labels must outlive the ticker and its tasks.
DiagnosticsSources shellDiagnosticsSources(UITaskQueue& queue, TranslationRoad& road, const AudienceDisplayRoad& display,
    TranslationStatusLabels& labels);

// Wraps the handler each listed control has now; call once, after every
// handler is set and before the window shows.
void instrumentConsole(ControlWindow& console, const DiagLoggerPtr& logger, const core::Clock& clock);

} // namespace ui
