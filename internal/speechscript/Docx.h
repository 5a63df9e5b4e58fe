#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/Block.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/XMLTree.h"

// Reading the blocks of a Word .docx file: only the part "word/document.xml"
// is read, at most its first 64 MiB, streamed from the archive into the
// element tree. Pure functions, safe from any thread.
namespace speechscript {

inline constexpr std::size_t MaxDocumentPartBytes = 64u << 20;

inline const core::Error ErrNoDocumentPart { "不是有效的 .docx 文件：缺少 word/document.xml" };
inline const core::Error ErrNoBody { "读取 Word 内容失败：没有正文" };
// Prefixes of the wrapped failures; the underlying error stays the cause.
inline constexpr std::string_view NotDocxPrefix = "不是有效的 .docx 文件：";
inline constexpr std::string_view WordReadPrefix = "读取 Word 内容失败：";

// The blocks of a .docx held in memory.
core::Result<std::vector<Block>> docxBlocks(std::string_view bytes, std::stop_token stop = {});
// The blocks of a .docx file, read through the archive without loading the
// whole file. A file that cannot be opened fails with the system's error.
core::Result<std::vector<Block>> docxFileBlocks(const std::filesystem::path& path, std::stop_token stop = {});

// The text of a paragraph (or any element): "t" text, "br"/"cr" as "\n",
// "tab" as a space, deleted text and field codes left out.
std::string paragraphText(XMLNode node);

struct HeadingAndBody {
    std::string heading;
    std::string body;
    bool allBold = false;
};
// Splits a paragraph into its bold lead-in and the plain text after it.
HeadingAndBody headingAndBody(XMLNode paragraph);

// The rows of a table element; the paragraphs of a table nested in a cell
// become further lines of that cell. Rows, cells and lines are counted in
// `counts` before they are made (BlockLimit.h).
core::Result<std::vector<Row>> tableCells(XMLNode table, ScriptCounts& counts);

// The blocks of a body element, content controls inlined; paragraphs
// without text make none. More than MaxScriptBlocks blocks and lines of
// cells fail, as do rows and cells past their caps.
core::Result<std::vector<Block>> collectBlocks(XMLNode body, std::stop_token stop = {});

} // namespace speechscript
