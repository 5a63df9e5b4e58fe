/*
 * Sorts single code points into classes by their script and their letter, digit or mark property,
 * using the Unicode lookups of core.
 */
#include "internal/textfix/TextClasses.h"

#include "internal/core/Unicode.h"

namespace textfix {

bool isCJKScriptRune(char32_t r) { return core::isHanOrKana(r); }

bool isSpacedWordRune(char32_t r)
{
    if (!core::isLetter(r) && !core::isDecimalDigit(r) && !core::isMark(r))
        return false;
    if (r < 0x80)
        return true;
    // The scripts written without spaces are listed, so one not named here, such as Hangul or
    // Cyrillic, counts as spaced.
    switch (core::scriptOf(r)) {
    case core::Script::Han:
    case core::Script::Hiragana:
    case core::Script::Katakana:
    case core::Script::Thai:
    case core::Script::Lao:
    case core::Script::Khmer:
    case core::Script::Myanmar:
        return false;
    default:
        return true;
    }
}

bool isLatinLetterRune(char32_t r)
{
    if (!core::isLetter(r))
        return false;
    if (r >= 0x0E00 && r <= 0x0E7F)
        return false;
    return !isCJKScriptRune(r);
}

} // namespace textfix
