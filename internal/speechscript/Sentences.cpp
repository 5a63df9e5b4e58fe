/*
 * Cuts text into sentences with one scanner, which passes trimmed pieces to a callback until the
 * callback returns false. splitSentences collects the pieces and countSentences only counts them,
 * so the two agree on where a sentence ends. The full stop is the doubtful case: it is judged by
 * the characters after it and the word before it, with the same test that isAbbrev offers for
 * UTF-32 text.
 */
#include "internal/speechscript/Sentences.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace speechscript {

using namespace std::string_view_literals;

namespace {

// Lower case and without the full stop, since the word tested ends just before it and is
// lower-cased first.
constexpr std::array Abbreviations {
    "mr"sv, "mrs"sv, "ms"sv, "dr"sv, "prof"sv, "st"sv, "vs"sv, "etc"sv, "inc"sv, "ltd"sv, "co"sv, "no"sv,
    "jr"sv, "sr"sv,
};

// Longer than any abbreviation in any case: a word past it is none, and
// is never lower-cased whole.
constexpr std::size_t AbbrevBytes = 16;

// These marks end a sentence whatever follows. The Latin full stop is left out because it needs
// its surroundings looked at.
bool isSentenceEnd(char32_t r)
{
    return r == U'!' || r == U'?' || r == U'。' || r == U'！' || r == U'？' || r == U'။';
}

// Sentence marks are included, so a run such as ?!" stays with the sentence it closes instead of
// starting the next one.
bool isClosing(char32_t r)
{
    switch (r) {
    case U'。': case U'！': case U'？': case U'!': case U'?': case U'.': case U'」': case U'』': case U'”':
    case U'’': case U'"': case U'\'': case U')': case U'）': case U'】': case U'…':
        return true;
    default:
        return false;
    }
}

bool isOpening(char32_t r)
{
    return r == U'"' || r == U'“' || r == U'\'' || r == U'‘' || r == U'(';
}

bool isUpper(char32_t r)
{
    return u_isupper(static_cast<UChar32>(r));
}

char32_t runeAt(std::string_view s, std::size_t at, std::size_t& width)
{
    return core::utf8::decode(s.substr(at), width);
}

// Takes the word without its full stop. Quotes and brackets are stripped before the list is
// searched, so ("Dr matches "dr". The test for an initial uses the word as given: it must be
// exactly one upper-case character, like the J of "J. Smith".
bool abbreviation(std::string_view word)
{
    auto trims = [](char32_t r) { return r == U'"' || r == U'“' || r == U'('; };
    std::string_view t = word;
    std::size_t w = 0;
    while (!t.empty() && trims(core::utf8::decode(t, w)))
        t.remove_prefix(w);
    while (!t.empty() && trims(core::utf8::decodeLast(t, w)))
        t.remove_suffix(w);
    if (t.size() <= AbbrevBytes && std::ranges::find(Abbreviations, core::toLower(t)) != Abbreviations.end())
        return true;
    const char32_t first = core::utf8::decode(word, w);
    return !word.empty() && w == word.size() && isUpper(first);
}

// Calls `piece` with each sentence of `text` (a view into it, trimmed, not
// empty) until it returns false.
template<class Piece>
void scanSentences(std::string_view text, Piece&& piece)
{
    const std::string_view s = core::trimSpace(text);
    const std::size_t n = s.size();
    // A blank piece is skipped but answers true, so the scan goes on and the callback sees no
    // empty sentence.
    auto add = [&](std::size_t from, std::size_t to) {
        const std::string_view t = core::trimSpace(s.substr(from, to - from));
        return t.empty() || piece(t);
    };
    std::size_t start = 0;
    std::size_t i = 0;
    // Where the word that ends at `i` begins, unless it began before the
    // sentence did.
    std::size_t wordStart = 0;
    while (i < n) {
        std::size_t w = 0;
        const char32_t r = runeAt(s, i, w);
        bool end = isSentenceEnd(r);
        // A full stop at the very end closes the sentence without further tests. Elsewhere "3.5"
        // fails for want of a space, "approx. ten" for want of a capital and "Dr. Smith" as an
        // abbreviation, while "It ended. Then" is cut.
        if (!end && r == U'.') {
            if (i + w == n) {
                end = true;
            } else {
                std::size_t w1 = 0;
                const char32_t next = runeAt(s, i + w, w1);
                if (i + w + w1 < n && core::isSpace(next)) {
                    std::size_t w2 = 0;
                    const char32_t after = runeAt(s, i + w + w1, w2);
                    if (isUpper(after) || isOpening(after)) {
                        // The last space may lie before the current sentence: in "Hi!Dr. Smith"
                        // wordStart is 0 and start is 3, and the larger gives "Dr" rather than
                        // "Hi!Dr".
                        const std::size_t from = std::max(start, wordStart);
                        end = !abbreviation(s.substr(from, i - from));
                    }
                }
            }
        }
        if (!end) {
            if (core::isSpace(r))
                wordStart = i + w;
            i += w;
            continue;
        }
        std::size_t cut = i + w;
        while (cut < n) {
            std::size_t wc = 0;
            if (!isClosing(runeAt(s, cut, wc)))
                break;
            cut += wc;
        }
        if (!add(start, cut))
            return;
        start = cut;
        i = cut;
    }
    // Text after the last mark is a sentence too. When the text ended in a mark, this piece is
    // empty and dropped.
    add(start, n);
}

} // namespace

std::vector<std::string> splitSentences(std::string_view text)
{
    std::vector<std::string> out;
    scanSentences(text, [&](std::string_view t) {
        // Invalid bytes read as U+FFFD, one each, as everywhere runes are read.
        out.push_back(core::utf8::toValid(t));
        return true;
    });
    return out;
}

std::size_t countSentences(std::string_view text, std::size_t limit)
{
    std::size_t n = 0;
    // The count goes up before the test, so the scan stops at limit + 1: with a limit of 2, a text
    // of five sentences gives 3, enough to show that the limit is passed.
    scanSentences(text, [&](std::string_view) { return ++n <= limit; });
    return n;
}

bool isAbbrev(std::u32string_view word)
{
    return abbreviation(core::utf8::fromRunes(word));
}

// The result is a view into `chars` and lasts no longer than they do.
std::u32string_view lastWord(std::u32string_view chars)
{
    std::size_t i = chars.size();
    while (i > 0 && !core::isSpace(chars[i - 1]))
        --i;
    return chars.substr(i);
}

} // namespace speechscript
