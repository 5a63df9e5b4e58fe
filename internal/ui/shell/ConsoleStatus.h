#pragma once

#include <string>

#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/translation/TranslationSeams.h"

// The control window's status line and diagnostics label as the roads,
// recognition control and the rooms write them, with the hold rule of the
// status line. UI thread.
namespace ui {

class ControlWindow;

class ConsoleStatus final : public TranslationStatusLabels {
public:
    // The console outlives the object.
    explicit ConsoleStatus(ControlWindow& console)
        : m_console(console)
    {
    }
    void setStatusText(const std::string& text) override
    {
        if (m_hold.plain())
            show(text);
    }
    void holdStatusText(const std::string& text) override
    {
        if (m_hold.hold(text))
            show(text);
    }
    void setProgressText(const std::string& text) override
    {
        if (m_hold.progress())
            show(text);
    }
    void releaseStatusText(const std::string& text) override { m_hold.release(text); }
    void setDiagnosticsText(const std::string& text) override;

private:
    void show(const std::string& text);

    ControlWindow& m_console;
    StatusHold m_hold;
};

} // namespace ui
