#pragma once

#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/translation/TranslationSeams.h"

// The control window's status line and diagnostics label as the roads,
// recognition control and the rooms write them, with the rule of the status
// line (StatusRule). UI thread.
namespace ui {

class ControlWindow;

class ConsoleStatus final : public TranslationStatusLabels {
public:
    // The console and the clock outlive the object.
    ConsoleStatus(ControlWindow& console, core::Clock& clock)
        : m_console(console)
        , m_rule(clock)
    {
    }
    void setStatusText(const std::string& text) override { write(StatusKind::Operator, text); }
    void holdStatusText(const std::string& text) override { write(StatusKind::Held, text); }
    void setProgressText(const std::string& text) override { write(StatusKind::Progress, text); }
    void releaseStatusText(const std::string& text) override { m_rule.release(text); }
    void setDiagnosticsText(const std::string& text) override;

private:
    void write(StatusKind kind, const std::string& text)
    {
        if (m_rule.admit(kind, text))
            show(text);
    }
    void show(const std::string& text);

    ControlWindow& m_console;
    StatusRule m_rule;
};

} // namespace ui
