#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Text helpers of the recognition side that the cue store and the overlay
// text engine rely on: character classes, joining recognised pieces, forward
// tails and the filler tests. Pure functions, safe from any thread.
namespace ui {

bool isCJKScriptRune(char32_t r);
// Letters, decimal digits and marks of scripts written with spaces between
// words (not Han, Hiragana, Katakana, Thai, Lao, Khmer or Myanmar).
bool isSpacedWordRune(char32_t r);
bool isLatinLetterRune(char32_t r);

bool needsRecognizedChunkSpace(char32_t a, char32_t b);
std::string JoinRecognizedChunk(std::string_view left, std::string_view right);

std::size_t computeNormalizedSharedPrefixLen(std::string_view a, std::string_view b);

struct ForwardTail {
    std::string tail;
    bool ok = false;
};
ForwardTail computeNormalizedForwardTail(std::string_view oldText, std::string_view newText);
ForwardTail computeLenientForwardTail(std::string_view oldText, std::string_view newText);

bool shouldSuppressRapidAudienceCommit(std::string_view previous, std::string_view next,
    std::chrono::nanoseconds elapsed);

bool isLikelyFillerUtterance(std::string_view text);
bool isLikelyFillerSequence(std::string_view text);

} // namespace ui
