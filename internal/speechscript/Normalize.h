#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The normalised rune sequence that script following matches on and that
// measures text length: letters and digits lower-cased and full-width folded,
// combining marks kept, kanji numerals read as digits, everything else
// dropped; every normalised rune keeps the index of the input rune it came
// from. Each form is one linear pass with no allocation per rune. Pure,
// safe from any thread.
namespace speechscript {

// Stands for one collapsed name run in names mode; never the result of
// folding a real character.
inline constexpr char32_t NameMark = 0xE000;

struct NormalizedText {
    std::u32string runes;
    std::vector<int> pos; // per normalised rune, its index in the input runes
};

// The per-rune rule: the folded, lower-cased rune when it is kept.
std::optional<char32_t> normRune(char32_t r);

// The plain form.
NormalizedText normalizeWithPos(std::u32string_view runes);
// The plain form, or with `names` on, with every name run (katakana or
// Latin words, single spaces inside) collapsed to one NameMark first.
NormalizedText normalizeWithPosMode(std::u32string_view runes, bool names);
// The plain form without positions.
std::u32string normalizeRunes(std::u32string_view runes);

bool isNameRune(char32_t r);
bool isKanjiNumeral(char32_t r);
// A run of kanji numerals as ASCII digits: a positional number when it holds
// 十, 百, 千 or 万, else one digit per numeral.
std::string kanjiNumberString(std::u32string_view run);

// A Han, Hiragana, Katakana or Hangul rune.
bool isCJK(char32_t r);
// At least half of the runes are CJK (true for an empty sequence).
bool mostlyCJKRunes(std::u32string_view runes);

// The number of runes of the plain normalised form of `text`.
int NormLen(std::string_view text);

} // namespace speechscript
