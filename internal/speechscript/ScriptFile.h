#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/Block.h"
#include "internal/speechscript/BlockLimit.h"

// Turning an operator's script file into one flat list of blocks (paragraphs
// and tables) in document order: Word .docx files, and .txt/.md text files
// with Markdown headings and tables. Script files come from customers: a
// damaged or hostile file ends in an error, never in a crash, a hang or a
// read of another file. Pure functions, safe from any thread.
namespace speechscript {

inline constexpr std::size_t MaxTextFileBytes = 64u << 20;

inline const core::Error ErrOldDoc { "不支持旧版 .doc 文件，请先在 Word 里另存为 .docx" };
inline const core::Error ErrUnsupportedType { "只支持 Word 文档（.docx）和文本文件（.txt）" };
inline const core::Error ErrTextTooLarge { "文本文件太大（超过 64 MB），请确认选的是讲稿" };

// The blocks of the file at `path`; the reader is chosen by the extension.
// Every reader here checks `stop` as it goes, a block, a line or a row at a
// time, and ends with core::ErrCanceled once it is requested.
core::Result<std::vector<Block>> readScriptBlocks(const std::string& path, std::stop_token stop = {});

// The lower-cased extension of a path ("" when it has none).
std::string scriptExtension(std::string_view path);

// Text bytes as UTF-8: UTF-8 with or without a byte-order mark, UTF-16 after
// its mark, otherwise GB18030. Never fails: what still is not valid text has
// each invalid byte replaced by U+FFFD.
std::string decodeText(std::string_view bytes);

// One paragraph block per kept line of a text file; more than
// MaxScriptBlocks fail.
core::Result<std::vector<Block>> textBlocks(std::string_view text, std::stop_token stop = {});

struct MarkdownLine {
    bool tableLine = false;
    Row row; // empty for a separator line (and for no table line)
};
// Reads one block as a Markdown table line. A line of more than MaxRowCells
// cells is refused before it is split, a cell as soon as it passes
// MaxCellLines lines; what the row keeps is counted in `counts`.
core::Result<MarkdownLine> markdownRow(const Block& block, ScriptCounts& counts);
// The same with counts of its own.
core::Result<MarkdownLine> markdownRow(const Block& block);

// Folds runs of table lines into table blocks. The blocks, the cells and
// the lines of cells are counted against the caps of BlockLimit.h.
core::Result<std::vector<Block>> markdownTables(std::vector<Block> blocks, std::stop_token stop = {});

} // namespace speechscript
