/*
 * Compares successive readings of a growing text, works out which part of a newer one is new, and
 * joins and shortens the pieces. The tail functions reduce both texts to a lower-case form without
 * spaces and symbols, match there, and use the form's ends to cut the tail out of the original
 * spelling. computeSnapshotAppend runs these tests from exact to loose, while the append functions
 * share one spacing rule and, where a bound is wanted, the window trimmer. Positions and lengths
 * count code points, not bytes. Nothing is kept between calls, so each result depends on the
 * arguments alone.
 */
#include "internal/textfix/TextAccumulation.h"

#include <algorithm>

#include "internal/textfix/TextClasses.h"
#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace textfix {

namespace {

using namespace std::chrono_literals;

std::u32string trimmedRunes(std::string_view s) { return core::utf8::runes(core::trimSpace(s)); }

std::string encodeTrimmed(std::u32string_view r) { return core::utf8::fromRunes(core::trimSpace(r)); }

// The sentence marks that the strict form keeps, so that "你好!" and
// "你好！" still differ there.
bool isRetainedSentenceMark(char32_t r)
{
    switch (r) {
    case U'，':
    case U'。':
    case U'！':
    case U'？':
    case U',':
    case U'.':
    case U'!':
    case U'?':
        return true;
    default:
        return false;
    }
}

template<bool Lenient>
bool keptByNormalization(char32_t r);

// Builds chars and ends in step: ends[j] is the index just past the source character that gave
// chars[j]. For "A b" the form is "ab" with ends 1 and 3, so a match of one character leaves the
// source from index 1 on. Lower-casing must stay one character to one, or the two arrays drift
// apart.
template<bool Lenient>
NormalizedForm normalizeRunes(std::u32string_view text)
{
    NormalizedForm form;
    form.chars.reserve(text.size());
    form.ends.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t r = text[i];
        if (keptByNormalization<Lenient>(r)) {
            form.chars.push_back(core::toLowerRune(r));
            form.ends.push_back(i + 1);
        }
    }
    return form;
}

// The strict form drops only spaces and symbols, and the listed sentence marks stay even if they
// would count as one of these. The lenient form drops punctuation as well, so "Hello, world!"
// becomes "helloworld" there and "hello,world!" in the strict form.
template<bool Lenient>
bool keptByNormalization(char32_t r)
{
    if (!Lenient && isRetainedSentenceMark(r))
        return true;
    return !core::isSpace(r) && !core::isSymbol(r) && !(Lenient && core::isPunct(r));
}

// The old text is usually a long committed window and the new one a short
// snapshot, so the old text is normalised only as far as the comparison
// needs: from its start for the forward tail (stopping at the first
// difference), from its end for the suffix-prefix overlap.
template<bool Lenient>
std::optional<std::string> forwardTail(std::string_view old, std::string_view next)
{
    old = core::trimSpace(old);
    std::u32string n = trimmedRunes(next);
    if (old.empty() || n.empty())
        return std::nullopt;
    NormalizedForm fn = normalizeRunes<Lenient>(n);
    if (fn.chars.empty())
        return std::nullopt;
    std::size_t matched = 0;
    // Walks old one character at a time against the form of next. With old "Hello world" and next
    // "hello world again" ten characters match, ends[9] is 11, and the tail is "again".
    while (!old.empty()) {
        std::size_t w;
        char32_t r = core::utf8::decode(old, w);
        old.remove_prefix(w);
        if (!keptByNormalization<Lenient>(r))
            continue;
        // Old still has a kept character although the new form is used up, or the two differ: next
        // does not continue old.
        if (matched == fn.chars.size() || core::toLowerRune(r) != fn.chars[matched])
            return std::nullopt;
        ++matched;
    }
    if (matched == 0)
        return std::nullopt;
    // An empty string means that next matched but adds nothing; nullopt means that it did not
    // match. Callers rely on the difference.
    if (matched == fn.chars.size())
        return std::string();
    // The cut falls right after the last matched character, so marks the form dropped behind it
    // stay at the head of the tail.
    return encodeTrimmed(std::u32string_view(n).substr(fn.ends[matched - 1]));
}

// The marks at which a trailing window prefers to start.
bool isWindowCutMark(char32_t r)
{
    switch (r) {
    case U'!':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'?':
    case U'\u200B':
    case U'、':
    case U'。':
    case U'！':
    case U'，':
    case U'？':
        return true;
    default:
        return false;
    }
}

// Characters stripped from the end of a snapshot before the stale test.
bool isStaleTrailingRune(char32_t r)
{
    return std::u32string_view(U"。，、！？；：….,!?;: \t\r\n").find(r) != std::u32string_view::npos;
}

std::string_view stripStaleTrailing(std::string_view s) { return core::trimRightFunc(s, isStaleTrailingRune); }

bool isClosingRune(char32_t r)
{
    switch (r) {
    case U'.':
    case U',':
    case U';':
    case U':':
    case U'!':
    case U'?':
    case U'\u2026':
    case U'"':
    case U'\'':
    case U'\u201D':
    case U'\u2019':
    case U'\u00BB':
    case U')':
    case U']':
    case U'}':
    case U'\u061F':
    case U'\u060C':
    case U'\u061B':
    case U'\u06D4':
    case U'\u0964':
    case U'\u0965':
        return true;
    default:
        return false;
    }
}

// The straight quotes are also in isClosingRune, because the character does not tell which side it
// is on. At the end of a left chunk needsRecognizedChunkSpace therefore takes one as closing, at
// the start of a right chunk as opening.
bool isOpeningRune(char32_t r)
{
    switch (r) {
    case U'"':
    case U'\'':
    case U'\u201C':
    case U'\u2018':
    case U'\u00AB':
    case U'(':
    case U'[':
    case U'{':
    case U'\u00BF':
    case U'\u00A1':
        return true;
    default:
        return false;
    }
}

bool inThaiBlock(char32_t r) { return r >= 0x0E00 && r <= 0x0E7F; }

} // namespace

NormalizedForm normalizeForASRDiff(std::string_view text) { return normalizeRunes<false>(core::utf8::runes(text)); }

NormalizedForm normalizeForASRLenientDiff(std::string_view text) { return normalizeRunes<true>(core::utf8::runes(text)); }

// Keeps the case of letters, unlike the normalized forms, and returns no positions, so the result
// serves for comparing only.
std::string stripPunctAndSpace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t r : core::utf8::runes(text)) {
        if (!core::isPunct(r) && !core::isSpace(r) && !core::isSymbol(r))
            core::utf8::append(out, r);
    }
    return out;
}

// The length counts characters of the strict form, not of the inputs: "Good day" and "good days"
// share 7, because the space is dropped and case is folded.
std::size_t computeNormalizedSharedPrefixLen(std::string_view a, std::string_view b)
{
    a = core::trimSpace(a);
    b = core::trimSpace(b);
    if (a.empty() || b.empty())
        return 0;
    NormalizedForm fa = normalizeForASRDiff(a);
    NormalizedForm fb = normalizeForASRDiff(b);
    auto mismatch = std::mismatch(fa.chars.begin(), fa.chars.end(), fb.chars.begin(), fb.chars.end());
    return static_cast<std::size_t>(mismatch.first - fa.chars.begin());
}

std::optional<std::string> computeNormalizedForwardTail(std::string_view old, std::string_view next)
{
    return forwardTail<false>(old, next);
}

std::optional<std::string> computeLenientForwardTail(std::string_view old, std::string_view next)
{
    return forwardTail<true>(old, next);
}

std::optional<std::string> computeNormalizedSuffixPrefixTail(std::string_view old, std::string_view next, int minOverlap)
{
    old = core::trimSpace(old);
    std::u32string n = trimmedRunes(next);
    if (old.empty() || n.empty())
        return std::nullopt;
    NormalizedForm fn = normalizeRunes<false>(n);
    if (fn.chars.empty())
        return std::nullopt;
    // The end of the old form, at most as long as the new form.
    std::u32string tail;
    // Characters further back than the length of the new form could never be part of an overlap,
    // so reading stops there. They are collected last first and reversed below.
    while (!old.empty() && tail.size() < fn.chars.size()) {
        std::size_t w;
        char32_t r = core::utf8::decodeLast(old, w);
        old.remove_suffix(w);
        if (keptByNormalization<false>(r))
            tail.push_back(core::toLowerRune(r));
    }
    if (tail.empty())
        return std::nullopt;
    std::reverse(tail.begin(), tail.end());
    std::u32string_view so(tail);
    std::u32string_view sn(fn.chars);
    const std::size_t m = so.size(); // the smaller of the two form lengths
    // An overlap of no characters would match anything.
    std::size_t lowest = std::max<std::size_t>(1, std::min<std::size_t>(m, static_cast<std::size_t>(std::max(minOverlap, 0))));
    // Tries the longest overlap first. When a form is shorter than minOverlap, the minimum falls
    // to that form's length. As lowest is at least 1, the unsigned k stops at 0 at the latest and
    // cannot wrap.
    std::size_t k = m;
    for (; k >= lowest; --k) {
        if (so.substr(so.size() - k) == sn.substr(0, k))
            break;
    }
    if (k < lowest)
        return std::nullopt;
    if (k == sn.size())
        return std::string();
    return encodeTrimmed(std::u32string_view(n).substr(fn.ends[k - 1]));
}

// Returns the text to add to old, or nullopt when there is nothing to add or no relation was
// found; the caller cannot tell these two apart.
std::optional<std::string> computeSnapshotAppend(std::string_view old, std::string_view next)
{
    old = core::trimSpace(old);
    next = core::trimSpace(next);
    if (next.empty() || next == old)
        return std::nullopt;
    if (old.empty())
        return std::string(next);
    // A snapshot found anywhere inside old adds nothing, not just one found at its end.
    if (old.find(next) != std::string_view::npos)
        return std::nullopt;
    if (next.starts_with(old))
        return std::string(core::trimSpace(next.substr(old.size())));
    // Each looser test runs only when the one before found no match. An empty tail is a match too:
    // it ends the search and becomes nullopt below.
    std::optional<std::string> tail = computeNormalizedForwardTail(old, next);
    if (!tail)
        tail = computeLenientForwardTail(old, next);
    if (!tail)
        tail = computeNormalizedSuffixPrefixTail(old, next, 3);
    if (!tail || core::trimSpace(*tail).empty())
        return std::nullopt;
    return std::string(core::trimSpace(*tail));
}

bool extendsLiveIgnoringPunct(std::string_view previous, std::string_view next)
{
    std::string p = stripPunctAndSpace(previous);
    // Every text starts with the empty string, so a previous text of marks alone would otherwise
    // count as extended by anything.
    if (p.empty())
        return false;
    return stripPunctAndSpace(next).starts_with(p);
}

bool isStaleRepeatOfCommitted(std::string_view snapshot, std::string_view committedTail, std::string_view lastSegment)
{
    std::string_view s = stripStaleTrailing(core::trimSpace(snapshot));
    // A single character would too easily match by chance, so it is never called stale.
    if (core::utf8::runeCount(s) <= 1)
        return false;
    if (stripStaleTrailing(core::trimSpace(committedTail)).ends_with(s))
        return true;
    // The segment is tested at its start, which catches a snapshot that has only got part of the
    // way through it again.
    std::string_view segment = core::trimSpace(lastSegment);
    return !segment.empty() && segment.starts_with(s);
}

// Returns how many characters to cut off the front, the mark included, or 0 for no cut. An ASCII
// comma or full stop counts only before a space or at the end, so "3.14" is not split; the colons
// and "、" count only when clauseMarksAllowed is set.
std::size_t lastClauseCutRunes(std::string_view text, int minimum, bool clauseMarksAllowed)
{
    std::u32string r = core::utf8::runes(text);
    for (std::size_t i = r.size(); i-- > 0;) {
        bool atEndOrSpace = i + 1 == r.size() || core::isSpace(r[i + 1]);
        bool cut;
        switch (r[i]) {
        case U'!':
        case U';':
        case U'?':
        case U'…':
        case U'。':
        case U'！':
        case U'，':
        case U'；':
        case U'？':
            cut = true;
            break;
        case U',':
        case U'.':
            cut = atEndOrSpace;
            break;
        case U':':
            cut = clauseMarksAllowed && atEndOrSpace;
            break;
        case U'、':
        case U'：':
            cut = clauseMarksAllowed;
            break;
        default:
            cut = false;
        }
        // The last mark decides: if it lies too early, those before it lie earlier still. In "Hi,
        // you" the comma gives 3, which passes a minimum of 3 but yields 0 for 4.
        if (cut)
            return static_cast<long>(i + 1) >= minimum ? i + 1 : 0;
    }
    return 0;
}

// Keeps about the last n characters, preferring to start just after a mark. An n of zero or less
// means no bound.
std::string trimTrailingTextWindowPreferBoundary(std::string_view text, int n)
{
    std::string_view trimmed = core::trimSpace(text);
    if (trimmed.empty() || n <= 0)
        return std::string(trimmed);
    // Every test below counts from the end and looks at most 80 characters
    // before the hard cut, so only the last n + 80 characters are decoded:
    // the window of a long committed text costs no more than a short one.
    const std::size_t needed = static_cast<std::size_t>(n) + 80;
    std::u32string r;
    std::string_view rest = trimmed;
    while (!rest.empty() && r.size() < needed) {
        std::size_t w;
        r.push_back(core::utf8::decodeLast(rest, w));
        rest.remove_suffix(w);
    }
    if (rest.empty() && r.size() <= static_cast<std::size_t>(n))
        return std::string(trimmed);
    std::reverse(r.begin(), r.end());

    const long count = static_cast<long>(r.size());
    const long start = count - n;
    // For n = 30 a window may hold 24 to 40 characters before trimming. Up to n = 24 minKeep
    // equals n, so the two forward passes, which keep at most n - 1, find nothing and the hard cut
    // applies.
    const long minKeep = std::min<long>(std::max<long>(24, n / 2), n);
    const long maxKeep = n + n / 3;
    auto after = [&](long i) { return encodeTrimmed(std::u32string_view(r).substr(static_cast<std::size_t>(i + 1))); };

    // Looks back first, which keeps more than n rather than less: the mark just before start keeps
    // n, each step back one more. For n = 30 the last usable mark is at start - 11.
    for (long i = start - 1; i >= std::max(0L, start - 80); --i) {
        long kept = count - i - 1;
        if (isWindowCutMark(r[i]) && kept >= minKeep && kept <= maxKeep)
            return after(i);
    }
    const long forwardEnd = std::min(count - 1, start + std::max<long>(n / 2, 80));
    for (long i = start; i <= forwardEnd; ++i) {
        if (isWindowCutMark(r[i]) && count - i - 1 >= minKeep)
            return after(i);
    }
    // Whitespace is tried only after the marks have failed in both directions.
    for (long i = start; i <= forwardEnd; ++i) {
        if (core::isSpace(r[i]) && count - i - 1 >= minKeep)
            return after(i);
    }
    return encodeTrimmed(std::u32string_view(r).substr(static_cast<std::size_t>(start)));
}

bool needsRecognizedChunkSpace(char32_t a, char32_t b)
{
    if (a == 0 || b == 0 || core::isSpace(a) || core::isSpace(b))
        return false;
    bool aWord = isSpacedWordRune(a);
    bool bWord = isSpacedWordRune(b);
    if (isClosingRune(a) && (bWord || isOpeningRune(b)))
        return true;
    if (aWord && bWord)
        return true;
    if (a <= 0x7F && b <= 0x7F && core::isLetter(a) && core::isLetter(b))
        return true;
    bool aCJK = isCJKScriptRune(a);
    bool bCJK = isCJKScriptRune(b);
    if (aCJK && bCJK)
        return true;
    if (inThaiBlock(a) && inThaiBlock(b))
        return true;
    if ((inThaiBlock(a) && isLatinLetterRune(b)) || (isLatinLetterRune(a) && inThaiBlock(b)))
        return true;
    return (aCJK && isLatinLetterRune(b)) || (isLatinLetterRune(a) && bCJK);
}

std::string joinClauses(std::string_view before, std::string_view after)
{
    std::string out;
    out.reserve(before.size() + after.size() + 1);
    out.append(before);
    // Neither side is trimmed. A combining mark at the start of after belongs to the character
    // before it, so no space may come between them.
    if (!before.empty() && !after.empty()) {
        std::size_t w;
        const char32_t a = core::utf8::decodeLast(before, w);
        const char32_t b = core::utf8::decode(after, w);
        if ((isSpacedWordRune(a) || isClosingRune(a)) && isSpacedWordRune(b) && !core::isMark(b))
            out.push_back(' ');
    }
    out.append(after);
    return out;
}

std::string JoinRecognizedChunk(std::string_view left, std::string_view right)
{
    left = core::trimSpace(left);
    right = core::trimSpace(right);
    std::string out;
    out.reserve(left.size() + right.size() + 1);
    out.append(left);
    appendRecognizedChunk(out, right);
    return out;
}

// The piece must not point into text, since adding the space can move the string's buffer. A space
// already at the end of text is not doubled.
void appendRecognizedChunk(std::string& text, std::string_view piece)
{
    piece = core::trimSpace(piece);
    if (piece.empty())
        return;
    if (text.empty()) {
        text.assign(piece);
        return;
    }
    std::size_t w;
    char32_t a = core::utf8::decodeLast(text, w);
    char32_t b = core::utf8::decode(piece, w);
    if (needsRecognizedChunkSpace(a, b))
        text.push_back(' ');
    text.append(piece);
}

std::string appendRecognizedTextBounded(std::string_view text, std::string_view piece, int n)
{
    text = core::trimSpace(text);
    piece = core::trimSpace(piece);
    if (piece.empty())
        return trimTrailingTextWindowPreferBoundary(text, n);
    if (text.empty())
        return trimTrailingTextWindowPreferBoundary(piece, n);
    return trimTrailingTextWindowPreferBoundary(JoinRecognizedChunk(text, piece), n);
}

bool shouldSuppressRapidAudienceCommit(std::string_view previous, std::string_view next, core::Duration sincePrevious)
{
    previous = core::trimSpace(previous);
    next = core::trimSpace(next);
    if (previous.empty() || next.empty())
        return false;
    // A repeat or a contained text is suppressed however much time has passed; the tests below
    // apply only within 350 ms and to texts of at least 80 characters.
    if (previous == next || previous.find(next) != std::string_view::npos)
        return true;
    if (sincePrevious > 350ms)
        return false;
    const std::size_t prevCount = core::utf8::runeCount(previous);
    const std::size_t nextCount = core::utf8::runeCount(next);
    if (prevCount < 80 || nextCount < 80)
        return false;
    if (next.starts_with(previous)) {
        long growth = static_cast<long>(nextCount) - static_cast<long>(prevCount);
        // The allowed growth rises with length: after 100 characters it is 12, after 240 it is 20.
        return growth <= 8 || growth <= std::max<long>(12, static_cast<long>(prevCount / 12));
    }
    // The shared count leaves out spaces while the divisor includes them, so spaces lower the
    // ratio. With 80 characters in the shorter text, 60 shared ones are just enough.
    double shared = static_cast<double>(computeNormalizedSharedPrefixLen(previous, next));
    return shared / static_cast<double>(std::min(prevCount, nextCount)) >= 0.75;
}

} // namespace textfix
