/*
 * Turns streaming text, either committed plus live or a list of locked cues, into positioned lines
 * for a display, with a typewriter reveal and a scroll glide on top. The text setters normalize
 * their input, carry cached wraps and reveal counts along when the front of the text moves, set a
 * new reveal target and raise m_revision. The frame callback then advances reveal and glide and
 * asks for a refresh, and planLayout rebuilds its plan when revision, width or scroll offset
 * differ. Layout can queue a scroll commit, which the next frame carries out. Reveal positions
 * count characters, not bytes.
 */
#include "internal/ui/stream/SourceStreamModel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "internal/textfix/TextAccumulation.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

// Debug builds stop when a display is touched off the thread that first
// used it (the UI thread), with the one check every UI-side entry point uses.
#define STREAM_ASSERT_UI_THREAD() ST_ASSERT_ON_THREAD(m_uiThread, "a stream display entry point")

namespace ui {

namespace {

int runeCount(std::string_view s) { return int(core::utf8::runeCount(s)); }

// Characters of `now` before its first visible one that `before` lacks.
int unchangedRunes(std::string_view before, std::string_view now)
{
    // The comparison is by bytes and can stop inside a multi-byte character, so the shared part is
    // taken with the UTF-8 cut instead of a plain substr. From "ab" to "ab cd" the shared part is
    // 2 characters and the space after it adds one, which gives 3.
    const auto diff = std::mismatch(before.begin(), before.end(), now.begin(), now.end());
    std::string_view shared = core::utf8::cutBytes(now, std::size_t(diff.second - now.begin()));
    std::string_view rest = now.substr(shared.size());
    return runeCount(shared) + runeCount(rest.substr(0, rest.size() - core::trimLeftFunc(rest, core::isSpace).size()));
}

std::string formatRunSize(float size)
{
    // Enough to tell sizes apart; "0" for the style's size.
    std::string s = core::sprintf("%.3f", size);
    // Three decimals are printed, so the stripping stops at the point and a whole number keeps its
    // own zeros: 18.500 becomes "18.5", 20.000 becomes "20." and then "20".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

std::string sourceStreamLineKey(float iw, float h, const SourceStreamLine& line)
{
    // One live run "hi" of size 0 at width 300 and height 24 gives "300.00|24.00|[{hi true false
    // 0}]". Colours are not part of the key; the plan carries the style's key beside it.
    std::string key = core::sprintf("%.2f|%.2f|[", iw, h);
    for (std::size_t i = 0; i < line.runs.size(); ++i) {
        const auto& r = line.runs[i];
        if (i)
            key += ' ';
        key += '{';
        key += r.text;
        key += r.live ? " true" : " false";
        key += r.placeholder ? " true " : " false ";
        key += formatRunSize(r.textSize);
        key += '}';
    }
    key += ']';
    return key;
}

SourceStreamModel::SourceStreamModel(SourceStreamParts ctx, std::string placeholder)
    : m_ctx(std::move(ctx))
    , m_placeholder(std::move(placeholder))
    , m_styleKey(sourceStreamStyleKey(m_style))
{
}

SourceStreamModel::~SourceStreamModel() = default;

void SourceStreamModel::refresh()
{
    // Raised even when no refresh handler is set, so the next planLayout does not hand back the
    // old plan.
    ++m_revision;
    if (m_refresh)
        m_refresh();
}

StreamDiagFn SourceStreamModel::revealDiag() const
{
    // A display without a name writes no reveal diagnostics; callers test the empty function.
    return m_diagName.empty() ? StreamDiagFn {} : m_ctx.diag;
}

void SourceStreamModel::setDiagName(std::string name)
{
    STREAM_ASSERT_UI_THREAD();
    m_diagName = std::move(name);
}

void SourceStreamModel::SetStyle(SourceStreamStyle style)
{
    STREAM_ASSERT_UI_THREAD();
    // Clamped before the key is made, so the key describes the style in force. Both wrap caches
    // depend on the style and are dropped with it.
    m_style = clampSourceStreamStyle(std::move(style));
    m_styleKey = sourceStreamStyleKey(m_style);
    resetScroll();
    m_layoutCache.invalidate();
    m_cueLayoutCache.invalidate();
    refresh();
}

SourceStreamStyle SourceStreamModel::GetStyle() const { return m_style; }

void SourceStreamModel::SetSmooth(bool smooth)
{
    STREAM_ASSERT_UI_THREAD();
    m_smooth = smooth;
    resetScroll();
    // No refresh is asked for here; the new setting shows at the next layout.
    ++m_revision;
}

void SourceStreamModel::SetReveal(bool reveal)
{
    STREAM_ASSERT_UI_THREAD();
    m_revealEnabled = reveal;
    if (!reveal) {
        // Switching off shows the rest of the text at once. While it is off updateRevealTarget
        // returns early, so m_revealFull keeps the last text it tracked.
        m_revealShown = m_revealFullRunes;
        m_revealRunning = false;
        m_revealNewFrom = -1;
    }
    refresh();
}

void SourceStreamModel::SetPlaceholder(std::string_view placeholder)
{
    STREAM_ASSERT_UI_THREAD();
    if (placeholder == m_placeholder)
        return;
    m_placeholder = std::string(placeholder);
    refresh();
}

void SourceStreamModel::SetStreaming(std::string_view committedText, std::string_view liveText)
{
    STREAM_ASSERT_UI_THREAD();
    std::string c = normalizeStreamingDisplayText(committedText);
    std::string l = normalizeStreamingDisplayText(liveText);
    // Equal text may be skipped only if plain text was already on display. In cue mode m_committed
    // is empty, so an empty commit with the same live text would look unchanged while the cues
    // still had to go.
    const bool wasPlain = !m_lockedCueLayout;
    if (m_lockedCueLayout) {
        m_lockedCueLayout = false;
        m_cues.clear();
        m_cueLayoutCache.invalidate();
    }
    if (wasPlain && c == m_committed && l == m_live)
        return;
    if (wasPlain) {
        // The speaker window is handed the newest part of the history: when
        // its front moved on, the lines and the typewriter's counts stay.
        if (const std::size_t d = droppedTextFront(m_committed, c)) {
            // A view into m_committed, so the cache and the reveal must be shifted before the new
            // text is moved in below.
            const std::string_view gone = std::string_view(m_committed).substr(0, d);
            m_layoutCache.dropFront(gone);
            shiftReveal(gone, {});
        }
    }
    m_committed = std::move(c);
    m_live = std::move(l);
    updateRevealTarget(m_committed, m_live);
    refresh();
}

void SourceStreamModel::SetStreamingLockedCues(const std::vector<std::string>& cues, std::string_view liveText)
{
    STREAM_ASSERT_UI_THREAD();
    std::string l = normalizeStreamingDisplayText(liveText);
    std::vector<std::string> normalized;
    normalized.reserve(cues.size());
    for (auto& cue : cues) {
        std::string n = normalizeStreamingDisplayText(cue);
        // Blank cues are left out before the comparison, so they neither take a row nor count as a
        // change.
        if (!n.empty())
            normalized.push_back(std::move(n));
    }
    if (m_lockedCueLayout && l == m_live && normalized == m_cues.cues())
        return;
    const bool wasLocked = m_lockedCueLayout;
    m_lockedCueLayout = true;
    CueListShift shift;
    const std::string& flat = m_cues.setCueTexts(std::move(normalized), &shift);
    // After plain text the reveal counts do not refer to cues, so there is nothing to shift.
    if (wasLocked && !shift.none()) {
        m_cueLayoutCache.shiftFront(shift.dropped, shift.added);
        shiftReveal(shift.droppedText, shift.addedText);
    }
    m_live = std::move(l);
    // In cue mode the flat text kept by m_cues takes the place of the committed part.
    m_committed.clear();
    updateRevealTarget(flat, m_live);
    refresh();
}

// The typewriter counts from the start of its text: when text leaves the
// front (or comes in front), what was shown and seen moves with it, so the
// text that stays is neither typed again nor shown ahead of its time.
void SourceStreamModel::shiftReveal(std::string_view droppedText, std::string_view addedText)
{
    if (!m_revealEnabled || m_revealFull.empty())
        return;
    // A negative count means "none" and stays so; others stop at 0. Moving by -5 turns 12 into 7,
    // 3 into 0 and leaves -1 alone.
    auto move = [](int& count, int by) { count = count < 0 ? count : std::max(0, count + by); };
    if (!droppedText.empty()) {
        // If the tracked text does not begin with what was dropped, the counts stay put and
        // updateRevealTarget compares the texts afresh.
        if (!m_revealFull.starts_with(droppedText))
            return;
        const int chars = runeCount(droppedText);
        m_revealFull.erase(0, droppedText.size());
        m_revealFullRunes = std::max(0, m_revealFullRunes - chars);
        move(m_revealShown, -chars);
        move(m_revealCommitLen, -chars);
        move(m_revealNewFrom, -chars);
        // Seen text that does not cover the whole dropped part says nothing about what remains, so
        // it is forgotten.
        if (m_revealSeen.starts_with(droppedText))
            m_revealSeen.erase(0, droppedText.size());
        else
            m_revealSeen.clear();
        return;
    }
    if (!addedText.empty()) {
        const int chars = runeCount(addedText);
        m_revealFull.insert(0, addedText);
        m_revealFullRunes += chars;
        move(m_revealShown, chars);
        move(m_revealCommitLen, chars);
        move(m_revealNewFrom, chars);
        if (!m_revealSeen.empty())
            m_revealSeen.insert(0, addedText);
    }
}

void SourceStreamModel::updateRevealTarget(std::string_view committedPart, std::string_view livePart)
{
    if (!m_revealEnabled)
        return;
    std::string c = trimRevealPart(committedPart);
    std::string l = trimRevealPart(livePart);
    std::string target = l.empty() ? c : c.empty() ? l : textfix::JoinRecognizedChunk(c, l);
    const int full = runeCount(target);
    // Counted back from the end, so a separator put in by the join belongs to the committed part:
    // if "good" and "day" join as "good day", 8 - 3 gives 5. The lower bound covers a join shorter
    // than the live part.
    const int commitLen = std::max(0, full - runeCount(l));
    // The same characters can move from live to committed; then only the border changes and the
    // typing goes on where it was.
    if (target == m_revealFull) {
        m_revealCommitLen = commitLen;
        return;
    }
    // A view into m_revealFull, valid only until the new target replaces it below.
    std::string_view shownPrefix;
    if (m_revealShown > 0)
        shownPrefix = core::utf8::firstRunes(m_revealFull, std::size_t(m_revealShown));
    auto diag = revealDiag();
    if (diag)
        diag(core::sprintf("reveal_target name=%s shown=%d old_len=%d new_len=%d commit_len=%d prefix_ext=%t old=%q new=%q",
            m_diagName, m_revealShown, m_revealFullRunes, full, commitLen, std::string_view(target).starts_with(shownPrefix),
            m_revealFull, target));
    const int sharedRunes = unchangedRunes(m_revealFull, target);
    // Recognition can take words back and bring them again. If "hello world" was fully shown and
    // the target shrinks to "hello", the longer seen text is kept because it still begins with the
    // shown prefix, so returning words need not be typed again.
    if (target.empty())
        m_revealSeen.clear();
    else if (m_revealSeen.size() < shownPrefix.size() || !std::string_view(m_revealSeen).starts_with(shownPrefix))
        m_revealSeen = std::string(shownPrefix);
    m_revealFull = std::move(target);
    m_revealFullRunes = full;
    m_revealCJK = core::mostlyCJK(m_revealFull);
    m_revealCommitLen = commitLen;
    if (m_revealShown > full)
        m_revealShown = full;
    const int seen = seenPrefixRuneCount(m_revealFull, m_revealSeen);
    if (m_revealShown < seen) {
        if (diag)
            diag(core::sprintf("reveal_restore_seen name=%s shown=%d restored=%d new_len=%d", m_diagName, m_revealShown,
                seen, full));
        m_revealShown = seen;
    }
    // The position before the first new visible character, or -1 if there is none. From "ab" to
    // "ab cd" it is 3, and the notice comes once 4 characters are shown. It is checked right away
    // because restoring seen text may already have passed it.
    m_revealNewFrom = full > sharedRunes ? sharedRunes : -1;
    noteFirstNewShown();
    // The clock starts now, so idle time before this text does not count as typing time. A reveal
    // already running keeps its clock and its fraction.
    if (m_revealShown < full && !m_revealRunning) {
        m_revealRunning = true;
        m_revealAcc = 0;
        m_revealLast = m_ctx.clock->now();
        ensureTicking();
    }
}

// How long a new text waited for its first character, and (from the line's
// time) when it reached the screen: the paint that follows is the only
// latency the typewriter leaves to the frame loop.
void SourceStreamModel::noteFirstNewShown()
{
    if (m_revealNewFrom < 0 || m_revealShown <= m_revealNewFrom)
        return;
    if (auto diag = revealDiag())
        diag(core::sprintf("reveal_first_new name=%s shown=%d new_from=%d new_len=%d", m_diagName, m_revealShown,
            m_revealNewFrom, m_revealFullRunes));
    // Cleared with or without diagnostics, so each target is reported at most once.
    m_revealNewFrom = -1;
}

RevealSplit SourceStreamModel::revealSplit() const
{
    // The default result has revealing unset, which tells the caller to lay out the full text.
    if (!m_revealEnabled || m_revealShown >= m_revealFullRunes)
        return {};
    const int n = std::max(0, m_revealShown);
    std::string_view shown = core::utf8::firstRunes(m_revealFull, std::size_t(n));
    // With a committed length of 5, 3 shown characters are all committed, while 7 shown split into
    // 5 committed and 2 live.
    const int c = std::min(m_revealFullRunes, m_revealCommitLen);
    if (c >= n)
        return { std::string(shown), {}, true };
    std::string_view committedPart = core::utf8::firstRunes(m_revealFull, std::size_t(c));
    return { std::string(committedPart), std::string(shown.substr(committedPart.size())), true };
}

RevealedCues SourceStreamModel::revealedCues() const
{
    if (!m_revealEnabled || m_revealShown >= m_revealFullRunes)
        return { m_cues.cues(), m_live };
    if (m_revealShown <= 0)
        return {};
    if (m_revealCommitLen >= m_revealShown)
        return { m_cues.truncateCues(m_revealShown), {} };
    std::string_view l = core::trimSpace(m_live);
    // Past the border every cue is whole, and the surplus is taken from the trimmed live text: 7
    // shown with 5 committed leaves 2 live characters.
    return { m_cues.cues(), std::string(core::utf8::firstRunes(l, std::size_t(m_revealShown - m_revealCommitLen))) };
}

void SourceStreamModel::ensureTicking()
{
    // One callback serves reveal, glide and commits, so it is registered once. Without a frame
    // source nothing is animated.
    if (m_frame || !m_ctx.frames)
        return;
    // The weak pointer is checked before any member is touched, in case the callback is run after
    // the model has gone.
    m_frame = m_ctx.frames->addFrameCallback([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            onFrame();
    });
}

bool SourceStreamModel::revealTick(core::TimePoint now)
{
    const bool scrolling = m_scroll.inMotion(now);
    // The text may have shrunk to what is shown; true asks for one last refresh.
    if (m_revealShown >= m_revealFullRunes) {
        m_revealRunning = false;
        return true;
    }
    // A clock reading earlier than the last one counts as no time, so the typing never runs
    // backwards.
    const double dt = std::max(0.0, std::chrono::duration<double>(now - m_revealLast).count());
    m_revealLast = now;
    m_revealAcc += revealRateFor(m_revealFullRunes - m_revealShown, m_revealFullRunes, scrolling, m_revealCJK) * dt;
    // Only whole characters are shown and the fraction is carried over: at 30 per second and 60
    // frames per second each frame adds 0.5, so one character appears every second frame.
    const int n = int(m_revealAcc);
    if (n > 0) {
        m_revealShown = std::min(m_revealFullRunes, m_revealShown + n);
        m_revealAcc -= n;
    }
    if (m_revealShown >= m_revealFullRunes)
        m_revealRunning = false;
    if (n > 0)
        noteFirstNewShown();
    return n > 0 || !m_revealRunning;
}

void SourceStreamModel::onFrame()
{
    STREAM_ASSERT_UI_THREAD();
    const auto now = m_ctx.clock->now();
    // A commit is never dropped: the layout that wanted it asked for this
    // frame, and it runs before this frame's layout.
    if (m_scroll.commitQueued()) {
        m_scroll.commit(now, m_ctx.diag, m_diagName);
        ++m_revision;
    }

    bool revealChanged = false;
    if (m_revealRunning) {
        std::string stack;
        std::string failure = core::runCatching([&] { revealChanged = revealTick(now); }, &stack);
        if (!failure.empty()) {
            core::logf("source stream reveal panic recovered=%v\n%s", failure, stack);
            // Stopped so that the failure does not repeat on each frame; a changed text can start
            // the reveal again.
            m_revealRunning = false;
        }
    }
    bool glideChanged = false;
    if (m_scroll.gliding()) {
        const float offset = m_scroll.offsetAt(now);
        if (offset == 0)
            m_scroll.stopGlide();
        // Compared with the offset of the last layout, so the final step to 0 is still painted
        // after the glide has been stopped.
        glideChanged = offset != m_lastOffset;
    }
    if (revealChanged || glideChanged) {
        std::string stack;
        std::string failure = core::runCatching(
            [&] {
                ++m_revision;
                // The content handler, when set, is called in place of the general one.
                if (m_contentRefresh)
                    m_contentRefresh();
                else if (m_refresh)
                    m_refresh();
            },
            &stack);
        if (!failure.empty()) {
            // Only the animation that asked for this refresh ends.
            if (revealChanged) {
                core::logf("source stream reveal refresh panic recovered=%v\n%s", failure, stack);
                m_revealRunning = false;
            } else {
                core::logf("source stream refresh panic recovered=%v\n%s", failure, stack);
            }
            if (glideChanged)
                m_scroll.stopGlide();
        }
    }
    // Checked last because the refresh above may have queued a commit. An idle display gives up
    // its callback, and ensureTicking registers it again when needed.
    if (!m_revealRunning && !m_scroll.gliding() && !m_scroll.commitQueued())
        m_frame.reset();
}

void SourceStreamModel::resetScroll()
{
    STREAM_ASSERT_UI_THREAD();
    m_scroll.reset();
    ++m_revision;
}

bool SourceStreamModel::scrollInMotion() const { return m_scroll.inMotion(m_ctx.clock->now()); }

float SourceStreamModel::lineHeight() const
{
    return m_ctx.text->lineHeight(overlayStyleForRun(m_style, m_style.committedColor, 0));
}

SourceStreamModel::MinimumSize SourceStreamModel::MinSize() const
{
    // At least four lines high, whatever the style asks for: padding 10, line height 20 and 2
    // visible lines give 20 + 80 = 100.
    return { 320, 2 * m_style.padding + lineHeight() * float(std::max(4, m_style.visibleLines)) };
}

SourceStreamLines SourceStreamModel::streamingDisplayLines(const std::string& c, const std::string& l, float W)
{
    StreamWrapper wr(*m_ctx.text, m_style);
    const float w = sourceStreamWrapWidth(m_style, W);
    if (!c.empty() && l.empty())
        return linesOfWrapState(m_layoutCache.ensure(wr, m_styleKey, c, W, m_ctx.diag));
    if (!c.empty()) {
        // The committed text's wrap comes from the cache and the live text is wrapped onward from
        // that state, so a changing live part does not by itself need the committed text wrapped
        // again.
        const WrapLineState& base = m_layoutCache.ensure(wr, m_styleKey, c, W, m_ctx.diag);
        return linesOfWrapState(wr.wrapRuns({ SourceStreamRun { l, true, false, 0 } }, w, base));
    }
    if (!l.empty())
        return linesOfWrapState(wr.wrapRuns({ SourceStreamRun { l, true, false, 0 } }, w, {}));
    return oneEmptyLine();
}

SourceStreamLines SourceStreamModel::allDisplayLines(float width)
{
    STREAM_ASSERT_UI_THREAD();
    const float W = sourceStreamInnerWidth(m_style, width);
    StreamWrapper wr(*m_ctx.text, m_style);
    if (m_lockedCueLayout) {
        if (!m_revealEnabled || m_revealShown >= m_revealFullRunes) {
            WrapLineState state = m_cueLayoutCache.syncTail(wr, m_styleKey, m_cues.cues(), W);
            return m_cueLayoutCache.appendLiveTail(wr, state, m_live, W);
        }
        RevealedCues rc = revealedCues();
        WrapLineState state = m_cueLayoutCache.syncTail(wr, m_styleKey, rc.cues, W);
        return m_cueLayoutCache.appendLiveTail(wr, state, rc.live, W);
    }
    // The flag tells "nothing typed yet" from "finished". The first gives an empty line here;
    // without the flag it would fall through to the full text.
    if (RevealSplit split = revealSplit(); split.revealing) {
        std::string c(core::trimSpace(split.committed)), l(core::trimSpace(split.live));
        if (c.empty() && l.empty())
            return oneEmptyLine();
        return streamingDisplayLines(c, l, W);
    }
    std::string c(core::trimSpace(m_committed)), l(core::trimSpace(m_live));
    // Fitting is for a finished, committed single line. Text still being revealed has returned
    // above, and live text or a line break takes the wrapped path.
    if (m_style.fitSingleLine && !c.empty() && l.empty() && c.find('\n') == std::string::npos) {
        auto line = std::make_shared<SourceStreamLine>();
        line->runs.push_back({ c, false, false, wr.fitSingleLineTextSize(c, m_style.committedColor, W) });
        return { std::move(line) };
    }
    if (!c.empty() || !l.empty())
        return streamingDisplayLines(c, l, W);
    if (std::string_view p = core::trimSpace(m_placeholder); !p.empty()) {
        auto ps = overlayStyleForRun(m_style, m_style.placeholderColor, 0);
        SourceStreamLines out;
        for (auto& text : m_ctx.text->wrap(p, W, ps)) {
            auto line = std::make_shared<SourceStreamLine>();
            line->runs.push_back({ text, false, true, 0 });
            out.push_back(std::move(line));
        }
        // If wrapping yields no lines, the placeholder still gets one line of its own.
        if (out.empty()) {
            auto line = std::make_shared<SourceStreamLine>();
            line->runs.push_back({ std::string(p), false, true, 0 });
            out.push_back(std::move(line));
        }
        return out;
    }
    return oneEmptyLine();
}

// The result is a reference to m_plan, which the next rebuild overwrites, so callers must copy
// what they keep longer.
const SourceStreamLayoutPlan& SourceStreamModel::planLayout(float width)
{
    STREAM_ASSERT_UI_THREAD();
    const auto t = now();
    const float offsetNow = m_scroll.offsetAt(t);
    // The offset is compared as well because a glide depends on the time and can move without a
    // new revision.
    if (m_planRevision == m_revision && m_planWidth == width && m_planOffsetNow == offsetNow)
        return m_plan;
    m_planRevision = m_revision;
    m_planWidth = width;
    m_planOffsetNow = offsetNow;
    SourceStreamLayoutPlan& plan = m_plan;
    plan = {};
    const float h = lineHeight();
    const int n = std::max(1, m_style.visibleLines);
    const float pad = m_style.padding;
    plan.lineHeight = h;
    plan.visibleLines = n;
    plan.innerWidth = std::max(1.0f, width - 2 * pad);
    plan.clipHeight = float(n) * h + pad;
    plan.styleKey = m_styleKey;

    SourceStreamLines lines = allDisplayLines(width);
    // Run on the complete list of lines, before any are left out, and with the line height of this
    // plan.
    const float offset = m_scroll.offsetForLayout(lines, n, width, h, m_smooth, m_lockedCueLayout, t);
    // A queued commit is carried out by onFrame, so the callback must be registered even if
    // nothing else is moving.
    if (m_scroll.commitQueued())
        ensureTicking();
    plan.offset = offset;
    m_lastOffset = offset;

    const int count = int(lines.size());
    // The first line of the window at rest. A positive offset pushes lines down and uncovers
    // earlier ones: with 10 lines, 3 visible, height 20 and offset 30, base is 7 and drawing
    // starts at 7 - 2 = 5.
    const int base = std::max(0, count - n);
    int first = base;
    if (offset > 0 && h > 0)
        first = std::max(0, base - int(std::ceil(offset / h)));
    for (int i = first; i < count; ++i) {
        const float y = float(i - base) * h + pad + offset;
        if (y + h <= 0 || y >= plan.clipHeight)
            continue;
        PlannedStreamLine pl;
        pl.index = i;
        pl.y = y;
        // Grows as a line rises above the top padding: at y -2 with padding 8 and height 20 it is
        // 10 / 20 = 0.5, and 0 for lines at or below the padding.
        pl.translucency = pad - y > 0 && h > 0 ? std::min(1.0f, (pad - y) / h) : 0;
        pl.line = trimSourceStreamLineRight(*lines[std::size_t(i)]);
        // Made from the trimmed line, so the key matches the runs that the plan holds.
        pl.key = sourceStreamLineKey(plan.innerWidth, h, pl.line);
        plan.lines.push_back(std::move(pl));
    }
    return plan;
}

} // namespace ui
