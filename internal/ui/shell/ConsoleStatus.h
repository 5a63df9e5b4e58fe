#pragma once

#include <memory>
#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/translation/TranslationSeams.h"

// The control window's status line and diagnostics label as the roads,
// recognition control and the rooms write them, with the rule of the status
// line (StatusRule). UI thread.
namespace ui {

class ControlWindow;

class ConsoleStatus final : public TranslationStatusLabels {
public:
    // The console, the clock and the queue outlive the object.
    ConsoleStatus(ControlWindow& console, core::Clock& clock, UITaskQueue& queue);
    ~ConsoleStatus() override;
    ConsoleStatus(const ConsoleStatus&) = delete;
    ConsoleStatus& operator=(const ConsoleStatus&) = delete;

    void setStatusText(const std::string& text) override { write(StatusKind::Operator, text); }
    void holdStatusText(const std::string& text) override { write(StatusKind::Held, text); }
    void setProgressText(const std::string& text) override { write(StatusKind::Progress, text); }
    void holdUntilReleased(const std::string& text) override { write(StatusKind::Standing, text); }
    void releaseStatusText(const std::string& text) override;
    void setDiagnosticsText(const std::string& text) override;

private:
    void write(StatusKind kind, const std::string& text);
    // Puts a standing status back once nothing else is due on the line.
    void comeBack();
    void show(const std::string& text);

    ControlWindow& m_console;
    core::Clock& m_clock;
    UITaskQueue& m_queue;
    StatusRule m_rule;
    std::string m_shown;
    // When an operator status gives way to a standing one, with nothing
    // else written meanwhile.
    core::Timer m_comeBack;
    // Cleared as the object goes: a come-back posted before runs no more.
    std::shared_ptr<ConsoleStatus*> m_self;
};

} // namespace ui
