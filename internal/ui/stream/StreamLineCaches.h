#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/stream/StreamWrap.h"

namespace ui {

// Writes one diagnostics line; empty: diagnostics are off.
using StreamDiagFn = std::function<void(std::string_view message)>;

// The wrap of the committed text, grown by appending while each new text
// extends the cached one at the same width and style.
class CommittedLayoutCache {
public:
    // The state for committed text `c` at inner width W, built or extended.
    const WrapLineState& ensure(const StreamWrapper& wrapper, const std::string& styleKey, std::string_view c,
        float W, const StreamDiagFn& diag);
    // Empties the cache; the counter goes on.
    void invalidate()
    {
        const int rebuilds = m_rebuilds;
        *this = CommittedLayoutCache();
        m_rebuilds = rebuilds;
    }

    const std::string& committedText() const { return m_text; }
    const WrapLineState& state() const { return m_state; }
    // Full wraps so far (tests and benchmarks read it).
    int rebuilds() const { return m_rebuilds; }

private:
    std::string m_text;
    float m_width = -1;
    std::string m_styleKey;
    WrapLineState m_state;
    int m_rebuilds = 0;
};

// Wrap states after each locked cue (kept for the newest cues only) and the
// live text wrapped after the last cue.
class CueLayoutCache {
public:
    struct Entry {
        std::string text;
        WrapLineState tailAfter;
        bool hasTail = false;
    };
    // Cue tails kept, counted from the newest cue.
    static constexpr std::size_t kTailsKept = 32;

    // The state after the last of `cues` at inner width W.
    WrapLineState syncTail(const StreamWrapper& wrapper, const std::string& styleKey,
        const std::vector<std::string>& cues, float W);
    // The lines of the cue state with the live text after it.
    SourceStreamLines appendLiveTail(const StreamWrapper& wrapper, const WrapLineState& cueState,
        std::string_view live, float W);
    // The cue list moved at its front: `dropped` leading cues left, or the
    // `added` cues came in front. The entries of the cues that stay keep
    // their wrap states, which still hold the lines of the cues before
    // them, so nothing is wrapped again and every line stays where it was;
    // the cues in front get entries without a state.
    void shiftFront(std::size_t dropped, const std::vector<std::string>& added);
    // Empties the cache; the counter goes on.
    void invalidate()
    {
        const int wrapped = m_cuesWrapped;
        *this = CueLayoutCache();
        m_cuesWrapped = wrapped;
    }

    const std::vector<Entry>& entries() const { return m_entries; }
    // Cues wrapped so far (tests and benchmarks read it).
    int cuesWrapped() const { return m_cuesWrapped; }

private:
    void clearLive();

    std::vector<Entry> m_entries;
    float m_width = -1;
    std::string m_styleKey;
    std::string m_liveText;
    WrapLineState m_liveState;
    int m_cuesWrapped = 0;
};

// Adds a space before the next text where the two scripts need one.
WrapLineState maybeAppendCueSeparator(const StreamWrapper& wrapper, WrapLineState state, std::string_view next,
    float wrapWidth);

} // namespace ui
