#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"

namespace ui {

// One finished translation of one utterance in one language.
struct ProjLockedCue {
    std::uint64_t UtteranceID = 0;
    std::string Text;
    std::optional<core::TimePoint> LockedAt;
};

// The newest `limit` cues of one language's list, joined as
// joinFollowReadCues joins them, with the cues that join takes. A meeting's
// list only grows, so the window is kept as cues are appended: the new cue
// is joined on and the oldest leaves from the front, and an append costs
// the cue, not the list. Any other change (a cue replaced, removed or
// inserted, a new limit) makes it stale, and the next read joins the window
// again: the newest `limit` cues, never the whole run. Not thread-safe; the
// store's lock guards it.
class JoinedCueWindow {
public:
    // `list` just grew by one cue at its end.
    void appended(const std::vector<ProjLockedCue>& list, std::int64_t limit);
    // Cue `cue` of the list took another text; the window is stale when
    // the cue is in it.
    void changed(std::size_t cue)
    {
        if (!m_valid || cue >= m_from)
            m_valid = false;
    }
    // Anything else changed the list: cues were removed or inserted.
    void invalidate() { m_valid = false; }

    // The joined text of the newest `limit` cues of `list`.
    const std::string& text(const std::vector<ProjLockedCue>& list, std::int64_t limit);
    // The texts the join takes, oldest first: trimmed, none empty, none
    // equal to the one before it.
    std::vector<std::string> takenTexts(const std::vector<ProjLockedCue>& list, std::int64_t limit);

private:
    struct Taken {
        std::size_t cue;  // position in the list
        std::size_t at;   // where its text starts in m_text
    };

    void ensure(const std::vector<ProjLockedCue>& list, std::size_t limit);
    void take(const std::vector<ProjLockedCue>& list, std::size_t cue);
    void dropOldest(const std::vector<ProjLockedCue>& list);
    std::string_view lastTakenText(const std::vector<ProjLockedCue>& list) const;

    bool m_valid = false;
    std::size_t m_limit = 0;
    std::size_t m_from = 0;  // the window is cues m_from .. m_end - 1
    std::size_t m_end = 0;
    std::string m_text;
    std::deque<Taken> m_taken;
};

// The limit a window uses: 200 for 0 or less.
std::size_t joinLimit(std::int64_t limit);

} // namespace ui
