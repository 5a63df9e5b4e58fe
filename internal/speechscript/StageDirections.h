#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/speechscript/Block.h"

// Telling the speech from what surrounds it in an operator's script: stage
// directions, bracketed stage notes inside a line, lines that only say a
// translation is missing, and speaker notes naming the languages spoken.
// Pure functions over read-only tables, safe from any thread.
namespace speechscript {

// The line is a stage direction (（掌声）, ……, 主持人上台时), not speech.
bool isStageDirection(std::string_view line);

// The line without bracketed notes that hold a stage keyword.
std::string stripStageNotes(std::string_view line);

// The cells without stage-direction and placeholder lines, the other lines
// with their stage notes stripped; the number of cells stays the same.
std::vector<Cell> withoutStageDirections(const std::vector<Cell>& cells);

// The languages a speaker note names (主持人（中英） gives 中文, 英语), each
// once, in order of first appearance.
std::vector<std::string> speakerLangs(std::string_view note);

// Each cell's lines joined with one space.
std::vector<std::string> flatCells(const Row& row);

// The line only says that a translation is missing or to follow.
bool isPlaceholder(std::string_view text);

} // namespace speechscript
