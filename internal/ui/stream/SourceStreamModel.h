#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Subscription.h"
#include "internal/core/ThreadChecker.h"
#include "internal/ui/stream/SourceStreamStyle.h"
#include "internal/ui/stream/StreamLineCaches.h"
#include "internal/ui/stream/StreamScroll.h"
#include "internal/ui/stream/StreamText.h"
#include "internal/ui/stream/StreamTextEngine.h"
#include "internal/ui/stream/StreamWrap.h"

namespace ui {

// Per-frame callbacks of the UI loop: the typewriter and the glide advance in
// one while they run, and in no other frame.
class StreamFrames {
public:
    virtual ~StreamFrames() = default;
    // The callback runs until the subscription ends.
    virtual core::Subscription addFrameCallback(std::function<void()> fn) = 0;
};

// What a display is built with; every pointer outlives the display.
struct SourceStreamParts {
    core::Clock* clock = nullptr;
    StreamFrames* frames = nullptr;
    const StreamTextEngine* text = nullptr;
    // Diagnostics lines; empty: none are written.
    StreamDiagFn diag;
};

// One display line as the layout places it.
struct PlannedStreamLine {
    int index = 0;            // in the display lines; picks the pool slot
    float y = 0;              // top, from the widget's origin
    float translucency = 0;   // 0 opaque .. 1 invisible
    SourceStreamLine line;    // runs without trailing white space
    std::string key;          // repaint when it changes
};

struct SourceStreamLayoutPlan {
    float lineHeight = 0;
    float innerWidth = 1;
    float clipHeight = 0;
    float offset = 0;
    int visibleLines = 1;
    std::string styleKey;
    std::vector<PlannedStreamLine> lines;
};

struct RevealSplit {
    std::string committed;
    std::string live;
    bool revealing = false;
};

struct RevealedCues {
    std::vector<std::string> cues;
    std::string live;
};

// The streaming subtitle display without its drawing: content, typewriter
// reveal, wrap caches, smooth scroll and the layout plan. Everything runs on
// the UI thread (checked in debug builds); time comes from the context's
// clock and animation from its frame callbacks.
class SourceStreamModel {
public:
    SourceStreamModel(SourceStreamParts ctx, std::string placeholder);
    ~SourceStreamModel();
    SourceStreamModel(const SourceStreamModel&) = delete;
    SourceStreamModel& operator=(const SourceStreamModel&) = delete;

    void SetStyle(SourceStreamStyle style);
    SourceStreamStyle GetStyle() const;
    void SetSmooth(bool smooth);
    void SetReveal(bool reveal);
    void SetPlaceholder(std::string_view placeholder);
    void SetStreaming(std::string_view committed, std::string_view live);
    void SetStreamingLockedCues(const std::vector<std::string>& cues, std::string_view live);
    // The name in diagnostics lines; empty: no reveal or scroll lines.
    void setDiagName(std::string name);

    float lineHeight() const;
    struct MinimumSize {
        float width = 0, height = 0;
    };
    MinimumSize MinSize() const;

    SourceStreamLines allDisplayLines(float width);
    // The plan for `width` now. A repeated call with nothing changed (the
    // toolkit lays a widget out several times a frame) returns the same plan.
    const SourceStreamLayoutPlan& planLayout(float width);

    void resetScroll();
    bool scrollInMotion() const;
    RevealSplit revealSplit() const;
    RevealedCues revealedCues() const;

    // What a refresh does (the widget lays itself out again).
    void setRefreshHandler(std::function<void()> fn) { m_refresh = std::move(fn); }
    // What a typed character or a step of the glide does: the lines change,
    // the size the display needs (its style's) does not. Without one, a
    // refresh.
    void setContentRefreshHandler(std::function<void()> fn) { m_contentRefresh = std::move(fn); }
    // Whether a frame callback is registered (typing, gliding or a commit due).
    bool animating() const { return static_cast<bool>(m_frame); }

    // Read by tests and the test driver.
    const std::string& committed() const { return m_committed; }
    const std::string& live() const { return m_live; }
    const std::string& placeholder() const { return m_placeholder; }
    bool lockedCueLayout() const { return m_lockedCueLayout; }
    const CueFlatIndex& cueIndex() const { return m_cues; }
    const std::string& revealFull() const { return m_revealFull; }
    int revealShown() const { return m_revealShown; }
    int revealCommitLen() const { return m_revealCommitLen; }
    const std::string& revealSeen() const { return m_revealSeen; }
    const CommittedLayoutCache& committedCache() const { return m_layoutCache; }
    const CueLayoutCache& cueCache() const { return m_cueLayoutCache; }
    const StreamScroll& scroll() const { return m_scroll; }
    core::TimePoint now() const { return m_ctx.clock->now(); }
    const StreamTextEngine& textEngine() const { return *m_ctx.text; }

private:
    // The UI thread: the first that uses the display.
    core::ThreadChecker m_uiThread;

    void refresh();
    void updateRevealTarget(std::string_view committedPart, std::string_view livePart);
    void shiftReveal(std::string_view droppedText, std::string_view addedText);
    void ensureTicking();
    void onFrame();
    bool revealTick(core::TimePoint now);
    void noteFirstNewShown();
    SourceStreamLines streamingDisplayLines(const std::string& c, const std::string& l, float W);
    StreamDiagFn revealDiag() const;

    SourceStreamParts m_ctx;
    std::string m_committed;
    std::string m_live;
    std::string m_placeholder;
    SourceStreamStyle m_style;
    std::string m_styleKey;
    bool m_smooth = false;
    bool m_lockedCueLayout = false;
    CueFlatIndex m_cues;
    CommittedLayoutCache m_layoutCache;
    CueLayoutCache m_cueLayoutCache;
    StreamScroll m_scroll;
    std::string m_diagName;

    bool m_revealEnabled = false;
    std::string m_revealFull;
    int m_revealFullRunes = 0;
    int m_revealShown = 0;
    int m_revealCommitLen = 0;
    bool m_revealCJK = false;
    std::string m_revealSeen;
    bool m_revealRunning = false;
    double m_revealAcc = 0;
    core::TimePoint m_revealLast {};
    // The count the latest target shares with the one before it: once more
    // is shown, its new text is on screen (-1: already noted, or nothing new).
    int m_revealNewFrom = -1;

    float m_lastOffset = 0;
    // What the cached plan was made from.
    std::uint64_t m_revision = 1;
    std::uint64_t m_planRevision = 0;
    float m_planWidth = -1;
    float m_planOffsetNow = 0;
    SourceStreamLayoutPlan m_plan;
    core::Subscription m_frame;
    // A frame already under way may still hold this display's callback
    // after the display is gone; the callback checks this first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<void()> m_refresh;
    std::function<void()> m_contentRefresh;
};

// Line images a renderer keeps: every line that can be on screen during a
// glide has its own.
inline std::size_t sourceStreamPoolSize(int visibleLines)
{
    return std::size_t(2 * std::max(1, visibleLines) + 2);
}

// The line key: inner width, line height and the runs.
std::string sourceStreamLineKey(float innerWidth, float lineHeight, const SourceStreamLine& line);

} // namespace ui
