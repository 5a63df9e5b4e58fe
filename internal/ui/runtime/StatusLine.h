#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "internal/core/Clock.h"

namespace ui {

// How long an operator status stays readable before routine progress may
// replace it.
inline constexpr core::Duration operatorStatusReadable = std::chrono::seconds(2);

// The control window's status line ("状态：..."), the one place both roads,
// recognition control and the rooms write to. Every write is of one of three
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
//   no held status and no operator status younger than
//   operatorStatusReadable does.
// UI thread.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void holdStatusText(const std::string& text) { setStatusText(text); }
    virtual void setProgressText(const std::string& text) { setStatusText(text); }
    // Lets the held text go when it is still `text`; what shows stays until
    // the next write.
    virtual void releaseStatusText(const std::string& text) { (void)text; }
};

enum class StatusKind { Held, Operator, Progress };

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
        case StatusKind::Held:
            m_held = text;
            m_operatorUntil.reset();
            return true;
        case StatusKind::Operator:
            m_held.reset();
            m_operatorUntil = m_clock.now() + operatorStatusReadable;
            return true;
        case StatusKind::Progress:
            if (m_held || (m_operatorUntil && m_clock.now() < *m_operatorUntil))
                return false;
            m_operatorUntil.reset();
            return true;
        }
        return false;
    }
    void release(const std::string& text)
    {
        if (m_held == text)
            m_held.reset();
    }

private:
    core::Clock& m_clock;
    std::optional<std::string> m_held;
    std::optional<core::TimePoint> m_operatorUntil;
};

} // namespace ui
