/*
 * Keeps wrapped subtitle text between layouts so that growing text costs only its new part. One
 * cache extends a single committed text; the other stores a state after each recent cue and wraps
 * the live text on top of the last. A changed width or style key makes either start over. syncTail
 * has to run before appendLiveTail at the same width: it discards live lines whose cue state or
 * style changed, which appendLiveTail does not check itself.
 */
#include "internal/ui/stream/StreamLineCaches.h"

#include "internal/textfix/TextAccumulation.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/stream/StreamText.h"

namespace ui {

namespace {

WrapLineState wrapCommitted(const StreamWrapper& wr, std::string_view text, float fitSize, float w,
    WrapLineState state, bool reflowOpenLine)
{
    SourceStreamRun run { std::string(text), false, false, fitSize };
    WrapLineState out = reflowOpenLine ? wr.appendReflowingOpenLine(run, w, std::move(state))
                                       : wr.wrapRuns({ run }, w, std::move(state));
    capWrapState(out);
    return out;
}

} // namespace

const WrapLineState& CommittedLayoutCache::ensure(const StreamWrapper& wr, const std::string& key, std::string_view c,
    float W, const StreamDiagFn& diag)
{
    const auto& style = wr.style();
    const float w = sourceStreamWrapWidth(style, W);
    if (c == m_text && W == m_width && key == m_styleKey)
        return m_state;
    // Growing from "abc" to "abc def" wraps just " def" onto the stored state; a change inside the
    // old part falls through to a full wrap.
    if (!m_text.empty() && !c.empty() && W == m_width && key == m_styleKey && c.starts_with(m_text)) {
        std::string_view tail = c.substr(m_text.size());
        if (!core::trimSpace(tail).empty()) {
            float fit = wr.fitSingleLineTextSize(c, style.committedColor, W);
            m_state = wrapCommitted(wr, tail, fit, w, std::move(m_state), true);
        }
        m_text = std::string(c);
        return m_state;
    }
    if (diag && !m_text.empty() && !c.empty()) {
        // Same width and key here means the text was altered rather than extended. The first fill
        // and a clear to empty are not reported.
        if (W == m_width && key == m_styleKey)
            diag(core::sprintf("source_stream_unexpected_full_rebuild old=%q new=%q old_len=%d new_len=%d width=%.1f",
                abbreviateLogText(m_text, 200), abbreviateLogText(c, 200), core::utf8::runeCount(m_text),
                core::utf8::runeCount(c), W));
        else
            diag(core::sprintf(
                "source_stream_full_rebuild_width_or_style_changed old_width=%.1f new_width=%.1f old_style=%q new_style=%q",
                m_width, W, m_styleKey, key));
    }
    m_text = std::string(c);
    m_width = W;
    m_styleKey = key;
    m_state = {};
    if (!c.empty())
        m_state = wrapCommitted(wr, c, wr.fitSingleLineTextSize(c, style.committedColor, W), w, {}, false);
    ++m_rebuilds;
    return m_state;
}

WrapLineState maybeAppendCueSeparator(const StreamWrapper& wr, WrapLineState state, std::string_view next, float w)
{
    // The last character already laid out and the first visible one of the next text decide; with
    // either side empty the state passes through unchanged.
    std::string prev = wrapStateTrailingText(state);
    std::string_view t = core::trimSpace(next);
    if (prev.empty() || t.empty())
        return state;
    std::size_t wl, wf;
    if (!textfix::needsRecognizedChunkSpace(core::utf8::decodeLast(prev, wl), core::utf8::decode(t, wf)))
        return state;
    return wr.wrapRuns({ SourceStreamRun { " ", false, false, 0 } }, w, std::move(state));
}

void CueLayoutCache::clearLive()
{
    m_liveText.clear();
    m_liveState = {};
}

void CueLayoutCache::shiftFront(std::size_t dropped, const std::vector<std::string>& added)
{
    // No cached cue survives, so the added cues need no entries: the next syncTail wraps the whole
    // list from an empty state.
    if (dropped >= m_entries.size() && dropped > 0) {
        m_entries.clear();
        clearLive();
        return;
    }
    m_entries.erase(m_entries.begin(), m_entries.begin() + std::ptrdiff_t(dropped));
    if (!added.empty() && !m_entries.empty()) {
        std::vector<Entry> front;
        front.reserve(added.size() + m_entries.size());
        // Entries without a state keep positions in step with the cue list. The live wrap stays
        // usable because the last cue's state is kept as it was.
        for (const std::string& cue : added)
            front.push_back({ cue, {}, false });
        front.insert(front.end(), std::make_move_iterator(m_entries.begin()), std::make_move_iterator(m_entries.end()));
        m_entries = std::move(front);
    }
}

WrapLineState CueLayoutCache::syncTail(const StreamWrapper& wr, const std::string& key,
    const std::vector<std::string>& cues, float W)
{
    const float w = sourceStreamWrapWidth(wr.style(), W);
    if (W != m_width || key != m_styleKey) {
        m_entries.clear();
        m_width = W;
        m_styleKey = key;
        clearLive();
    }
    // Afterwards there are no more entries than cues, so the scan below can index cues by j.
    if (cues.size() < m_entries.size()) {
        m_entries.resize(cues.size());
        clearLive();
    }
    std::size_t j = 0;
    while (j < m_entries.size() && m_entries[j].text == cues[j])
        ++j;
    // Wrapping can resume only after a cue whose state is kept. With 40 cues and states for 8 to
    // 39, a change at 20 resumes from the state of 19, while a change at 5 starts over from cue 0.
    if (j > 0 && !m_entries[j - 1].hasTail)
        j = 0;
    WrapLineState state = j > 0 ? m_entries[j - 1].tailAfter : WrapLineState {};
    if (j < m_entries.size()) {
        m_entries.resize(j);
        clearLive();
    }
    for (std::size_t k = j; k < cues.size(); ++k) {
        std::string t = trimRevealPart(cues[k]);
        if (!t.empty()) {
            state = maybeAppendCueSeparator(wr, std::move(state), t, w);
            float fit = wr.fitSingleLineTextSize(t, wr.style().committedColor, W);
            state = wr.wrapRuns({ SourceStreamRun { t, false, false, fit } }, w, std::move(state));
        }
        capWrapState(state);
        // A blank cue gets an entry too, with the state carried over, so entry k keeps matching
        // cue k.
        m_entries.push_back({ cues[k], state, true });
        ++m_cuesWrapped;
        clearLive();
    }
    // Tails are kept for the newest cues only; the scan stops at the first
    // entry already without one.
    if (m_entries.size() > kTailsKept) {
        // States form one unbroken block at the newest end, which is why the scan may stop early;
        // with 33 entries it clears just entry 0.
        for (std::size_t k = m_entries.size() - kTailsKept; k-- > 0;) {
            if (!m_entries[k].hasTail)
                break;
            m_entries[k].tailAfter = {};
            m_entries[k].hasTail = false;
        }
    }
    return state;
}

SourceStreamLines CueLayoutCache::appendLiveTail(const StreamWrapper& wr, const WrapLineState& cueState,
    std::string_view live, float W)
{
    const float w = sourceStreamWrapWidth(wr.style(), W);
    std::string_view l = core::trimSpace(live);
    if (l.empty()) {
        clearLive();
        return linesOfWrapState(cueState);
    }
    if (!m_liveText.empty() && live.starts_with(m_liveText)) {
        if (live.size() == m_liveText.size())
            return linesOfWrapState(m_liveState);
        SourceStreamRun run { std::string(live.substr(m_liveText.size())), true, false, 0 };
        m_liveState = wr.appendReflowingOpenLine(run, w, std::move(m_liveState));
    } else {
        // Live text that was revised rather than extended is wrapped afresh from the cue state, so
        // none of its old wording remains.
        WrapLineState s = maybeAppendCueSeparator(wr, cueState, live, w);
        m_liveState = wr.wrapRuns({ SourceStreamRun { std::string(live), true, false, 0 } }, w, std::move(s));
    }
    capWrapState(m_liveState);
    m_liveText = std::string(live);
    return linesOfWrapState(m_liveState);
}

} // namespace ui
