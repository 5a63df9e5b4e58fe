/*
 * Cuts UTF-8 text into Latin words and single other characters in one left-to-right pass, and puts
 * a range of such tokens back into a string. The latin flag set while cutting is what the joining
 * step reads to place spaces, so dropped blanks and punctuation do not come back.
 */
#include "internal/meetingai/Tokens.h"

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace meetingai {

namespace {

// Invalid bytes read as U+FFFD, a symbol, and are skipped like one.
bool isSkipped(char32_t r) { return core::isSpace(r) || core::isPunct(r) || core::isSymbol(r); }

} // namespace

bool isLatinWordRune(char32_t r)
{
    // Digits are tested first because they do not belong to the Latin script and would fail the
    // test below.
    if (core::isDecimalDigit(r))
        return true;
    return core::isLetter(r) && core::scriptOf(r) == core::Script::Latin;
}

std::vector<Token> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t w;
        char32_t r = core::utf8::decode(text.substr(pos), w);
        if (isSkipped(r)) {
            pos += w;
            continue;
        }
        if (!isLatinWordRune(r)) {
            tokens.push_back({ std::string(text.substr(pos, w)), false });
            pos += w;
            continue;
        }
        std::size_t end = pos + w;
        while (end < text.size()) {
            std::size_t w2;
            char32_t next = core::utf8::decode(text.substr(end), w2);
            if (isLatinWordRune(next)) {
                end += w2;
                continue;
            }
            // An apostrophe or hyphen joins only when a word character follows.
            if ((next == U'\'' || next == U'-') && end + w2 < text.size()) {
                // The joiner and the character after it are taken together: "co-op" stays one
                // token, while "a--b" ends its word at the first hyphen, which the outer loop then
                // skips.
                std::size_t w3;
                if (isLatinWordRune(core::utf8::decode(text.substr(end + w2), w3))) {
                    end += w2 + w3;
                    continue;
                }
            }
            break;
        }
        tokens.push_back({ std::string(text.substr(pos, end - pos)), true });
        pos = end;
    }
    return tokens;
}

std::string joinTokens(const std::vector<Token>& tokens, std::size_t from, std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        // "deep", "learning" gives "deep learning", but "AI", "模", "型" gives "AI模型".
        if (i > from && tokens[i - 1].latin && tokens[i].latin)
            out.push_back(' ');
        out.append(tokens[i].text);
    }
    return out;
}

} // namespace meetingai
