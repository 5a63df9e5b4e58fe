#include "internal/ui/shell/ConsoleStatus.h"

#include "internal/core/Utf8.h"
#include "internal/ui/shell/ControlWindow.h"

namespace ui {

ConsoleStatus::ConsoleStatus(ControlWindow& console, core::Clock& clock, UITaskQueue& queue)
    : m_console(console)
    , m_clock(clock)
    , m_queue(queue)
    , m_rule(clock)
    , m_self(std::make_shared<ConsoleStatus*>(this))
{
}

ConsoleStatus::~ConsoleStatus()
{
    *m_self = nullptr;
    m_comeBack.cancel();
}

void ConsoleStatus::write(StatusKind kind, const std::string& text)
{
    if (m_rule.admit(kind, text))
        show(text);
    else
        comeBack();
    if (kind != StatusKind::Operator)
        return;
    // A save that failed comes back once the operator has read the answer.
    m_comeBack.cancel();
    const auto until = m_rule.operatorUntil();
    if (!until)
        return;
    m_comeBack = m_clock.after(*until - m_clock.now(), [self = m_self, &queue = m_queue] {
        queue.enqueueUI("status_standing_back", [self] {
            if (*self)
                (*self)->comeBack();
        });
    });
}

void ConsoleStatus::releaseStatusText(const std::string& text)
{
    if (auto next = m_rule.release(text); next && *next != m_shown)
        show(*next);
}

void ConsoleStatus::comeBack()
{
    if (auto back = m_rule.standing(); back && *back != m_shown)
        show(*back);
}

void ConsoleStatus::setDiagnosticsText(const std::string& text)
{
    m_console.diagnosticsLabel->setText(text);
    m_console.diagnosticsLabel->refresh();
}

// The status line carries error texts made of paths and of what other
// programs and files said, in any bytes; the line itself is valid UTF-8.
void ConsoleStatus::show(const std::string& text)
{
    m_shown = text;
    m_console.setStatus(core::utf8::toValid(text));
}

} // namespace ui
