#pragma once

// The character classes by which recognised text is compared, cut and
// joined. Pure, safe from any thread.
namespace textfix {

// A Han, Hiragana, Katakana or Hangul character.
bool isCJKScriptRune(char32_t r);

// A letter, decimal digit or mark of a script that separates words by
// spaces: not Han, Hiragana, Katakana, Thai, Lao, Khmer or Myanmar (Hangul
// counts, Korean is written with spaces).
bool isSpacedWordRune(char32_t r);

// A letter that is neither CJK script nor in the Thai block U+0E00..U+0E7F,
// so Cyrillic, Arabic or Devanagari letters count as well.
bool isLatinLetterRune(char32_t r);

} // namespace textfix
