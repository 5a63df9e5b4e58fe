#include "internal/core/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "internal/core/Utf8.h"

namespace core {

namespace {

std::uint32_t categoryMask(char32_t r) { return U_GET_GC_MASK(static_cast<UChar32>(r)); }

bool isAsciiLetter(char32_t r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z'); }

} // namespace

bool isLetter(char32_t r)
{
    if (r < 0x80)
        return isAsciiLetter(r);
    return (categoryMask(r) & U_GC_L_MASK) != 0;
}

bool isDecimalDigit(char32_t r)
{
    if (r < 0x80)
        return r >= '0' && r <= '9';
    return (categoryMask(r) & U_GC_ND_MASK) != 0;
}

bool isMark(char32_t r)
{
    if (r < 0x80)
        return false;
    return (categoryMask(r) & U_GC_M_MASK) != 0;
}

bool isPunct(char32_t r) { return (categoryMask(r) & U_GC_P_MASK) != 0; }

bool isSymbol(char32_t r) { return (categoryMask(r) & U_GC_S_MASK) != 0; }

Script scriptOf(char32_t r)
{
    if (r < 0x80)
        return isAsciiLetter(r) ? Script::Latin : Script::Other;
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode sc = uscript_getScript(static_cast<UChar32>(r), &status);
    if (U_FAILURE(status))
        return Script::Other;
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
    default:
        return Script::Other;
    }
}

char32_t toLowerRune(char32_t r)
{
    if (r < 0x80)
        return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}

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

bool mostlyCJK(std::string_view text)
{
    int letters = 0;
    int cjk = 0;
    while (!text.empty() && letters < 200) {
        std::size_t w;
        char32_t r = utf8::decodeLast(text, w);
        text.remove_suffix(w);
        if (!isLetter(r))
            continue;
        ++letters;
        if (isHanOrKana(r))
            ++cjk;
    }
    return letters > 0 && 2 * cjk >= letters;
}

} // namespace core
