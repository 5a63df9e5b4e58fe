#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/speechscript/Script.h"

// Splitting units too long for one or two breaths into shorter units that
// stay aligned across languages, by sentences. A split is accepted only when
// the pieces rebuild every language's text exactly, white space aside. Pure
// functions, safe from any thread.
namespace speechscript {

// A text is long above this speech length.
inline constexpr int LongSpeechLen = 45;

// One piece of a split unit: language -> text.
using Piece = std::map<std::string, std::string>;

// CJK runes plus the other letters and digits divided by 3, rounded up.
int speechLen(std::string_view text);

// Whether any of the unit's texts is long.
bool isLongUnit(const Unit& unit);

// The indexes of the long units, in order; empty for no script.
std::vector<std::size_t> LongUnits(const Script* script);

// The script's languages, in order, in which the unit has a non-blank text.
std::vector<std::string> unitLangs(const Script& script, const Unit& unit);

// Every unit for which `splitter` gives two or more pieces replaced by one
// unit per piece; the script itself and 0 when nothing was split. Once
// `stop` is requested it ends at the next unit with an empty script and 0
// (its caller drops them).
std::pair<Script, int> splitUnits(const Script& script,
    const std::function<std::vector<Piece>(const Unit&)>& splitter, const std::stop_token& stop = {});

// The pieces with each short one (by the first language) joined onto its
// neighbour.
std::vector<Piece> mergeShortPieces(const std::vector<Piece>& pieces, const std::vector<std::string>& langs);

// The text without any white space.
std::string compactText(std::string_view text);

// Whether the pieces rebuild the unit's text in every language exactly,
// white space aside, with no piece empty in any of them.
bool piecesCoverUnit(const Unit& unit, const std::vector<std::string>& langs, const std::vector<Piece>& pieces);

// Numbers every run of units of one section and row again: 0 alone, else 1..k.
void renumberParts(std::vector<Unit>& units);

// The rule splitter: long units cut by aligned sentences; stopped, as
// splitUnits is.
std::pair<Script, int> SplitLongUnitsBySentence(const Script& script, const std::stop_token& stop = {});

} // namespace speechscript
