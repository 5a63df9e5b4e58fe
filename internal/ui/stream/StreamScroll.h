#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/ui/stream/StreamLineCaches.h"
#include "internal/ui/stream/StreamWrap.h"

namespace ui {

// How long a glide takes to bring the text to rest.
inline constexpr core::Duration kScrollGlide = std::chrono::milliseconds(360);

// A line's texts joined with every white-space character removed: changes of
// spacing alone never move the text.
std::string scrollAnchorText(const SourceStreamLine& line);

struct AnchorShift {
    int shift = 0;
    bool found = false;
};
// Where the lines visible at the last commit now lie, relative to `top`, the
// first line shown at rest.
AnchorShift sourceStreamAnchorShift(const SourceStreamLines& lines, int top, int n,
    const std::vector<std::string>& anchorLines);

// "%.1f|%d|%.2f|%t": width, visible lines, line height, locked-cue mode.
std::string sourceStreamLayoutKey(float width, int n, float h, bool lockedCues);

// The smooth scroll of one display: the anchor of the last commit, the
// layout waiting for its commit, and the running glide. UI thread only.
class StreamScroll {
public:
    // The offset at `t`: scrollFrom × (1 − p)², p the share of the glide past.
    float offsetAt(core::TimePoint t) const;
    bool inMotion(core::TimePoint t) const { return offsetAt(t) != 0; }
    bool gliding() const { return m_from != 0; }

    // Forgets the anchor and any pending layout and stops the glide.
    void reset();

    // The offset the layout draws with; records the layout for the next
    // commit. Returns 0 and records nothing for a widget that does not
    // scroll smoothly or a degenerate size.
    float offsetForLayout(const SourceStreamLines& lines, int n, float width, float h, bool smooth, bool lockedCues,
        core::TimePoint now);

    // Whether a layout waits for its commit.
    bool commitQueued() const { return m_commitQueued; }
    // Makes the newest layout the anchor and starts, replaces or leaves the
    // glide, counted from that layout's time. Writes "scroll_commit" when
    // `diag` is set.
    void commit(core::TimePoint now, const StreamDiagFn& diag, std::string_view diagName);
    // Ends the glide at once (a fault inside it).
    void stopGlide() { m_from = 0; }

    const std::string& anchor() const { return m_anchor; }
    const std::vector<std::string>& anchorLines() const { return m_anchorLines; }

private:
    float m_from = 0;
    core::TimePoint m_start {};
    std::string m_anchor;
    std::vector<std::string> m_anchorLines;
    std::string m_anchorKey;
    std::string m_pendingAnchor;
    std::vector<std::string> m_pendingLines;
    std::string m_pendingKey;
    int m_pendingMoved = 0;
    bool m_pendingSnap = false;
    bool m_pendingLost = false;
    bool m_pendingSet = false;
    bool m_commitQueued = false;
    int m_pendingN = 1;
    float m_pendingH = 0;
    core::TimePoint m_pendingAt {};
};

} // namespace ui
