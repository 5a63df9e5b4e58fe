#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace toolkit {

// A simplified bidirectional algorithm for one paragraph without explicit
// embeddings: enough to put right-to-left words and their numbers in visual
// order inside the toolkit's one-line texts.
using BidiClass = uint8_t;
inline constexpr BidiClass kBidiNeutral = 0;
inline constexpr BidiClass kBidiLTR = 1;
inline constexpr BidiClass kBidiRTL = 2;
inline constexpr BidiClass kBidiNumber = 3;
inline constexpr BidiClass kBidiNumberSeparator = 4;
inline constexpr BidiClass kBidiNumberTerminator = 5;
inline constexpr BidiClass kBidiWhitespace = 6;

struct LevelRun {
    int start = 0;
    int end = 0; // exclusive
    uint8_t level = 0;
    friend bool operator==(const LevelRun&, const LevelRun&) = default;
};

// The class of each character; returns true when any is right-to-left.
bool classifyBidi(std::u32string_view text, BidiClass* out);
// Levels from classes (the result of classifyBidi for a text that has a
// right-to-left character).
void resolveBidiLevels(std::span<const BidiClass> classes, uint8_t* levels);
// The per-character embedding levels; false (and no levels) when the text
// holds no right-to-left character.
bool bidiLevels(std::u32string_view text, std::vector<uint8_t>& levels);
// Runs of equal level, in visual order.
std::vector<LevelRun> visualRuns(std::span<const uint8_t> levels);

} // namespace toolkit
