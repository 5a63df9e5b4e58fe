#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Small text tests and repairs that recognition, translation and the
// subtitle displays share. Pure; any thread; one pass over the characters
// (the repeat collapse tries at most 8 unit lengths per position).
namespace translate {

// The trimmed text is not empty and ends with one of 。！？.!?
bool hasSentenceEnd(std::string_view text);

// Mojibake repaired, invalid UTF-8 and U+FFFD removed, runaway repeats
// collapsed, trimmed.
std::string sanitizeTranslationChunk(std::string_view text);

// The trimmed text with every unit (1 to 8 characters) repeated 3 or more
// times back to back written once. Texts of fewer than 6 characters stay.
std::string collapseExcessiveRepeatUnits(std::string_view text);

// (unit length, copies) of the shortest eligible unit at `start` that repeats
// at least 3 times back to back, else (0, 0).
std::pair<std::size_t, std::size_t> detectRepeatUnit(std::u32string_view chars, std::size_t start, std::size_t largestUnit);

// A unit may repeat-collapse when it has a letter or CJK character and no
// white space, punctuation or digit; a single CJK character never does
// (谢谢 and 哈哈 are words).
bool repeatUnitEligible(std::u32string_view unit);

// Whether an utterance is only a hesitation (嗯, Um, 啊对 ...).
bool isLikelyFillerUtterance(std::string_view text);
// Whether a text is at most 8 filler utterances separated by marks or space.
bool isLikelyFillerSequence(std::string_view text);

// A failure text of a translation target, kept off the subtitle windows.
bool isWindowSuppressedTranslationText(std::string_view text);

} // namespace translate
