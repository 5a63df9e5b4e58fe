/*
 * Turns script text into the plain form used for matching and for measuring length. The functions
 * that build or measure a sequence share plainPass, one walk that folds runes, rewrites numeral
 * runs as ASCII digits and hands each result on with an input index. normalizeWithPosMode first
 * collapses names into a shorter buffer, runs the same walk over that and maps the indexes back to
 * the caller's input. Since NormLen counts what the walk emits, a length agrees with the sequence
 * normalizeRunes gives for the same text.
 */
#include "internal/speechscript/Normalize.h"

#include <cstdint>

#include <unicode/uchar.h>

#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace speechscript {

namespace {

char32_t foldWidth(char32_t r)
{
    // The full-width forms lie a fixed 0xFEE0 above ASCII: U+FF21 becomes 0x41, the letter A. The
    // ideographic space U+3000 is outside the range and comes back unchanged.
    return (r >= 0xFF01 && r <= 0xFF5E) ? r - 0xFEE0 : r;
}

bool isCombiningMark(char32_t r)
{
    if (r < 0x80)
        return false;
    auto t = u_charType(static_cast<UChar32>(r));
    return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK;
}

int numeralDigit(char32_t r)
{
    switch (r) {
    case U'零': case U'〇': return 0;
    case U'一': return 1;
    case U'二': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return -1;
    }
}

std::uint64_t multiplierOf(char32_t r)
{
    // Zero means that r is no multiplier, so callers use the result both as a test and as a
    // factor.
    switch (r) {
    case U'十': return 10;
    case U'百': return 100;
    case U'千': return 1000;
    case U'万': return 10000;
    default: return 0;
    }
}

// Calls digit(char, isLast) for each digit of the numeral run. Unsigned
// arithmetic: an absurdly long run wraps instead of overflowing.
template<class Digit>
void kanjiDigits(std::u32string_view run, Digit digit)
{
    bool positional = false;
    for (char32_t r : run) {
        if (multiplierOf(r)) {
            positional = true;
            break;
        }
    }
    if (!positional) {
        for (std::size_t i = 0; i < run.size(); ++i)
            digit(static_cast<char>('0' + numeralDigit(run[i])), i + 1 == run.size());
        return;
    }
    // d is the digit still waiting for its multiplier, section the sum below 万, total the finished
    // 万 part. 三万二千五百 gives total 30000, then section 2000 + 500, so 32500. A multiplier with no
    // digit before it counts as one: 十二 is 10 + 2.
    std::uint64_t d = 0, section = 0, total = 0;
    for (char32_t r : run) {
        auto m = multiplierOf(r);
        if (m == 0) {
            d = static_cast<std::uint64_t>(numeralDigit(r));
        } else if (m == 10000) {
            total += (d + section == 0 ? 1 : d + section) * m;
            section = d = 0;
        } else {
            section += (d == 0 ? 1 : d) * m;
            d = 0;
        }
    }
    // A 64-bit value has at most 20 digits. They are produced lowest first, so the loop below
    // hands them out backwards; the do loop makes a value of zero still yield one digit.
    char buf[24];
    int n = 0;
    std::uint64_t v = total + section + d;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n - 1; i >= 0; --i)
        digit(buf[i], i == 0);
}

// The plain form over `in`, calling emit(rune, index into in).
template<class Emit>
void plainPass(std::u32string_view in, Emit emit)
{
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t r = in[i];
        if (isKanjiNumeral(r)) {
            std::size_t end = i + 1;
            while (end < in.size() && isKanjiNumeral(in[end]))
                ++end;
            int first = static_cast<int>(i), last = static_cast<int>(end - 1);
            // Digits and numerals need not match one to one, so the last digit points at the end
            // of the run and the others at its start: 百二十 at index 4 gives 1 and 2 at 4, and 0 at
            // 6.
            kanjiDigits(in.substr(i, end - i), [&](char c, bool isLast) { emit(char32_t(c), isLast ? last : first); });
            i = end;
            continue;
        }
        // Must come before normRune, which would drop this private-use rune as neither letter,
        // digit nor mark.
        if (r == NameMark) {
            emit(r, static_cast<int>(i));
        } else if (auto kept = normRune(r)) {
            emit(*kept, static_cast<int>(i));
        }
        ++i;
    }
}

} // namespace

std::optional<char32_t> normRune(char32_t r)
{
    r = foldWidth(r);
    if (r < 0x80) {
        if (r >= 'A' && r <= 'Z')
            return r + 32;
        if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9'))
            return r;
        return std::nullopt;
    }
    if (core::isLetter(r) || core::isDecimalDigit(r))
        return core::toLowerRune(r);
    if (isCombiningMark(r))
        return r;
    return std::nullopt;
}

bool isKanjiNumeral(char32_t r)
{
    return numeralDigit(r) >= 0 || multiplierOf(r) != 0;
}

std::string kanjiNumberString(std::u32string_view run)
{
    std::string out;
    kanjiDigits(run, [&](char c, bool) { out += c; });
    return out;
}

bool isNameRune(char32_t r)
{
    r = foldWidth(r);
    // The range takes in the middle dot U+30FB and the long vowel mark U+30FC, so a name written
    // with them stays one run. Half-width katakana is outside it.
    if (r >= 0x30A1 && r <= 0x30FC)
        return true;
    return r <= 0x24F && core::isLetter(r);
}

NormalizedText normalizeWithPos(std::u32string_view runes)
{
    NormalizedText out;
    out.runes.reserve(runes.size());
    out.pos.reserve(runes.size());
    plainPass(runes, [&](char32_t r, int p) {
        out.runes.push_back(r);
        out.pos.push_back(p);
    });
    return out;
}

NormalizedText normalizeWithPosMode(std::u32string_view runes, bool names)
{
    if (!names)
        return normalizeWithPos(runes);
    NormalizedText collapsed;
    collapsed.runes.reserve(runes.size());
    collapsed.pos.reserve(runes.size());
    std::size_t i = 0;
    while (i < runes.size()) {
        if (!isNameRune(runes[i])) {
            collapsed.runes.push_back(runes[i]);
            collapsed.pos.push_back(static_cast<int>(i));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // One white space rune is crossed only when a name rune follows it, hence the step of two.
        // Two spaces in a row end the run, and the next word gets a mark of its own.
        for (;;) {
            if (j < runes.size() && isNameRune(runes[j]))
                ++j;
            else if (j + 1 < runes.size() && core::isWhiteSpaceProperty(runes[j]) && isNameRune(runes[j + 1]))
                j += 2;
            else
                break;
        }
        collapsed.runes.push_back(NameMark);
        collapsed.pos.push_back(static_cast<int>(i));
        i = j;
    }
    NormalizedText out;
    out.runes.reserve(collapsed.runes.size());
    out.pos.reserve(collapsed.runes.size());
    plainPass(collapsed.runes, [&](char32_t r, int p) {
        out.runes.push_back(r);
        // p indexes the collapsed buffer, not the caller's runes, so it goes through collapsed.pos
        // to reach the original index.
        out.pos.push_back(collapsed.pos[static_cast<std::size_t>(p)]);
    });
    return out;
}

std::u32string normalizeRunes(std::u32string_view runes)
{
    std::u32string out;
    out.reserve(runes.size());
    plainPass(runes, [&](char32_t r, int) { out.push_back(r); });
    return out;
}

bool isCJK(char32_t r)
{
    return core::isHanOrKana(r);
}

bool mostlyCJKRunes(std::u32string_view runes)
{
    std::size_t cjk = 0;
    for (char32_t r : runes) {
        if (isCJK(r))
            ++cjk;
    }
    // Doubling the count avoids the rounding of a division: 2 of 5 fails as 4 < 5, 3 of 5 passes.
    return cjk * 2 >= runes.size();
}

int NormLen(std::string_view text)
{
    int n = 0;
    plainPass(core::utf8::runes(text), [&](char32_t, int) { ++n; });
    return n;
}

} // namespace speechscript
