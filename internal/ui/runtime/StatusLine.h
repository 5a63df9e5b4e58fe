#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"

namespace ui {

// How long the answer to an operator's action stays on the line before the
// failures that still hold, or routine progress, take it again.
inline constexpr core::Duration operatorStatusReadable = std::chrono::seconds(2);

// Who a failure on the status line belongs to (StatusSources.h names them):
// one capture, one recognition, one save of each file, ... Two failures of
// one source are one failure, the later words in place of the earlier.
struct StatusSource {
    std::string key;
    friend bool operator==(const StatusSource&, const StatusSource&) = default;
};

// The control window's status line ("状态：..."), the one place both roads,
// recognition control and the rooms write to. What shows is decided by one
// rule (StatusRule):
// - an answer (setStatusText): what the operator just did (cleared,
//   stopped, switched, saved, refused) and other news to be read once. It
//   shows at once, in place of anything, for operatorStatusReadable.
// - a failure (fail): something that holds until its source says it holds
//   no more (recover): capture that delivers nothing, a recogniser that
//   refuses the key, a save that did not stick, ... A later failure of the
//   same source takes its place; another source's never does. While any
//   source fails, the line shows the newest failure and how many more hold,
//   except during an answer's time.
// - progress (setProgressText): the routine of the live run. It shows only
//   while no source fails and no answer is within its time.
// Every text reaches the operator as words (StatusWords.h): no control
// characters, and a technical reason goes to the log, not onto the line.
// UI thread.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setProgressText(const std::string& text) { setStatusText(text); }
    virtual void fail(const StatusSource& source, const std::string& text)
    {
        (void)source;
        setStatusText(text);
    }
    virtual void recover(const StatusSource& source) { (void)source; }

    // The answer to the operator's action is a failure that holds until its
    // source recovers: it shows now, and comes back after its time.
    void answerFailure(const StatusSource& source, const std::string& text)
    {
        setStatusText(text);
        fail(source, text);
    }
    // The older spellings, each failure its own source by its words: held
    // until `releaseStatusText` names the same words.
    void holdStatusText(const std::string& text) { fail(sourceOfText(text), text); }
    void holdUntilReleased(const std::string& text) { fail(sourceOfText(text), text); }
    void releaseStatusText(const std::string& text) { recover(sourceOfText(text)); }
    static StatusSource sourceOfText(std::string_view text) { return { "text " + std::string(text) }; }
};

// The rule of the status line, for a status line over whatever shows the
// text. Time is the clock's (the application context's; a test's manual
// clock). What shows is a function of what was written and of the time:
// 1. an answer within its operatorStatusReadable;
// 2. else, while any source fails, the newest failure, with how many more
//    hold (failureLine);
// 3. else the progress written after the last answer, or that answer.
class StatusRule {
public:
    explicit StatusRule(core::Clock& clock);

    void answer(const std::string& text);
    void progress(const std::string& text);
    // Whether the set of failures changed (new words or a new source).
    bool fail(const StatusSource& source, const std::string& text);
    // Whether the source failed.
    bool recover(const StatusSource& source);

    // What the line shows now; none before anything was written.
    std::optional<std::string> line() const;
    // When the line changes with nothing written: the end of the answer's
    // time while one is within it.
    std::optional<core::TimePoint> nextChange() const;

    std::size_t failing() const { return m_failures.size(); }
    bool failing(const StatusSource& source) const;
    // The failure of `source`, or none.
    std::optional<std::string> failure(const StatusSource& source) const;

private:
    bool answerReadable() const;

    struct Failure {
        StatusSource source;
        std::string text;
    };
    core::Clock& m_clock;
    // The oldest first.
    std::vector<Failure> m_failures;
    std::optional<std::string> m_answer;
    core::TimePoint m_answerUntil {};
    std::optional<std::string> m_progress;
    // Write order of the last answer and the last progress.
    std::uint64_t m_seq = 0, m_answerSeq = 0, m_progressSeq = 0;
};

// The newest failure and, with more than one, how many more hold.
std::string failureLine(const std::string& newest, std::size_t failing);

} // namespace ui
