#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"

namespace asr {

// Commits early, for the Azure session, the front of an interim text that
// has stayed the same for 700 ms, cut at a word boundary, at most once every
// 2.5 s, so the audience does not wait for a long sentence to end. Owned by
// the session task; not thread-safe.
class AzurePreCommitter {
public:
    // Decides on an early commit: gets the candidate (the whole front to be
    // committed so far) and allows the commit with true.
    using Veto = std::function<bool(std::string_view candidate)>;

    struct InterimResult {
        std::string commit; // empty when nothing is committed now
        std::string live;
    };

    InterimResult Interim(std::string_view text, core::TimePoint now, const Veto& veto);
    // The part of the final text not yet committed; resets the committer.
    std::string Final(std::string_view text);
    void Reset();

private:
    struct AzureInterimSnap {
        core::TimePoint at;
        std::string text;
    };

    std::string m_committed; // bytes of the interim text already committed early
    std::optional<core::TimePoint> m_lastCommit;
    bool m_broken = false; // a later interim no longer starts with m_committed
    std::deque<AzureInterimSnap> m_history;
    std::string m_lastLive;
};

// Letters, decimal digits and marks (non-spacing and spacing combining) of a
// text, lower-cased.
std::u32string preCommitNorm(std::string_view text);
// Whether an early-commit candidate is long enough: more than 7 normalised
// characters for mostly CJK text, else more than 31.
bool preCommitLongEnough(std::string_view text);
// The length to which a common prefix of `full` may be committed without
// cutting a word, 0 for none.
std::size_t wordBoundaryCut(std::u32string_view common, std::u32string_view full);
// The text without its best-matching committed front (by edit distance on
// the normalised forms); for when the recogniser revised that front.
std::string stripCommittedApprox(std::string_view text, std::string_view committed);

} // namespace asr
