/*
 * Measures, wraps and shortens UTF-8 text and finds the offsets a caret can move to, all in byte
 * offsets. Widths come from textWidth, which asks renderedTextSize for the shaped size, and break
 * positions come from breaks, which drives ICU iterators kept per thread. wrapTextLines cuts at
 * newlines and lets wrapParagraph fill the lines; the caret functions search the sorted boundaries
 * that breaks returns.
 */
#include "toolkit/text/TextLayout.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include "toolkit/text/FontCache.h"

namespace toolkit {

namespace {

// The values index the iterator array below, so a new kind needs a larger array as well as its own
// case.
enum class BreakKind { Line, Character, Word };

// ICU iterators are costly to make and not thread-safe: one per kind and
// thread, pointed at the text through a UTF-8 UText so that indices are
// byte offsets.
icu::BreakIterator* iterator(BreakKind kind)
{
    thread_local std::unique_ptr<icu::BreakIterator> its[3];
    auto& it = its[int(kind)];
    if (!it) {
        UErrorCode status = U_ZERO_ERROR;
        switch (kind) {
        case BreakKind::Line: it.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status)); break;
        case BreakKind::Character:
            it.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            break;
        case BreakKind::Word: it.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)); break;
        }
        // A failed iterator is not kept: breaks sees null and falls back to bytes, and the next
        // call tries again.
        if (U_FAILURE(status))
            it.reset();
    }
    return it.get();
}

// Break positions of `kind` in text, 0 and text.size() included.
std::vector<size_t> breaks(std::string_view text, BreakKind kind)
{
    // Empty text yields the single position 0, which is also its end, so callers can rely on at
    // least one entry.
    std::vector<size_t> out { 0 };
    if (text.empty())
        return out;
    auto* it = iterator(kind);
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = it ? utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status) : nullptr;
    // The fallback ignores the kind, so even line breaks may fall inside words. "éa", bytes C3 A9
    // 61, gives 0, 2, 3, as A9 is a continuation byte.
    if (!ut || U_FAILURE(status)) {
        if (ut)
            utext_close(ut);
        // Without ICU's data every byte that starts a character will do.
        for (size_t i = 1; i < text.size(); ++i)
            if ((uint8_t(text[i]) & 0xC0) != 0x80)
                out.push_back(i);
        out.push_back(text.size());
        return out;
    }
    it->setText(ut, status);
    // Positions are kept strictly increasing, which the binary searches on them and the non-empty
    // pieces between them depend on.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        if (size_t(b) > out.back())
            out.push_back(size_t(b));
    utext_close(ut);
    // A detached iterator must not keep pointing at the closed text.
    it->setText(icu::UnicodeString());
    if (out.back() != text.size())
        out.push_back(text.size());
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimTrailingSpace(std::string_view s)
{
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Appends the lines of one newline-free paragraph, shifting offsets by base to refer to the whole
// text. A maxWidth of 0 or less turns wrapping off, and an empty paragraph still gives one empty
// line.
void wrapParagraph(std::string_view text, size_t base, float maxWidth, float size, const TextStyle& style,
    std::vector<TextLine>& out)
{
    if (maxWidth <= 0 || textWidth(text, size, style) <= maxWidth) {
        out.push_back({ base, base + text.size() });
        return;
    }
    auto opportunities = breaks(text, BreakKind::Line);
    size_t lineStart = 0;
    float lineWidth = 0; // of text[lineStart, lastBreak)
    size_t lastBreak = 0;
    for (size_t i = 1; i < opportunities.size(); ++i) {
        size_t segEnd = opportunities[i];
        std::string_view seg = text.substr(lastBreak, segEnd - lastBreak);
        // Trailing space may hang over the edge: at width 100, with 55 used, a word of 45 plus a
        // space of 5 still fits. The full 50 is added afterwards, since the space counts once
        // something follows it.
        float visible = textWidth(trimTrailingSpace(seg), size, style);
        // An empty line must take its segment whatever the width; otherwise the retry at the
        // bottom of the loop would never end.
        if (lineWidth + visible <= maxWidth || lastBreak == lineStart) {
            if (lineWidth + visible > maxWidth) {
                // A single segment wider than the line: cut it between
                // characters, keeping at least one per line.
                auto clusters = clusterBoundaries(seg);
                size_t from = 0;
                float w = 0;
                for (size_t c = 1; c < clusters.size(); ++c) {
                    float cw = textWidth(seg.substr(clusters[c - 1], clusters[c] - clusters[c - 1]), size, style);
                    // With clusters 40 wide and maxWidth 100, five of them give lines of two and
                    // two, leaving one. The second test stops a cluster wider than the line from
                    // producing an empty one.
                    if (w + cw > maxWidth && clusters[c - 1] > from) {
                        out.push_back({ base + lastBreak + from, base + lastBreak + clusters[c - 1] });
                        from = clusters[c - 1];
                        w = 0;
                    }
                    w += cw;
                }
                // The remainder is not emitted but becomes the open line, so following segments
                // can still join it.
                lineStart = lastBreak + from;
                lineWidth = textWidth(seg.substr(from), size, style);
                lastBreak = segEnd;
                continue;
            }
            lineWidth += textWidth(seg, size, style);
            lastBreak = segEnd;
            continue;
        }
        out.push_back({ base + lineStart, base + lastBreak });
        lineStart = lastBreak;
        lineWidth = 0;
        // lineStart now equals lastBreak, so the second attempt is sure to be accepted.
        --i; // place this segment again on the new line
    }
    out.push_back({ base + lineStart, base + text.size() });
}

} // namespace

float textWidth(std::string_view text, float size, const TextStyle& style)
{
    if (text.empty())
        return 0;
    return renderedTextSize(text, size, style).size.width;
}

// Measured on a single space, so the height does not depend on what a line contains.
float lineHeight(float size, const TextStyle& style) { return renderedTextSize(" ", size, style).size.height; }

// Line ranges leave out the newline itself. "a\n" gives [0,1) and the empty [2,2), so a trailing
// newline shows as an empty last line, and empty text has one line.
std::vector<TextLine> wrapTextLines(std::string_view text, float maxWidth, float size, const TextStyle& style)
{
    std::vector<TextLine> out;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        wrapParagraph(para, start, maxWidth, size, style, out);
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    return out;
}

std::string ellipsize(std::string_view text, float maxWidth, float size, const TextStyle& style)
{
    if (textWidth(text, size, style) <= maxWidth)
        return std::string(text);
    static constexpr std::string_view kEllipsis = "…";
    // When not even the ellipsis fits, the result is empty; past this point a prefix of zero
    // clusters is known to fit.
    if (textWidth(kEllipsis, size, style) > maxWidth)
        return {};
    auto clusters = clusterBoundaries(text);
    // The widest prefix that still fits with the ellipsis (binary search:
    // a longer prefix is never narrower).
    size_t lo = 0, hi = clusters.size() - 1;
    while (lo < hi) {
        // Rounds up so the search ends: with lo 3 and hi 4, rounding down would pick 3 again and
        // leave lo unchanged.
        size_t mid = (lo + hi + 1) / 2;
        // Trimmed so that a cut after a word gives "Hello…" without a gap before the ellipsis.
        std::string candidate(trimTrailingSpace(text.substr(0, clusters[mid])));
        candidate += kEllipsis;
        if (textWidth(candidate, size, style) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string out(trimTrailingSpace(text.substr(0, clusters[lo])));
    out += kEllipsis;
    return out;
}

std::vector<size_t> clusterBoundaries(std::string_view text) { return breaks(text, BreakKind::Character); }

size_t previousCluster(std::string_view text, size_t offset)
{
    offset = std::min(offset, text.size());
    if (offset == 0)
        return 0;
    auto b = clusterBoundaries(text);
    // First boundary at or after the offset, so the one before it is strictly smaller. With
    // boundaries 0, 2, 3, offset 3 gives 2, and offset 1, inside a cluster, gives 0.
    auto it = std::lower_bound(b.begin(), b.end(), offset);
    return it == b.begin() ? 0 : *(it - 1);
}

size_t nextCluster(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    auto b = clusterBoundaries(text);
    // First boundary strictly after the offset: with 0, 2, 3, offset 2 gives 3 and offset 1 gives
    // 2.
    auto it = std::upper_bound(b.begin(), b.end(), offset);
    return it == b.end() ? text.size() : *it;
}

size_t previousWordStart(std::string_view text, size_t offset)
{
    offset = std::min(offset, text.size());
    auto b = breaks(text, BreakKind::Word);
    // Skip back over spaces, then to the start of the word before them.
    size_t best = 0;
    // Keeps the last non-blank piece starting before the offset. In "one two", offset 7 gives 4,
    // while offset 4 is already a start and gives 0. Punctuation counts as a piece too.
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] >= offset)
            break;
        std::string_view piece = text.substr(b[i], b[i + 1] - b[i]);
        if (!trimTrailingSpace(piece).empty() && piece.front() != '\n')
            best = b[i];
    }
    return best;
}

size_t nextWordEnd(std::string_view text, size_t offset)
{
    auto b = breaks(text, BreakKind::Word);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        // A piece ending at the offset is already behind the caret. In "one two", offset 3 skips
        // "one" and the space and returns 7.
        if (b[i + 1] <= offset)
            continue;
        std::string_view piece = text.substr(b[i], b[i + 1] - b[i]);
        if (!trimTrailingSpace(piece).empty() && piece.front() != '\n')
            return b[i + 1];
    }
    return text.size();
}

size_t offsetAtX(std::string_view line, float x, float size, const TextStyle& style)
{
    if (x <= 0 || line.empty())
        return 0;
    auto b = clusterBoundaries(line);
    float prev = 0;
    for (size_t i = 1; i < b.size(); ++i) {
        // Measures the whole prefix rather than adding up clusters, so kerning and joined shapes
        // are counted as drawn.
        float w = textWidth(line.substr(0, b[i]), size, style);
        // Picks the nearer edge, the later one on a tie: between 10 and 20, x 14 gives the left
        // boundary and 15 the right.
        if (x < w)
            return x - prev < w - x ? b[i - 1] : b[i];
        prev = w;
    }
    return line.size();
}

} // namespace toolkit
