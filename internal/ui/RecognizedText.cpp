/*
 * Compares, joins and classifies short pieces of recognised text by Unicode character class. The
 * tail and prefix functions trim both texts, reduce them to comparable characters and match from
 * the start; the tail is then cut from the newer text as written, by way of recorded end indexes.
 * Joining looks only at the two characters that meet. The filler tests strip or split at
 * punctuation before comparing with fixed word lists.
 */
#include "internal/ui/RecognizedText.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace ui {

namespace {

// A failed lookup counts as common script, which takes the default branch in the script switches:
// not CJK, but allowed as a spaced-word character.
UScriptCode scriptOf(char32_t r)
{
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode sc = uscript_getScript(static_cast<UChar32>(r), &err);
    return U_SUCCESS(err) ? sc : USCRIPT_COMMON;
}

std::uint32_t gcMask(char32_t r)
{
    return U_GET_GC_MASK(static_cast<UChar32>(r));
}

bool isLetter(char32_t r) { return gcMask(r) & U_GC_L_MASK; }
bool isMark(char32_t r) { return gcMask(r) & U_GC_M_MASK; }
bool isDigit(char32_t r) { return gcMask(r) & U_GC_ND_MASK; }
bool isPunct(char32_t r) { return gcMask(r) & U_GC_P_MASK; }
bool isSymbol(char32_t r) { return gcMask(r) & U_GC_S_MASK; }

// A normalised form: the surviving characters, lower-cased, and the index
// just after each of them in the input's character list.
struct Normalized {
    std::u32string chars;
    std::vector<std::size_t> ends;
};

// Strict mode drops only white space and symbols, so punctuation still takes part in the
// comparison; lenient mode drops punctuation too. "Hi, A+" gives "hi,a" with ends 1, 2, 3, 5 when
// strict, and "hia" with ends 1, 2, 5 when lenient.
Normalized normalize(std::u32string_view runes, bool lenient)
{
    static constexpr std::u32string_view kept = U"，。！？,.!?";
    Normalized out;
    for (std::size_t i = 0; i < runes.size(); ++i) {
        char32_t r = runes[i];
        bool keep;
        if (!lenient && kept.find(r) != std::u32string_view::npos)
            keep = true;
        else if (core::isSpace(r) || isSymbol(r))
            keep = false;
        else if (lenient && isPunct(r))
            keep = false;
        else
            keep = true;
        if (!keep)
            continue;
        // u_tolower maps one character to one character, which keeps chars and ends the same
        // length.
        out.chars.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))));
        out.ends.push_back(i + 1);
    }
    return out;
}

// Returns ok only if the old text, once normalised, is a prefix of the new one. Lenient example:
// "Hello wor" against "Hello, world" matches 8 characters, the eighth ends at index 10 of the new
// text, and the tail is "ld". In strict mode the comma breaks the match.
ForwardTail forwardTail(std::string_view oldText, std::string_view newText, bool lenient)
{
    auto o = core::trimSpace(oldText);
    auto n = core::trimSpace(newText);
    if (o.empty() || n.empty())
        return {};
    std::u32string newRunes = core::utf8::runes(n);
    Normalized a = normalize(core::utf8::runes(o), lenient);
    Normalized b = normalize(newRunes, lenient);
    if (a.chars.empty() || b.chars.empty() || b.chars.size() < a.chars.size()
        || b.chars.compare(0, a.chars.size(), a.chars) != 0)
        return {};
    // Added characters that normalising drops are no growth: in lenient mode "yes" to "yes!" is ok
    // with an empty tail.
    if (a.chars.size() == b.chars.size())
        return { "", true };
    // The index counts characters of newRunes, not bytes, and fits because b was built from that
    // same list. The empty check above keeps the subtraction from wrapping.
    std::size_t from = b.ends[a.chars.size() - 1];
    std::string tail = core::utf8::fromRunes(std::u32string_view(newRunes).substr(from));
    return { std::string(core::trimSpace(tail)), true };
}

bool isClosing(char32_t r)
{
    static constexpr std::u32string_view set = U".,;:!?\u2026\"'\u201D\u2019\u00BB)]}\u061F\u060C\u061B\u06D4\u0964\u0965";
    return set.find(r) != std::u32string_view::npos;
}

bool isOpening(char32_t r)
{
    static constexpr std::u32string_view set = U"\"'\u201C\u2018\u00AB([{\u00BF\u00A1";
    return set.find(r) != std::u32string_view::npos;
}

bool isThaiBlock(char32_t r) { return r >= 0x0E00 && r <= 0x0E7F; }

// Holds the space but no tab or line break; isLikelyFillerSequence tests for those itself.
constexpr std::u32string_view fillerMarks = U"，,。.!！？?；;：:、 ";

std::u32string_view trimFillerMarks(std::u32string_view s)
{
    while (!s.empty() && fillerMarks.find(s.front()) != std::u32string_view::npos)
        s.remove_prefix(1);
    while (!s.empty() && fillerMarks.find(s.back()) != std::u32string_view::npos)
        s.remove_suffix(1);
    return s;
}

} // namespace

bool isCJKScriptRune(char32_t r)
{
    switch (scriptOf(r)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
        return true;
    default:
        return false;
    }
}

bool isSpacedWordRune(char32_t r)
{
    if (!isLetter(r) && !isDigit(r) && !isMark(r))
        return false;
    switch (scriptOf(r)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
        return false;
    default:
        return true;
    }
}

// Wider than Latin script: a letter outside the four CJK scripts and the Thai block passes, so
// Greek and Cyrillic letters do too.
bool isLatinLetterRune(char32_t r)
{
    return isLetter(r) && !isCJKScriptRune(r) && !isThaiBlock(r);
}

// Takes the last character of the left piece and the first of the right; 0 stands for no
// character. Pairs that match no rule join directly, such as a Han character and a digit, or a
// letter and an opening bracket.
bool needsRecognizedChunkSpace(char32_t a, char32_t b)
{
    if (a == 0 || b == 0 || core::isSpace(a) || core::isSpace(b))
        return false;
    if (isClosing(a) && (isSpacedWordRune(b) || isOpening(b)))
        return true;
    // Digits count here, so pieces ending in 3 and starting with 5 join as "3 5".
    if (isSpacedWordRune(a) && isSpacedWordRune(b))
        return true;
    if (isLetter(a) && isLetter(b) && a <= 0x7F && b <= 0x7F)
        return true;
    if (isCJKScriptRune(a) && isCJKScriptRune(b))
        return true;
    if (isThaiBlock(a) && isThaiBlock(b))
        return true;
    if ((isThaiBlock(a) && isLatinLetterRune(b)) || (isLatinLetterRune(a) && isThaiBlock(b)))
        return true;
    if ((isCJKScriptRune(a) && isLatinLetterRune(b)) || (isLatinLetterRune(a) && isCJKScriptRune(b)))
        return true;
    return false;
}

// Both sides are trimmed first, so spacing at the seam depends only on the characters that meet,
// not on blanks the pieces arrived with.
std::string JoinRecognizedChunk(std::string_view left, std::string_view right)
{
    auto l = core::trimSpace(left);
    auto r = core::trimSpace(right);
    if (r.empty())
        return std::string(l);
    if (l.empty())
        return std::string(r);
    std::u32string lr = core::utf8::runes(core::utf8::lastRunes(l, 1));
    std::size_t w = 0;
    char32_t first = core::utf8::decode(r, w);
    std::string out(l);
    if (!lr.empty() && needsRecognizedChunkSpace(lr.back(), first))
        out += ' ';
    out += r;
    return out;
}

// Counts normalised characters, not bytes, with punctuation included: "A. B" and "a.c" share 2.
std::size_t computeNormalizedSharedPrefixLen(std::string_view a, std::string_view b)
{
    auto ta = core::trimSpace(a);
    auto tb = core::trimSpace(b);
    if (ta.empty() || tb.empty())
        return 0;
    Normalized na = normalize(core::utf8::runes(ta), false);
    Normalized nb = normalize(core::utf8::runes(tb), false);
    std::size_t n = 0;
    while (n < na.chars.size() && n < nb.chars.size() && na.chars[n] == nb.chars[n])
        ++n;
    return n;
}

ForwardTail computeNormalizedForwardTail(std::string_view oldText, std::string_view newText)
{
    return forwardTail(oldText, newText, false);
}

ForwardTail computeLenientForwardTail(std::string_view oldText, std::string_view newText)
{
    return forwardTail(oldText, newText, true);
}

// Tests run from cheap and certain to approximate: a repeat or a part of the previous text is
// suppressed at any age and length, while the similarity tests need both texts to have 80
// characters and to lie at most 350 ms apart.
bool shouldSuppressRapidAudienceCommit(std::string_view previous, std::string_view next,
    std::chrono::nanoseconds elapsed)
{
    auto p = core::trimSpace(previous);
    auto n = core::trimSpace(next);
    if (p.empty() || n.empty())
        return false;
    if (p == n || p.find(n) != std::string_view::npos)
        return true;
    if (elapsed > std::chrono::milliseconds(350))
        return false;
    std::size_t pc = core::utf8::runeCount(p);
    std::size_t nc = core::utf8::runeCount(n);
    if (pc < 80 || nc < 80)
        return false;
    // Growth of up to 12 characters is suppressed, or up to a twelfth of the previous text once
    // that is more: 20 characters at a length of 240.
    if (n.starts_with(p)) {
        std::size_t growth = nc > pc ? nc - pc : 0;
        return growth <= 8 || growth <= std::max<std::size_t>(12, pc / 12);
    }
    // The shared count leaves out spaces and symbols while the lengths include them. A shorter
    // text of 80 characters needs 60 shared ones to be suppressed.
    double shared = double(computeNormalizedSharedPrefixLen(p, n));
    return shared / double(std::min(pc, nc)) >= 0.75;
}

bool isLikelyFillerUtterance(std::string_view text)
{
    auto t = core::trimSpace(text);
    if (t.empty())
        return true;
    std::u32string runes = core::utf8::runes(t);
    std::u32string_view rest = trimFillerMarks(runes);
    if (rest.empty())
        return true;
    if (rest.size() == 1 && std::u32string_view(U"呬哎哦唉啊嗯").find(rest[0]) != std::u32string_view::npos)
        return true;
    std::string lower = core::toLower(core::utf8::fromRunes(rest));
    // The whole remainder must match, so "Um..." is filler and "umbrella" is not.
    for (const char* w : { "ah", "er", "oh", "uh", "um", "hmm", "mmm" }) {
        if (lower == w)
            return true;
    }
    // Up to four characters are filler if one of these occurs anywhere, so 好啊 counts.
    if (rest.size() > 4)
        return false;
    return rest.find_first_of(U"嗯呃啊哎") != std::u32string_view::npos;
}

// Splits at marks and white space and requires each piece to be filler: "um, uh 嗯" passes with
// three pieces, "um, yes" fails at the second.
bool isLikelyFillerSequence(std::string_view text)
{
    auto t = core::trimSpace(text);
    if (t.empty())
        return true;
    std::u32string runes = core::utf8::runes(t);
    int pieces = 0;
    std::u32string cur;
    auto flush = [&]() {
        // Neighbouring marks leave empty pieces, which pass without being counted.
        if (cur.empty())
            return true;
        ++pieces;
        // A ninth piece fails the sequence even if it is filler itself.
        bool ok = pieces <= 8 && isLikelyFillerUtterance(core::utf8::fromRunes(cur));
        cur.clear();
        return ok;
    };
    for (char32_t r : runes) {
        if (fillerMarks.find(r) != std::u32string_view::npos || r == '\t' || r == '\r' || r == '\n') {
            if (!flush())
                return false;
        } else {
            cur.push_back(r);
        }
    }
    // The last piece has no mark after it to trigger the check.
    if (!flush())
        return false;
    // Text made only of marks has no pieces and gives false here, although isLikelyFillerUtterance
    // accepts it.
    return pieces > 0;
}

} // namespace ui
