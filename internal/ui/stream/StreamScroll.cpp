/*
 * Makes text glide when lines enter or leave the visible window. Each layout compares its lines
 * with the window of the last committed layout, finds how many lines the text moved and gets a
 * pixel offset that shrinks to zero. offsetForLayout only records its findings as pending, so
 * several layouts in one frame measure against the same reference and the newest wins; commit then
 * starts the glide and makes that window the new reference.
 */
#include "internal/ui/stream/StreamScroll.h"

#include <algorithm>
#include <cmath>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace ui {

// Dropping white space lets a line still match after its spacing or trailing blanks change.
std::string scrollAnchorText(const SourceStreamLine& line)
{
    std::string out;
    for (auto& r : line.runs) {
        std::string_view s = r.text;
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t w;
            char32_t c = core::utf8::decode(s.substr(i), w);
            if (!core::isSpace(c))
                out.append(s.substr(i, w));
            i += w;
        }
    }
    return out;
}

namespace {

bool endPunctuation(char32_t c)
{
    static const std::u32string_view set = U"。，、！？；：….,!?;: \t\r\n";
    return set.find(c) != std::u32string_view::npos;
}

std::string_view trimEndPunctuation(std::string_view s)
{
    return core::trimRightFunc(s, endPunctuation);
}

// Scores 2 for equal texts and 1 when one begins with the other apart from end punctuation, as
// when a line has grown. Texts of one character must be equal, since such a short prefix would
// match too easily.
int scoreAnchor(const std::vector<std::string>& texts, int i, const std::string& a, bool prefixAllowed)
{
    if (i < 0 || i >= int(texts.size()) || a.empty() || texts[std::size_t(i)].empty())
        return 0;
    const std::string& t = texts[std::size_t(i)];
    if (t == a)
        return 2;
    if (!prefixAllowed || core::utf8::runeCount(a) < 2 || core::utf8::runeCount(t) < 2)
        return 0;
    std::string_view ta = trimEndPunctuation(a), tt = trimEndPunctuation(t);
    if (ta.empty() || tt.empty())
        return 0;
    return (ta.starts_with(tt) || tt.starts_with(ta)) ? 1 : 0;
}

} // namespace

// A shift s means the old top line now sits at top - s, so positive values are upward moves. With
// n = 2, old window B, C and new lines A, B, C, D, top is 2 and B is found at 1: the shift is 1.
AnchorShift sourceStreamAnchorShift(const SourceStreamLines& lines, int top, int n,
    const std::vector<std::string>& anchorLines)
{
    if (anchorLines.empty() || anchorLines.front().empty())
        return {};
    // Each new line's anchor text is computed once, and only for the lines a
    // candidate can reach.
    const int lo = std::max(0, top - n), hi = std::min(int(lines.size()), top + n + int(anchorLines.size()));
    std::vector<std::string> texts(lines.size());
    // Lines outside this range keep an empty text, which scores 0.
    for (int i = lo; i < hi; ++i)
        texts[std::size_t(i)] = scrollAnchorText(*lines[std::size_t(i)]);
    const int last = int(anchorLines.size()) - 1;
    AnchorShift best;
    int bestScore = 0;
    for (int step = 0; step <= 2 * n; ++step) {
        // Steps run 0, 1, -1, 2, -2 and so on; as only a higher score replaces the best, a tie
        // goes to the smallest move, upward first.
        int s = step == 0 ? 0 : (step % 2 == 1 ? (step + 1) / 2 : -(step / 2));
        int total = scoreAnchor(texts, top - s, anchorLines[0], true);
        if (total == 0)
            continue;
        // Middle lines must be equal to score; the last one may match by prefix because it can
        // still be growing.
        for (int k = 1; k <= last; ++k)
            total += scoreAnchor(texts, top - s + k, anchorLines[std::size_t(k)], k == last);
        if (total > bestScore) {
            bestScore = total;
            best = { s, true };
        }
    }
    return best;
}

std::string sourceStreamLayoutKey(float width, int n, float h, bool lockedCues)
{
    return core::sprintf("%.1f|%d|%.2f|%t", width, n, h, lockedCues);
}

float StreamScroll::offsetAt(core::TimePoint t) const
{
    if (m_from == 0)
        return 0;
    // The offset eases out: from 20 pixels, half the glide time leaves 20 * 0.5 * 0.5 = 5. A time
    // before the start counts as the start.
    double p = std::chrono::duration<double>(t - m_start) / std::chrono::duration<double>(kScrollGlide);
    if (p >= 1)
        return 0;
    p = std::max(0.0, p);
    return float(m_from * (1 - p) * (1 - p));
}

void StreamScroll::reset()
{
    m_from = 0;
    // An empty anchor makes the next layout snap, and dropping the pending result keeps a later
    // commit from restoring the old one.
    m_anchor.clear();
    m_anchorLines.clear();
    m_anchorKey.clear();
    m_pendingSet = false;
}

float StreamScroll::offsetForLayout(const SourceStreamLines& lines, int n, float width, float h, bool smooth,
    bool lockedCues, core::TimePoint now)
{
    if (!smooth || width <= 1 || h <= 0 || n < 1)
        return 0;
    const int top = std::max(0, int(lines.size()) - n);
    std::vector<std::string> window;
    for (int i = top; i < top + n && i < int(lines.size()); ++i)
        window.push_back(scrollAnchorText(*lines[std::size_t(i)]));
    std::string anchor = window.empty() ? std::string() : window.front();
    std::string key = sourceStreamLayoutKey(width, n, h, lockedCues);

    // Without a comparable earlier window the text appears in place: after a reset, a changed
    // layout key or an empty top line.
    const bool snap = key != m_anchorKey || m_anchor.empty() || anchor.empty();
    int moved = 0;
    bool lost = false;
    float offset = 0;
    if (!snap) {
        AnchorShift a = sourceStreamAnchorShift(lines, top, n, m_anchorLines);
        moved = a.shift;
        lost = !a.found;
        const float limit = float(n) * h;
        // What is left of a running glide is added to the new move, so motion continues without a
        // jump: 5 pixels left plus one line of 30 gives 35. The limit is one window height either
        // way.
        offset = std::clamp(offsetAt(now) + float(moved) * h, -limit, limit);
    }
    m_pendingAnchor = std::move(anchor);
    m_pendingLines = std::move(window);
    m_pendingKey = std::move(key);
    m_pendingMoved = moved;
    m_pendingSnap = snap;
    m_pendingLost = lost;
    m_pendingSet = true;
    m_pendingN = n;
    m_pendingH = h;
    m_pendingAt = now;
    m_commitQueued = true;
    return offset;
}

void StreamScroll::commit(core::TimePoint now, const StreamDiagFn& diag, std::string_view diagName)
{
    m_commitQueued = false;
    if (!m_pendingSet)
        return;
    m_pendingSet = false;
    const int n = m_pendingN;
    const float h = m_pendingH;
    // A layout that neither snapped nor moved leaves m_from and m_start alone, so a running glide
    // goes on.
    if (m_pendingSnap) {
        m_from = 0;
    } else if (m_pendingMoved != 0) {
        // The glide starts where and when the layout showed the moved text:
        // the commit runs in the next frame, and a glide started then would
        // hold the text still for that frame, new lines below the clip.
        const core::TimePoint at = std::min(m_pendingAt, now);
        const float limit = float(n) * h;
        // Same sum as in offsetForLayout at the same time, so the glide begins at the offset
        // already shown; under half a pixel it is dropped.
        float c = std::clamp(offsetAt(at) + float(m_pendingMoved) * h, -limit, limit);
        if (c > -0.5f && c < 0.5f)
            c = 0;
        m_from = c;
        m_start = at;
    }
    if (diag && !diagName.empty() && (m_pendingMoved != 0 || m_pendingLost || (m_pendingSnap && !m_anchor.empty())))
        diag(core::sprintf("scroll_commit name=%s moved=%d snap=%t anchor_lost=%t from=%.1f line_h=%.1f prev_anchor=%q anchor=%q",
            diagName, m_pendingMoved, m_pendingSnap, m_pendingLost, m_from, h, m_anchor, m_pendingAnchor));
    // The reference changes only now, after the diagnostics line has used the previous anchor.
    m_anchor = std::move(m_pendingAnchor);
    m_anchorLines = std::move(m_pendingLines);
    m_anchorKey = std::move(m_pendingKey);
    m_pendingAnchor.clear();
    m_pendingLines.clear();
    m_pendingKey.clear();
}

} // namespace ui
