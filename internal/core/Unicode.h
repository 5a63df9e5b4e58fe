#pragma once

#include <string>
#include <string_view>

// Unicode character properties that the text functions of recognition,
// translation, the subtitle display and script mode share. They follow the
// Unicode tables of the platform's ICU: general categories for the classes,
// the Script property (not Script_Extensions) for scripts. All are pure and
// cheap (ASCII takes a fast path), safe from any thread.
namespace core {

bool isLetter(char32_t r);        // category L
bool isDecimalDigit(char32_t r);  // category Nd
bool isMark(char32_t r);          // category M
bool isPunct(char32_t r);         // category P
bool isSymbol(char32_t r);        // category S
bool isWhiteSpaceProperty(char32_t r); // the White_Space property (core::isSpace adds U+0085)
inline bool isLetterOrDigit(char32_t r) { return isLetter(r) || isDecimalDigit(r); }

// The scripts the text functions ask about; every other script is Other.
enum class Script {
    Other,
    Latin,
    Han,
    Hiragana,
    Katakana,
    Hangul,
    Thai,
    Lao,
    Khmer,
    Myanmar,
    Arabic,
    Cyrillic,
    Devanagari,
};
Script scriptOf(char32_t r);

// Simple (one character to one character) lower-case mapping.
char32_t toLowerRune(char32_t r);
// `s` lower-cased character by character with the simple mapping; invalid
// bytes are kept as they are.
std::string toLowerSimple(std::string_view s);

// A character of the Han, Hiragana, Katakana or Hangul script (Hangul
// included, despite the name).
bool isHanOrKana(char32_t r);

// Whether a text reads as mostly Chinese, Japanese or Korean: of its last 200
// letters (counted from the end), at least half are isHanOrKana. False for a
// text without letters.
bool mostlyCJK(std::string_view text);

} // namespace core
