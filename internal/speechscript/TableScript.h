#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/Block.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/Script.h"

// Reading a script file by rules: the reader is chosen among cue sheets,
// transposed tables, paragraphs and the common table with one column per
// language and one row per sentence. Pure functions, safe from any thread.
namespace speechscript {

inline const core::Error ErrNoScriptTable {
    "稿子里没有找到对照表格：请把原文和译文放进 Word 表格，每行一句，每种语言一列"
};

// The script of the file at `path`, read by rules; its Path is `path`. The
// reading checks `stop` as it goes and ends with core::ErrCanceled once it
// is requested.
core::Result<Script> ParseDocx(const std::string& path, std::stop_token stop = {});

// The script of a document's blocks. A table read as more rows times
// columns than MaxTableCells is refused.
core::Result<Script> buildScript(std::vector<Block> blocks, std::stop_token stop = {});

// The title a table carries in a first row spanning it above a header row, or "".
std::string titleRow(const std::vector<Row>& table);

// The positions of the note columns among flattened header cells; empty when
// no column, or every column, heads notes.
std::vector<std::size_t> noteColumns(const std::vector<std::string>& header);

// The section title a row carries in its first (note) column alone, or "".
std::string sectionRowTitle(const Row& row, const std::vector<std::size_t>& notes);

} // namespace speechscript
