#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/stream/SourceStreamStyle.h"
#include "internal/ui/stream/StreamTextEngine.h"

namespace ui {

// Finished lines are shared, never changed: a wrap state is copied freely
// (cached states are extended on copies), and copying one costs a pointer per
// line.
using SourceStreamLinePtr = std::shared_ptr<const SourceStreamLine>;
using SourceStreamLines = std::vector<SourceStreamLinePtr>;

// A wrap in progress: finished lines, the open line and its width.
struct WrapLineState {
    SourceStreamLines complete;
    SourceStreamLine current;
    float currentWidth = 0;
};

// Complete lines kept in any cached state; older ones drop off the front.
inline constexpr std::size_t kMaxWrapStateLines = 128;

// Measuring and wrapping with one style and text engine.
class StreamWrapper {
public:
    StreamWrapper(const StreamTextEngine& engine, const SourceStreamStyle& style)
        : m_engine(engine)
        , m_style(style)
    {
    }

    // Wraps the runs onto a copy of `state` at `wrapWidth` (at least 1).
    WrapLineState wrapRuns(const std::vector<SourceStreamRun>& runs, float wrapWidth, WrapLineState state) const;
    // Appends `run` to a copy of `state`, wrapping the open line again with
    // it: a word typed across the line end moves to the next line whole,
    // while the finished lines stay as they are.
    WrapLineState appendReflowingOpenLine(const SourceStreamRun& run, float wrapWidth, WrapLineState state) const;
    // The text size that fits a committed text on one line of `innerWidth`,
    // or 0 for the style's size.
    float fitSingleLineTextSize(std::string_view text, RGBA color, float innerWidth) const;

    const StreamTextEngine& engine() const { return m_engine; }
    const SourceStreamStyle& style() const { return m_style; }

private:
    void place(WrapLineState& s, std::string_view piece, const SourceStreamRun& run, const OverlayTextStyle& ms,
        float w) const;

    const StreamTextEngine& m_engine;
    const SourceStreamStyle& m_style;
};

// Ends the open line: its runs with text become a finished line.
void breakWrapLine(WrapLineState& state);
// Drops finished lines beyond the newest kMaxWrapStateLines.
void capWrapState(WrapLineState& state);
// The finished lines and the open line when it has text; one line of one
// empty run when that gives none.
SourceStreamLines linesOfWrapState(const WrapLineState& state);
// One line holding one empty run.
SourceStreamLines oneEmptyLine();
// The text before the next piece: the open line's, else the last finished
// line's.
std::string wrapStateTrailingText(const WrapLineState& state);

} // namespace ui
