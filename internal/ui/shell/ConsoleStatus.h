#pragma once

#include <memory>
#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/translation/TranslationSeams.h"

// The control window's status line and diagnostics label as the roads,
// recognition control and the rooms write them, with the rule of the status
// line (StatusRule) and the operator's words (StatusWords.h). UI thread.
namespace ui {

class ControlWindow;

class ConsoleStatus final : public TranslationStatusLabels {
public:
    // The console, the clock and the queue outlive the object; without a
    // logger, the reasons cut from the line go nowhere.
    ConsoleStatus(ControlWindow& console, core::Clock& clock, UITaskQueue& queue, DiagLoggerPtr diag = {});
    ~ConsoleStatus() override;
    ConsoleStatus(const ConsoleStatus&) = delete;
    ConsoleStatus& operator=(const ConsoleStatus&) = delete;

    void setStatusText(const std::string& text) override;
    void setProgressText(const std::string& text) override;
    void fail(const StatusSource& source, const std::string& text) override;
    void recover(const StatusSource& source) override;
    void setDiagnosticsText(const std::string& text) override;

    // What the rule holds (tests).
    const StatusRule& rule() const { return m_rule; }

private:
    // Shows what the rule says now, and looks again when that changes with
    // nothing written (an answer's time ends).
    void refresh();
    void show(const std::string& text);

    ControlWindow& m_console;
    core::Clock& m_clock;
    UITaskQueue& m_queue;
    DiagLoggerPtr m_diag;
    StatusRule m_rule;
    std::string m_shown;
    core::Timer m_change;
    // Cleared as the object goes: a look posted before runs no more.
    std::shared_ptr<ConsoleStatus*> m_self;
};

} // namespace ui
