/*
 * Decides which one text the status line shows, from the order of writes and the clock. The
 * writers store an answer with its deadline, one progress text, and the failures in order of
 * arrival. line() chooses among them at the moment it is called, so whoever shows the text has to
 * ask again at nextChange(), when an answer gives way without a new write.
 */
#include "internal/ui/runtime/StatusLine.h"

#include <algorithm>

namespace ui {

StatusRule::StatusRule(core::Clock& clock)
    : m_clock(clock)
{
}

void StatusRule::answer(const std::string& text)
{
    m_answer = text;
    m_answerUntil = m_clock.now() + operatorStatusReadable;
    m_answerSeq = ++m_seq;
}

void StatusRule::progress(const std::string& text)
{
    m_progress = text;
    m_progressSeq = ++m_seq;
}

bool StatusRule::fail(const StatusSource& source, const std::string& text)
{
    auto it = std::find_if(m_failures.begin(), m_failures.end(), [&](const Failure& f) { return f.source == source; });
    if (it != m_failures.end()) {
        // Told again in the same words, it keeps its place: a reconnect loop
        // does not push another source's failure back at every attempt.
        if (it->text == text)
            return false;
        // New words move the source to the back of the list, where line() looks for the newest
        // failure.
        m_failures.erase(it);
    }
    m_failures.push_back({ source, text });
    return true;
}

bool StatusRule::recover(const StatusSource& source)
{
    return std::erase_if(m_failures, [&](const Failure& f) { return f.source == source; }) > 0;
}

bool StatusRule::failing(const StatusSource& source) const { return failure(source).has_value(); }

std::optional<std::string> StatusRule::failure(const StatusSource& source) const
{
    for (const auto& f : m_failures)
        if (f.source == source)
            return f.text;
    return std::nullopt;
}

bool StatusRule::answerReadable() const { return m_answer && m_clock.now() < m_answerUntil; }

std::optional<std::string> StatusRule::line() const
{
    if (answerReadable())
        return m_answer;
    if (!m_failures.empty())
        return failureLine(m_failures.back().text, m_failures.size());
    // Both numbers come from one counter: answer 1 then progress 2 shows the progress once the
    // answer's time is over; progress 1 then answer 2 leaves the answer standing.
    if (m_progress && m_progressSeq > m_answerSeq)
        return m_progress;
    return m_answer;
}

std::optional<core::TimePoint> StatusRule::nextChange() const
{
    if (answerReadable())
        return m_answerUntil;
    return std::nullopt;
}

std::string failureLine(const std::string& newest, std::size_t failing)
{
    if (failing <= 1)
        return newest;
    return newest + "（另有 " + std::to_string(failing - 1) + " 项问题未解决）";
}

} // namespace ui
