#include "internal/ui/shell/ConsoleStatus.h"

#include "internal/core/Utf8.h"
#include "internal/ui/shell/ControlWindow.h"

namespace ui {

void ConsoleStatus::setDiagnosticsText(const std::string& text)
{
    m_console.diagnosticsLabel->setText(text);
    m_console.diagnosticsLabel->refresh();
}

// The status line carries error texts made of paths and of what other
// programs and files said, in any bytes; the line itself is valid UTF-8.
void ConsoleStatus::show(const std::string& text) { m_console.setStatus(core::utf8::toValid(text)); }

} // namespace ui
