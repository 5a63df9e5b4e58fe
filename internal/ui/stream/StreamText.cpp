/*
 * Handles the font-free side of a streaming subtitle display: cleaning text, finding how much of
 * it was already seen, pacing the reveal and indexing the joined cues. The index keeps the cue
 * list, the joined text and two tables of cue ends, in code points and in bytes, which must change
 * together. A new cue list is first aligned with the old one so that the front can be cut or
 * extended in place. After that, only the part from the first differing cue on is joined again.
 */
#include "internal/ui/stream/StreamText.h"

#include <algorithm>

#include "internal/textfix/TextAccumulation.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace ui {

namespace {

constexpr char32_t kZeroWidthSpace = 0x200B;
constexpr std::string_view kZeroWidthSpaceUtf8 = "\xE2\x80\x8B";

std::string withoutZeroWidthSpace(std::string_view s)
{
    if (s.find(kZeroWidthSpaceUtf8) == std::string_view::npos)
        return std::string(s);
    return core::replaceAll(s, kZeroWidthSpaceUtf8, "");
}

} // namespace

bool streamingDisplayTextNormalized(std::string_view text)
{
    if (text.empty())
        return false;
    bool prevSpace = true; // forbids a leading space
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // Most text is ASCII: no decoding for it.
            if (b == ' ') {
                if (prevSpace)
                    return false;
                prevSpace = true;
            } else if (b >= 0x09 && b <= 0x0D) {
                return false;
            } else {
                prevSpace = false;
            }
            ++i;
            continue;
        }
        std::size_t w;
        char32_t r = core::utf8::decode(text.substr(i), w);
        i += w;
        // White space outside ASCII is refused even when it stands alone, since only U+0020 may
        // separate characters.
        if (r == kZeroWidthSpace || core::isSpace(r))
            return false;
        prevSpace = false;
    }
    // A trailing space leaves prevSpace set, so text ending in one fails here.
    return !prevSpace;
}

std::string normalizeStreamingDisplayText(std::string_view text)
{
    if (streamingDisplayTextNormalized(text))
        return std::string(text);
    // Zero-width spaces go first: one between two spaces would split the run, and one at either
    // end would hide white space from the trim.
    std::string s = withoutZeroWidthSpace(text);
    std::string_view t = core::trimSpace(s);
    if (t.empty())
        return {};
    // Line breaks are white space too, so collapsing the runs of white space
    // turns every "\r\n", "\r" and "\n" into one space.
    return core::collapseSpaces(t);
}

std::string trimRevealPart(std::string_view text)
{
    std::string s = withoutZeroWidthSpace(text);
    return std::string(core::trimSpace(s));
}

// Walks both texts in step, skipping white space on each side. With text "a bc" and seen "ab", "a"
// matches at count 1 and "b" at count 3, then `seen` runs out at "c", so the result is 3.
int seenPrefixRuneCount(std::string_view text, std::string_view seen)
{
    int count = 0, matched = 0;
    std::size_t i = 0, j = 0;
    while (i < text.size()) {
        std::size_t w;
        char32_t r = core::utf8::decode(text.substr(i), w);
        i += w;
        ++count;
        if (core::isSpace(r))
            continue;
        char32_t s = 0;
        std::size_t sw = 0;
        while (j < seen.size()) {
            s = core::utf8::decode(seen.substr(j), sw);
            if (!core::isSpace(s))
                break;
            j += sw;
        }
        // The end of `seen` is tested first because `s` may still hold a skipped space by then.
        if (j >= seen.size() || s != r)
            break;
        j += sw;
        matched = count;
    }
    return matched;
}

// Starts at twice the base rate and speeds up with the backlog. For 90 of 100 characters left,
// neither scrolling nor CJK, 28 rises to 90 / 3 = 30, and the 0.86 for a total above 70 makes it
// 25.8.
double revealRateFor(int remaining, int total, bool scrolling, bool cjk)
{
    const double base = cjk ? 7 : 14;
    double rate = 2 * base;
    if (remaining > 40)
        rate = std::max(rate, remaining / 3.0);
    if (total > 120)
        rate *= 0.72;
    else if (total > 70)
        rate *= 0.86;
    rate = std::max(rate, base);
    rate = std::min(rate, remaining > 200 ? 45.0 : 30.0);
    // Applied last, because these limits lie below the base rate and would otherwise be raised
    // again.
    if (scrolling)
        rate = std::min(rate, cjk ? 5.0 : 10.0);
    return rate;
}

namespace {

// How many cues of `a` from `i` equal those of `b` from `j`.
std::size_t matchingRun(const std::vector<std::string>& a, std::size_t i, const std::vector<std::string>& b,
    std::size_t j)
{
    std::size_t n = 0;
    while (i + n < a.size() && j + n < b.size() && a[i + n] == b[j + n])
        ++n;
    return n;
}

// Whether two cues need a space between them in the joined text.
bool spaceBetween(std::string_view before, std::string_view after)
{
    // An empty side has no character to judge by; this also keeps a space from going before the
    // first cue.
    if (before.empty() || after.empty())
        return false;
    std::size_t wl, wf;
    return textfix::needsRecognizedChunkSpace(core::utf8::decodeLast(before, wl), core::utf8::decode(after, wf));
}

// Joins `cue` on to `flat` (after a space where the two scripts need one)
// and records where it ends, in characters and bytes.
void joinCue(std::string& flat, int& chars, std::vector<int>& ends, std::vector<std::size_t>& bytes,
    const std::string& cue)
{
    // The space counts towards the incoming cue's end: "ab" and "cd" joined with a space give ends
    // 2 and 5. An end minus its cue's own length is therefore where that cue starts, which
    // dropFront and truncateCues rely on.
    if (spaceBetween(flat, cue)) {
        flat += ' ';
        ++chars;
    }
    flat += cue;
    chars += int(core::utf8::runeCount(cue));
    ends.push_back(chars);
    bytes.push_back(flat.size());
}

} // namespace

CueAlignment alignCueLists(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    if (before.empty() || after.empty() || before.front() == after.front())
        return {};
    // The smallest move wins among equals: the newest cue pushes the
    // oldest out, one at a time.
    CueAlignment best;
    std::size_t bestRun = 0;
    const std::size_t most = std::max(before.size(), after.size());
    // Tries moves from the smallest up. From {A, B, C} to {B, C, D}, a move of 1 finds B at the
    // front, and its run of 2 covers all that can overlap, so one cue was dropped.
    for (std::size_t s = 1; s < most; ++s) {
        for (int side = 0; side < 2; ++side) {
            const bool drop = side == 0;
            if (drop ? s >= before.size() || before[s] != after.front() : s >= after.size() || after[s] != before.front())
                continue;
            const std::size_t run = drop ? matchingRun(before, s, after, 0) : matchingRun(after, s, before, 0);
            const std::size_t rest = drop ? std::min(before.size() - s, after.size()) : std::min(after.size() - s, before.size());
            if (run == rest)
                return drop ? CueAlignment { s, 0 } : CueAlignment { 0, s };
            // Only a strictly longer run replaces the best, so a tie keeps the smaller move, and
            // at equal distance the drop.
            if (run > bestRun) {
                bestRun = run;
                best = drop ? CueAlignment { s, 0 } : CueAlignment { 0, s };
            }
        }
    }
    // Otherwise something changed inside as well (a cue removed or
    // replaced): the longest run places the front.
    return best;
}

// Needs `count` below the number of cues, because the cut is measured back from the end of the
// first cue that stays. With ends 2 and 5 for "ab cd", dropping one cue removes 5 - 2 = 3
// characters, the space included, and leaves the end 2.
void CueFlatIndex::dropFront(std::size_t count, CueListShift* shift)
{
    // Cue `count` starts where the space before it ends.
    const std::size_t bytes = m_bytes[count] - m_cues[count].size();
    const int chars = m_ends[count] - int(core::utf8::runeCount(m_cues[count]));
    if (shift) {
        shift->dropped = count;
        shift->droppedText = m_flat.substr(0, bytes);
    }
    m_flat.erase(0, bytes);
    m_cues.erase(m_cues.begin(), m_cues.begin() + std::ptrdiff_t(count));
    m_ends.erase(m_ends.begin(), m_ends.begin() + std::ptrdiff_t(count));
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(count));
    for (int& e : m_ends)
        e -= chars;
    for (std::size_t& b : m_bytes)
        b -= bytes;
}

void CueFlatIndex::addFront(std::vector<std::string> head, CueListShift* shift)
{
    std::string text;
    std::vector<int> ends;
    std::vector<std::size_t> bytes;
    int chars = 0;
    for (const std::string& cue : head)
        joinCue(text, chars, ends, bytes, cue);
    // The space at the seam is part of the added text, so the old ends and byte offsets move by it
    // as well.
    if (!m_cues.empty() && spaceBetween(text, m_cues.front())) {
        text += ' ';
        ++chars;
    }
    for (int e : m_ends)
        ends.push_back(e + chars);
    for (std::size_t b : m_bytes)
        bytes.push_back(b + text.size());
    // Copied before `head` takes in the old cues below; afterwards it would report the whole list
    // as added.
    if (shift) {
        shift->added = head;
        shift->addedText = text;
    }
    m_flat.insert(0, text);
    m_ends = std::move(ends);
    m_bytes = std::move(bytes);
    head.insert(head.end(), std::make_move_iterator(m_cues.begin()), std::make_move_iterator(m_cues.end()));
    m_cues = std::move(head);
}

const std::string& CueFlatIndex::setCueTexts(std::vector<std::string> cues, CueListShift* shift)
{
    if (shift)
        *shift = {};
    if (m_ends.size() == m_cues.size()) {
        const CueAlignment a = alignCueLists(m_cues, cues);
        if (a.dropped)
            dropFront(a.dropped, shift);
        else if (a.added)
            addFront(std::vector<std::string>(cues.begin(), cues.begin() + std::ptrdiff_t(a.added)), shift);
    }
    // After any move at the front, equal leading cues keep their entries, since a cue's end
    // depends only on the cues up to it.
    std::size_t i = 0;
    while (i < cues.size() && i < m_cues.size() && i < m_ends.size() && cues[i] == m_cues[i])
        ++i;
    // Cutting at the end of the last kept cue also removes the space after it, so joinCue decides
    // afresh whether the next cue needs one.
    std::size_t keptBytes = i > 0 ? m_bytes[i - 1] : 0;
    int chars = i > 0 ? m_ends[i - 1] : 0;
    m_ends.resize(i);
    m_bytes.resize(i);
    m_flat.resize(keptBytes);
    for (std::size_t k = i; k < cues.size(); ++k)
        joinCue(m_flat, chars, m_ends, m_bytes, cues[k]);
    m_cues = std::move(cues);
    return m_flat;
}

void CueFlatIndex::clear()
{
    m_cues.clear();
    m_flat.clear();
    m_ends.clear();
    m_bytes.clear();
}

std::vector<std::string> CueFlatIndex::truncateCues(int count) const
{
    if (count <= 0)
        return {};
    // Finds the first cue ending beyond `count`; a cue ending exactly there is kept whole.
    auto it = std::upper_bound(m_ends.begin(), m_ends.end(), count);
    if (it == m_ends.end())
        return m_cues;
    std::size_t i = std::size_t(it - m_ends.begin());
    int prev = i > 0 ? m_ends[i - 1] : 0;
    std::vector<std::string> out(m_cues.begin(), m_cues.begin() + std::ptrdiff_t(i));
    if (count == prev)
        return out;
    // For "ab" and "cd" with ends 2 and 5, a count of 4 gives a separator of 5 - 2 - 2 = 1 and a
    // rest of 1, hence {"ab", "c"}. A count of 3 covers only the space and adds no partial cue.
    int cueChars = int(core::utf8::runeCount(m_cues[i]));
    int sep = std::max(0, m_ends[i] - prev - cueChars);
    int rest = count - prev - sep;
    if (rest > 0)
        out.emplace_back(core::utf8::firstRunes(m_cues[i], std::size_t(rest)));
    return out;
}

} // namespace ui
