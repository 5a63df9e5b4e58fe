#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Clock.h"

namespace ui {

// How long an operator status stays readable before routine progress may
// replace it.
inline constexpr core::Duration operatorStatusReadable = std::chrono::seconds(2);

// The control window's status line ("状态：..."), the one place both roads,
// recognition control and the rooms write to. Every write is of one of four
// kinds, and one rule (StatusRule) decides what shows:
// - held (holdStatusText): a failure the operator must see whenever they
//   look (a recogniser that refuses the key, a target language failing, an
//   upload the service refused). It shows at once and stays until its
//   writer lets it go (releaseStatusText) or another held or operator status
//   replaces it.
// - operator (setStatusText): the answer to what the operator just did
//   (cleared, stopped, switched, saved, refused) and any other news to be
//   read once. It shows at once, in place of anything, and stays readable
//   for operatorStatusReadable before progress may replace it.
// - progress (setProgressText): the routine of the live run (the translation
//   state, a request's summary, recognition's updates). It shows only while
//   no held or standing status and no operator status younger than
//   operatorStatusReadable does.
// - standing (holdUntilReleased): a save that failed, so that what the
//   operator changed is not kept. It shows at once and stands until its
//   writer lets it go (a later save of the same file succeeded): an operator
//   status takes its place for operatorStatusReadable and a held one while it
//   is held, then it comes back; progress never replaces it. When it is let
//   go while it shows, the line goes back to the latest progress.
// UI thread.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void holdStatusText(const std::string& text) { setStatusText(text); }
    virtual void setProgressText(const std::string& text) { setStatusText(text); }
    virtual void holdUntilReleased(const std::string& text) { holdStatusText(text); }
    // Lets the held or standing text go when it is still `text`; what shows
    // of a held one stays until the next write.
    virtual void releaseStatusText(const std::string& text) { (void)text; }
};

enum class StatusKind { Held, Operator, Progress, Standing };

// The rule of the status line, for a status line over whatever shows the
// text: each write asks whether it shows. Time is the clock's (the
// application context's; a test's manual clock).
class StatusRule {
public:
    explicit StatusRule(core::Clock& clock)
        : m_clock(clock)
    {
    }

    // Whether a write of `kind` shows now; one that does is what the rule
    // keeps from then on.
    bool admit(StatusKind kind, const std::string& text)
    {
        switch (kind) {
        case StatusKind::Standing:
            // Told again, it is the newest.
            std::erase(m_standing, text);
            m_standing.push_back(text);
            m_held.reset();
            m_operatorUntil.reset();
            return true;
        case StatusKind::Held:
            m_held = text;
            m_operatorUntil.reset();
            return true;
        case StatusKind::Operator:
            m_held.reset();
            m_operatorUntil = m_clock.now() + operatorStatusReadable;
            return true;
        case StatusKind::Progress:
            m_progress = text;
            if (m_held || !m_standing.empty() || operatorReadable())
                return false;
            m_operatorUntil.reset();
            return true;
        }
        return false;
    }
    // Lets `text` go when it is held or standing; what the line shows
    // instead, when that changes: a standing status that was waiting, or,
    // when a standing one went and nothing else is on the line, the latest
    // progress.
    std::optional<std::string> release(const std::string& text)
    {
        if (m_held == text)
            m_held.reset();
        const bool wasStanding = std::erase(m_standing, text) > 0;
        if (auto back = standing())
            return back;
        if (wasStanding && !m_held && !operatorReadable() && m_progress)
            return m_progress;
        return std::nullopt;
    }
    // The standing status due on the line now (none held, no operator
    // status readable), the newest first.
    std::optional<std::string> standing() const
    {
        if (m_standing.empty() || m_held || operatorReadable())
            return std::nullopt;
        return m_standing.back();
    }
    // When the operator status on the line may give way.
    std::optional<core::TimePoint> operatorUntil() const { return m_operatorUntil; }

private:
    bool operatorReadable() const { return m_operatorUntil && m_clock.now() < *m_operatorUntil; }

    core::Clock& m_clock;
    std::optional<std::string> m_held;
    std::vector<std::string> m_standing;
    std::optional<std::string> m_progress;
    std::optional<core::TimePoint> m_operatorUntil;
};

} // namespace ui
