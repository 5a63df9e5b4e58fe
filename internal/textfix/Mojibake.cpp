#include "internal/textfix/Mojibake.h"

#include <unicode/uchar.h>

#include "internal/core/Utf8.h"
#include "internal/textfix/LegacyEncoding.h"

namespace textfix {

namespace {

// What the UTF-8 bytes of Chinese text turn into when read as Latin-1 or
// Windows-1252. á, â and ÷ are left out: they are common in real text.
constexpr std::u32string_view latinMojibake =
    U"ÃÂÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßãäåæçèéêëìíîïðñòóôõöøùúûüýþÿà¸¹€„…†‡ˆ‰‹ŒŽ‘’“”•–—˜™š›œžŸ";

// Rare ideographs that the UTF-8 bytes of common Chinese words become when
// read as GB18030.
constexpr std::u32string_view gbMojibake = U"\u941C\u6E6A\u677F\u5A09\u62CC\u947B\u8FAB\u5594";

int mojibakeWeight(char32_t r)
{
    if (r == core::utf8::RuneError)
        return 10;
    if ((r < 0x20 && r != '\t' && r != '\n' && r != '\r') || (r >= 0x80 && r <= 0x9F))
        return 5;
    if (latinMojibake.find(r) != std::u32string_view::npos)
        return 4;
    if (gbMojibake.find(r) != std::u32string_view::npos)
        return 3;
    return 0;
}

int readableWeight(char32_t r)
{
    if ((r >= 0x4E00 && r <= 0x9FFF) || (r >= 0x0E00 && r <= 0x0E7F) || (r >= 0x3040 && r <= 0x30FF)
        || (r >= 0xAC00 && r <= 0xD7AF))
        return 3;
    auto c = static_cast<UChar32>(r);
    return u_isalpha(c) || u_isdigit(c) ? 1 : 0;
}

} // namespace

int mojibakeScore(std::string_view text)
{
    int score = 0;
    for (char32_t r : core::utf8::runes(text))
        score += mojibakeWeight(r);
    return score;
}

int readableScore(std::string_view text)
{
    int score = 0;
    for (char32_t r : core::utf8::runes(text))
        score += readableWeight(r);
    return score;
}

std::vector<std::string> mojibakeCandidates(std::string_view text)
{
    std::vector<std::string> out;

    // Latin-1 maps each character to the byte of its value; a bad input byte
    // counts as U+FFFD, which has no such byte.
    std::string latin1;
    bool fits = true;
    for (char32_t r : core::utf8::runes(text)) {
        if (r > 0xFF) {
            fits = false;
            break;
        }
        latin1.push_back(static_cast<char>(r));
    }
    if (fits && core::utf8::valid(latin1))
        out.push_back(std::move(latin1));

    for (CodePage cp : { CodePage::Windows1252, CodePage::GB18030 }) {
        if (auto bytes = encodeLegacy(text, cp); bytes && core::utf8::valid(*bytes))
            out.push_back(std::move(*bytes));
    }
    return out;
}

std::string FixMojibake(std::string_view text)
{
    if (text.empty())
        return std::string();
    // ASCII reads the same in all three code pages: nothing to undo.
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return std::string(text);
    std::string best(text);
    int bestScore = mojibakeScore(text);
    // No candidate can score below 0; this spares clean text the conversions.
    if (bestScore == 0)
        return best;
    for (auto& candidate : mojibakeCandidates(text)) {
        if (candidate.empty() || candidate == text)
            continue;
        int score = mojibakeScore(candidate);
        if (score + 3 < bestScore || (score < bestScore && readableScore(candidate) > readableScore(best))) {
            best = std::move(candidate);
            bestScore = score;
        }
    }
    return best;
}

} // namespace textfix
