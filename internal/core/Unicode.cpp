/*
 * Classifies code points by category and script, lower-cases them and estimates whether text is
 * CJK, with ICU as the source. Most ASCII questions are answered by range checks, the rest of the
 * Basic Multilingual Plane by a table built on first use, and higher planes by ICU directly.
 * properties() makes that choice and returns one packed word, of which the predicates test a bit.
 * The text functions walk UTF-8 one code point at a time.
 */
#include "internal/core/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstdint>

#include "internal/core/Utf8.h"

namespace core {

namespace {

bool isAsciiLetter(char32_t r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z'); }

Script scriptFromICU(UScriptCode sc)
{
    switch (sc) {
    case USCRIPT_LATIN:
        return Script::Latin;
    case USCRIPT_HAN:
        return Script::Han;
    case USCRIPT_HIRAGANA:
        return Script::Hiragana;
    case USCRIPT_KATAKANA:
        return Script::Katakana;
    case USCRIPT_HANGUL:
        return Script::Hangul;
    case USCRIPT_THAI:
        return Script::Thai;
    case USCRIPT_LAO:
        return Script::Lao;
    case USCRIPT_KHMER:
        return Script::Khmer;
    case USCRIPT_MYANMAR:
        return Script::Myanmar;
    case USCRIPT_ARABIC:
        return Script::Arabic;
    case USCRIPT_CYRILLIC:
        return Script::Cyrillic;
    case USCRIPT_DEVANAGARI:
        return Script::Devanagari;
    // Scripts without a case of their own, and shared characters such as digits, end up here.
    default:
        return Script::Other;
    }
}

// Property bits of one code point, below the 4 bits of its Script.
enum : std::uint16_t {
    LetterBit = 1u << 4,
    DigitBit = 1u << 5,
    MarkBit = 1u << 6,
    PunctBit = 1u << 7,
    SymbolBit = 1u << 8,
    WhiteSpaceBit = 1u << 9,
    // Four bits hold values 0 to 15; a Script above that would spill into LetterBit. A Han letter
    // is stored as LetterBit | Script::Han, and the mask gives the Script back.
    ScriptMask = 0xF,
};

std::uint16_t propertiesFromICU(char32_t r)
{
    auto c = static_cast<UChar32>(r);
    // The mask has the single bit of the code point's category, so one AND tests a whole group of
    // categories.
    std::uint32_t mask = U_GET_GC_MASK(c);
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode sc = uscript_getScript(c, &status);
    auto bits = static_cast<std::uint16_t>(U_FAILURE(status) ? Script::Other : scriptFromICU(sc));
    if (mask & U_GC_L_MASK)
        bits |= LetterBit;
    // Decimal digits only: Roman numerals and fractions are in other number categories.
    if (mask & U_GC_ND_MASK)
        bits |= DigitBit;
    if (mask & U_GC_M_MASK)
        bits |= MarkBit;
    if (mask & U_GC_P_MASK)
        bits |= PunctBit;
    if (mask & U_GC_S_MASK)
        bits |= SymbolBit;
    if (u_isUWhiteSpace(c))
        bits |= WhiteSpaceBit;
    return bits;
}

// The text functions ask about the same few properties of every character
// many times a second on the UI thread; ICU's lookups are slow next to an
// array index, so the Basic Multilingual Plane is tabulated once (256 KB,
// a few milliseconds at first use). Other planes ask ICU each time.
struct BmpTables {
    std::uint16_t props[0x10000];
    char16_t lower[0x10000]; // 0: the lower case lies outside the plane

    BmpTables()
    {
        for (char32_t r = 0; r < 0x10000; ++r) {
            props[r] = propertiesFromICU(r);
            auto l = static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
            lower[r] = l < 0x10000 ? static_cast<char16_t>(l) : 0;
        }
    }
};

const BmpTables& bmp()
{
    // Initialised once even when several threads arrive together; the first caller pays for the
    // build.
    static const BmpTables tables;
    return tables;
}

std::uint16_t properties(char32_t r) { return r < 0x10000 ? bmp().props[r] : propertiesFromICU(r); }

} // namespace

bool isLetter(char32_t r)
{
    if (r < 0x80)
        return isAsciiLetter(r);
    return properties(r) & LetterBit;
}

bool isDecimalDigit(char32_t r)
{
    if (r < 0x80)
        return r >= '0' && r <= '9';
    return properties(r) & DigitBit;
}

bool isMark(char32_t r) { return r >= 0x80 && (properties(r) & MarkBit); }

bool isPunct(char32_t r) { return properties(r) & PunctBit; }

// Symbols are apart from punctuation: '$' and '+' count here and not in isPunct().
bool isSymbol(char32_t r) { return properties(r) & SymbolBit; }

bool isWhiteSpaceProperty(char32_t r) { return properties(r) & WhiteSpaceBit; }

Script scriptOf(char32_t r)
{
    if (r < 0x80)
        return isAsciiLetter(r) ? Script::Latin : Script::Other;
    return static_cast<Script>(properties(r) & ScriptMask);
}

char32_t toLowerRune(char32_t r)
{
    if (r < 0x80)
        return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
    if (r < 0x10000) {
        // A zero entry means the result did not fit the table, so ICU is asked below.
        if (char16_t l = bmp().lower[r]; l != 0 || r == 0)
            return l;
    }
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}

// Maps each code point to one code point, but the byte length can change: the three-byte Kelvin
// sign U+212A becomes the one-byte 'k'. Offsets into `s` may therefore not fit the result.
std::string toLowerSimple(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        auto c = static_cast<unsigned char>(s.front());
        if (c < 0x80) {
            out.push_back(static_cast<char>(toLowerRune(c)));
            s.remove_prefix(1);
            continue;
        }
        std::size_t w;
        char32_t r = utf8::decode(s, w);
        // Width 1 marks a malformed byte, which is copied unchanged. A genuine U+FFFD takes three
        // bytes and goes through the other branch.
        if (r == utf8::RuneError && w == 1)
            out.push_back(s.front());
        else
            utf8::append(out, toLowerRune(r));
        s.remove_prefix(w);
    }
    return out;
}

bool isHanOrKana(char32_t r)
{
    if (r < 0x80)
        return false;
    // Hangul counts too, despite the function's name.
    switch (scriptOf(r)) {
    case Script::Han:
    case Script::Hiragana:
    case Script::Katakana:
    case Script::Hangul:
        return true;
    default:
        return false;
    }
}

// Looks at no more than the last 200 letters, so long text costs no more and its end decides. Two
// Latin and two Han letters give 2 * 2 >= 4, true; three Latin and two Han give 4 >= 5, false.
// Text without letters is false.
bool mostlyCJK(std::string_view text)
{
    int letters = 0;
    int cjk = 0;
    while (!text.empty() && letters < 200) {
        std::size_t w;
        char32_t r = utf8::decodeLast(text, w);
        text.remove_suffix(w);
        // Digits, spaces and punctuation count for neither side.
        if (!isLetter(r))
            continue;
        ++letters;
        if (isHanOrKana(r))
            ++cjk;
    }
    return letters > 0 && 2 * cjk >= letters;
}

} // namespace core
