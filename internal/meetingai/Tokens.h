#pragma once

#include <string>
#include <string_view>
#include <vector>

// Tokens of the meeting AI's text algorithms: Latin words (digits included,
// joined by an inner apostrophe or hyphen) and single other characters;
// white space, punctuation and symbols make no token.
namespace meetingai {

struct Token {
    std::string text; // the exact bytes, case kept
    bool latin = false;

    bool operator==(const Token&) const = default;
};

// A decimal digit of any script, or a letter of the Latin script.
bool isLatinWordRune(char32_t r);

std::vector<Token> tokenize(std::string_view text);
// The token texts with one space between two neighbouring Latin tokens.
std::string joinTokens(const std::vector<Token>& tokens, std::size_t from, std::size_t to);
inline std::string joinTokens(const std::vector<Token>& tokens) { return joinTokens(tokens, 0, tokens.size()); }

} // namespace meetingai
