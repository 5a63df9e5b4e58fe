/*
 * Puts status texts on the control window's line, with m_rule deciding which text is due. Answers,
 * progress, failures and recoveries all go into the rule and then through refresh, which shows a
 * changed line and sets a timer for the rule's next change. The timer only queues a UI task, and
 * that task calls refresh again.
 */
#include "internal/ui/shell/ConsoleStatus.h"

#include "internal/ui/runtime/StatusWords.h"
#include "internal/ui/shell/ControlWindow.h"

namespace ui {

ConsoleStatus::ConsoleStatus(ControlWindow& console, core::Clock& clock, UITaskQueue& queue, DiagLoggerPtr diag)
    : m_console(console)
    , m_clock(clock)
    , m_queue(queue)
    , m_diag(std::move(diag))
    , m_rule(clock)
    , m_self(std::make_shared<ConsoleStatus*>(this))
{
}

// Timer and queued task share the m_self cell, not this object. Clearing it turns a task already
// in the queue into a no-op, which cancelling the timer alone could not do.
ConsoleStatus::~ConsoleStatus()
{
    *m_self = nullptr;
    m_change.cancel();
}

void ConsoleStatus::setStatusText(const std::string& text)
{
    m_rule.answer(text);
    refresh();
}

void ConsoleStatus::setProgressText(const std::string& text)
{
    m_rule.progress(text);
    refresh();
}

void ConsoleStatus::fail(const StatusSource& source, const std::string& text)
{
    // Logged only when the rule returns true, while the line is refreshed either way.
    if (m_rule.fail(source, text))
        diagPrintf(m_diag, "status_failure source=%q failing=%d text=%q", source.key, m_rule.failing(), text);
    refresh();
}

void ConsoleStatus::recover(const StatusSource& source)
{
    if (m_rule.recover(source))
        diagPrintf(m_diag, "status_recovered source=%q failing=%d", source.key, m_rule.failing());
    refresh();
}

void ConsoleStatus::refresh()
{
    if (auto line = m_rule.line(); line && *line != m_shown)
        show(*line);
    // Only one timer is kept: the old one is dropped even when no further change is due.
    m_change.cancel();
    const auto next = m_rule.nextChange();
    if (!next)
        return;
    // The clock takes a delay, so a change due at 12 s asked for at 10 s waits 2 s.
    m_change = m_clock.after(*next - m_clock.now(), [self = m_self, &queue = m_queue] {
        queue.enqueueUI("status_line_due", [self] {
            if (*self)
                (*self)->refresh();
        });
    });
}

void ConsoleStatus::setDiagnosticsText(const std::string& text)
{
    m_console.diagnosticsLabel->setText(text);
    m_console.diagnosticsLabel->refresh();
}

// The status line carries texts made of paths and of what other programs
// and files said, in any bytes: the line shows words, the reason goes to
// the log.
void ConsoleStatus::show(const std::string& text)
{
    // Keeps the raw text, not the readable words, because refresh compares it with the rule's raw
    // line; otherwise a shortened text would look changed and be logged at each refresh.
    m_shown = text;
    std::string cut;
    const std::string words = readableStatusText(text, &cut);
    if (!cut.empty())
        diagPrintf(m_diag, "status_reason_logged shown=%q reason=%q", words, cut);
    m_console.setStatus(words);
}

} // namespace ui
