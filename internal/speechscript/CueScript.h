#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/speechscript/Block.h"
#include "internal/speechscript/Script.h"

// Two layouts read before the table reader: cue sheets of hosted events
// (host labels naming the spoken languages, each followed by translation
// lines) and tables written with one language per row. Pure functions over
// read-only patterns and tables, safe from any thread.
namespace speechscript {

struct CueLabel {
    std::vector<std::string> langs; // in order of appearance, each once
    std::string text;               // trimmed text after the colon
};

// A host label such as 主持人中英（5s*2=10s）：大家好, or nothing.
std::optional<CueLabel> parseCueLabel(std::string_view line);

// The trimmed text after two or more leading dashes, or nothing.
std::optional<std::string> cueTranslationLine(std::string_view line);

struct LabeledLine {
    std::string lang;
    std::string text;
};

// A line "label: text" whose short label names a language, or nothing.
std::optional<LabeledLine> langLabeledLine(std::string_view line);

// The text without timing notes and bracketed notes (number notes kept),
// white space collapsed.
std::string cleanCueText(std::string_view text);

// A bracketed group that holds only digits and white space, at least one digit.
bool isNumberNote(std::string_view group);

// The script of a cue sheet, or nothing when the blocks are not one.
std::optional<Script> buildCueScript(const std::vector<Block>& blocks);

struct TransposedTable {
    std::vector<std::map<std::string, std::vector<std::string>>> units;
    std::vector<std::string> langs;
};

// The units of a table with one language per row, or nothing.
std::optional<TransposedTable> transposedUnits(const std::vector<Row>& table);

// Whether any cell of the table holds text.
bool tableHasText(const std::vector<Row>& table);

// The blocks with every transposed table rewritten into one column per
// language, or unchanged when a table with text is not transposed.
std::vector<Block> normalizeTransposedTables(std::vector<Block> blocks);

} // namespace speechscript
