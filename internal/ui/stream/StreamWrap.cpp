/*
 * Breaks styled runs into display lines by measured width. The state, passed by value, carries the
 * finished lines, the open line and its width; runs are cut at line breaks, then into script
 * segments, then into words or break pieces, which are placed one after another. Appending text
 * takes the open line apart and wraps it again, at times with the last finished line. Finished
 * lines are shared between copies of the state, so they are dropped or replaced but not edited.
 */
#include "internal/ui/stream/StreamWrap.h"

#include <algorithm>

#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/core/Utf8.h"
#include "internal/ui/overlay/OverlayText.h"

namespace ui {

namespace {

std::vector<std::string_view> splitLines(std::string_view s)
{
    // Gives one part more than there are line breaks, so "a\n" yields "a" and an empty part. The
    // parts are views into `s`, whose text must outlive them.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

// Whether the finished line ends in a letter whose word end the line-break
// dictionary finds and the text after it goes on with one.
bool runsOnAcrossLineEnd(const SourceStreamLine& finished, const SourceStreamLine& open, std::string_view added)
{
    // The open line may still be empty, so the added text is joined to it before its first
    // character is examined.
    std::string before = sourceStreamLineText(finished);
    std::string after = sourceStreamLineText(open);
    after.append(added);
    if (before.empty() || after.empty())
        return false;
    std::size_t wl = 0, wf = 0;
    return breaksByDictionary(core::utf8::decodeLast(before, wl)) && breaksByDictionary(core::utf8::decode(after, wf));
}

} // namespace

void breakWrapLine(WrapLineState& s)
{
    auto line = std::make_shared<SourceStreamLine>();
    for (auto& r : s.current.runs)
        if (!r.text.empty())
            line->runs.push_back(std::move(r));
    // A line without text still holds one empty run, which is how a blank line survives as a line.
    if (line->runs.empty())
        line->runs.emplace_back();
    s.complete.push_back(std::move(line));
    s.current.runs.clear();
    s.currentWidth = 0;
}

void capWrapState(WrapLineState& s)
{
    // With 130 finished lines, the oldest 2 go.
    if (s.complete.size() > kMaxWrapStateLines)
        s.complete.erase(s.complete.begin(), s.complete.end() - std::ptrdiff_t(kMaxWrapStateLines));
}

SourceStreamLines oneEmptyLine()
{
    auto line = std::make_shared<SourceStreamLine>();
    line->runs.emplace_back();
    return { std::move(line) };
}

SourceStreamLines linesOfWrapState(const WrapLineState& s)
{
    // The open line's runs are copied into a new line, so the state can go on growing without
    // changing the lines returned here.
    SourceStreamLines out = s.complete;
    SourceStreamLine open;
    for (auto& r : s.current.runs)
        if (!r.text.empty())
            open.runs.push_back(r);
    if (!open.runs.empty())
        out.push_back(std::make_shared<SourceStreamLine>(std::move(open)));
    if (out.empty())
        return oneEmptyLine();
    return out;
}

std::string wrapStateTrailingText(const WrapLineState& s)
{
    if (!s.current.runs.empty())
        return sourceStreamLineText(s.current);
    if (!s.complete.empty())
        return sourceStreamLineText(*s.complete.back());
    return {};
}

void StreamWrapper::place(WrapLineState& s, std::string_view piece, const SourceStreamRun& run,
    const OverlayTextStyle& ms, float w) const
{
    // White space does not start a line. placeWord breaks the line before calling this, so a space
    // that no longer fitted is dropped here and does not indent the next line.
    if (s.current.runs.empty() && core::blank(piece))
        return;
    float m = m_engine.measure(piece, ms);
    // The test for a width above 0 lets a piece wider than the line stand alone, with no empty
    // line before it.
    if (s.currentWidth > 0 && s.currentWidth + m > w)
        breakWrapLine(s);
    auto& runs = s.current.runs;
    if (!runs.empty() && runs.back().live == run.live && runs.back().placeholder == run.placeholder)
        runs.back().text += piece;
    else
        runs.push_back({ std::string(piece), run.live, run.placeholder, run.textSize });
    s.currentWidth += m;
}

WrapLineState StreamWrapper::wrapRuns(const std::vector<SourceStreamRun>& runs, float w, WrapLineState s) const
{
    w = std::max(1.0f, w);
    for (auto& run : runs) {
        auto parts = splitLines(run.text);
        for (std::size_t k = 0; k < parts.size(); ++k) {
            bool last = k + 1 == parts.size();
            std::string_view part = parts[k];
            // In "a\n\nb" the empty middle part becomes a blank line; an empty last part only
            // leaves the new line open.
            if (part.empty() && !last) {
                breakWrapLine(s);
                continue;
            }
            OverlayTextStyle ms = measuringStyleForRun(m_style, run);
            // A word moves to the next line whole; only a word wider than a
            // line alone is cut between clusters.
            auto placeWord = [&](std::string_view word) {
                // At width 100, a word of 40 after 70 already used starts a new line. This comes
                // before the cluster test below, which asks for an empty open line.
                if (s.currentWidth > 0 && s.currentWidth + m_engine.measure(word, ms) > w)
                    breakWrapLine(s);
                std::string_view trimmed = core::trimSpace(word);
                if (s.current.runs.empty() && m_engine.measure(trimmed, ms) > w) {
                    for (auto& cl : overlayTextClusters(trimmed))
                        place(s, cl, run, ms, w);
                } else {
                    place(s, word, run, ms, w);
                }
            };
            for (auto& seg : splitScriptSegments(part)) {
                // Scripts without spaces (Thai, Lao, Khmer, Myanmar) and
                // ideographs break where the line-break rules allow.
                if (!seg.latin) {
                    for (std::string_view piece : lineBreakPieces(seg.text))
                        placeWord(piece);
                    continue;
                }
                for (auto& word : splitWords(seg.text))
                    placeWord(word);
            }
            if (!last)
                breakWrapLine(s);
        }
    }
    return s;
}

WrapLineState StreamWrapper::appendReflowingOpenLine(const SourceStreamRun& run, float w, WrapLineState s) const
{
    std::vector<SourceStreamRun> runs;
    // Where a Thai (Lao, Khmer, Myanmar) line ended was decided without the
    // text after it: when the same word may run on across that end, the line
    // is wrapped again with the rest.
    if (!s.complete.empty() && runsOnAcrossLineEnd(*s.complete.back(), s.current, run.text)) {
        for (auto& r : s.complete.back()->runs)
            if (!r.text.empty())
                runs.push_back(r);
        // Only this copy of the state lets go of the line; other copies keep theirs.
        s.complete.pop_back();
    }
    for (auto& r : s.current.runs) {
        if (r.text.empty())
            continue;
        // Matching runs are joined so that a word that came in pieces is split and measured as one
        // word: "hel" and "lo" wrap as "hello".
        if (!runs.empty() && runs.back().live == r.live && runs.back().placeholder == r.placeholder
            && runs.back().textSize == r.textSize)
            runs.back().text += r.text;
        else
            runs.push_back(r);
    }
    if (!runs.empty() && runs.back().live == run.live && runs.back().placeholder == run.placeholder
        && runs.back().textSize == run.textSize)
        runs.back().text += run.text;
    else
        runs.push_back(run);
    // The open text now lives in `runs`; left here as well, it would be placed twice.
    s.current.runs.clear();
    s.currentWidth = 0;
    return wrapRuns(runs, w, std::move(s));
}

float StreamWrapper::fitSingleLineTextSize(std::string_view text, RGBA color, float W) const
{
    const float size = m_style.textSize;
    if (!m_style.fitSingleLine || text.find('\n') != std::string_view::npos || W <= 1 || size <= 0)
        return 0;
    float r = m_engine.measure(text, overlayStyleForRun(m_style, color, 0));
    if (W >= r)
        return 0;
    // At size 40, text measuring 440 on a width of 400 gives 400 * 40 / 440 * 0.98, about 35.6,
    // above the floor of 28.8. Much longer text stops at the floor and may still need several
    // lines. Sizes of 22 or less have themselves as floor, so they give 0.
    float floor = std::min(size, std::max(22.0f, 0.72f * size));
    float fitted = std::max(floor, W * size / r * 0.98f);
    return fitted >= size - 0.5f ? 0 : fitted;
}

} // namespace ui
