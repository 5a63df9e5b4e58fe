#include "internal/ui/shell/ConsoleStatus.h"

#include "internal/ui/shell/ControlWindow.h"

namespace ui {

void ConsoleStatus::setDiagnosticsText(const std::string& text)
{
    m_console.diagnosticsLabel->setText(text);
    m_console.diagnosticsLabel->refresh();
}

void ConsoleStatus::show(const std::string& text) { m_console.setStatus(text); }

} // namespace ui
