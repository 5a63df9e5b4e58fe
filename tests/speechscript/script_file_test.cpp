/*
 * Tests the way from a script file's bytes to the blocks a script is built from. The parts are
 * tried first on strings in memory: bytes are decoded to UTF-8, the text is cut into blocks, a
 * line with bars is read as a row, and runs of rows are folded into tables. The later tests go
 * through readScriptBlocks or ParseDocx with files written to a temporary folder, where the
 * extension picks the reader and the size caps apply. Each cap is tried with input that still
 * reads and input just past it, and refusals are told apart by error value or by their whole
 * message.
 */
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <functional>

#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/TableScript.h"
#include "tests/speechscript/DocxFixture.h"

namespace speechscript {
namespace {

using fixtures::TempDir;

// `utf8` in another encoding, converted by ICU.
std::string encodeAs(const char* encoding, std::string_view utf8)
{
    // ICU does nothing when the status it is handed already holds a failure, so it must start as
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // Four bytes out for each byte in is more than the encodings used here need: an ASCII letter
    // grows from one byte to two in UTF-16. The 16 extra bytes leave room for a terminator and
    // keep the buffer non-empty for empty input.
    std::string out(utf8.size() * 4 + 16, '\0');
    // The names with LE or BE make ICU write no byte order mark, so the cases put their own in
    // front.
    int32_t n = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
        static_cast<int32_t>(utf8.size()), &status);
    // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(U_SUCCESS(status)) << encoding;
    // n counts the converted bytes without the terminator; the unused zeros behind them must go,
    // or they would be decoded as text.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Keeps each block's para alone, so that a whole reading can be compared with one list of strings.
// A table block gives an empty string.
std::vector<std::string> paras(const std::vector<Block>& blocks)
{
    std::vector<std::string> out;
    for (const auto& b : blocks)
        out.push_back(b.para);
    return out;
}

// 𠀀 lies beyond the 16-bit range: it takes a surrogate pair in UTF-16 and four bytes in UTF-8 and
// in GB18030. The two lines end differently, which shows whether decoding leaves line ends alone.
const std::string ChineseLines = "各位来宾，大家好！\r\n𠀀欢迎光临。\n";

// Decoding drops the byte order mark but keeps "\r\n" and "\n" as they are; the line ends go
// later, when the text is cut into blocks.
TEST(DecodeText, SameLinesFromEveryEncoding)
{
    const std::string want = "各位来宾，大家好！\r\n𠀀欢迎光临。\n";
    struct Case {
        const char* name;
        // The whole content, mark included. In the odd byte case the last 0x41 is half of a UTF-16
        // unit: it is dropped, and no replacement character stands for it.
        std::string bytes;
    } cases[] = {
        { "utf-8", ChineseLines },
        { "utf-8 with mark", "\xEF\xBB\xBF" + ChineseLines },
        { "utf-16le", "\xFF\xFE" + encodeAs("UTF-16LE", ChineseLines) },
        { "utf-16be", "\xFE\xFF" + encodeAs("UTF-16BE", ChineseLines) },
        { "utf-16le odd byte", "\xFF\xFE" + encodeAs("UTF-16LE", ChineseLines) + "\x41" },
        { "gb18030", encodeAs("gb18030", ChineseLines) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeText(c.bytes), want) << c.name;

    TempDir dir;
    // The upper-case extension must still pick the text reader, and the name itself is not ASCII.
    auto path = dir.path("讲稿.TXT");
    // Index 5 is the gb18030 case, so a case put in before it would change what this file holds.
    fixtures::writeBytes(path, cases[5].bytes);
    auto blocks = readScriptBlocks(path);
    ASSERT_TRUE(blocks) << blocks.error().message();
    // Neither the "\r" of the first line nor an empty block after the last "\n" is left over.
    EXPECT_EQ(paras(*blocks), (std::vector<std::string> { "各位来宾，大家好！", "𠀀欢迎光临。" }));
}

// Bad input never fails the decoding: what cannot be read becomes U+FFFD and the text around it
// stays.
TEST(DecodeText, InvalidBytesBecomeReplacementCharacters)
{
    // A hex escape takes in every hex digit that follows, so "\xFF" and "def" must be separate
    // literals. The UTF-16 cases pass a length because they contain a zero byte, at which a plain
    // literal would end.
    struct Case {
        std::string bytes, want;
    } cases[] = {
        // 0xFF never starts a GB18030 character: neither UTF-8 nor GB18030.
        { "abc\xFF" "def\x80", "abc\uFFFD" "def\uFFFD" },
        { "\xEF\xBB\xBFok\xC3", "ok\uFFFD" },
        { "\xFF\xFE" + std::string("\x00\xD8\x41\x00", 4), "\uFFFD" "A" },  // a lone high surrogate
        { "\xFE\xFF" + std::string("\xDC\x00", 2), "\uFFFD" },              // a lone low surrogate
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeText(c.bytes), c.want);
}

// Nine lines go in and six blocks come out: the line of spaces and the two fence lines are
// dropped, while the lines between the fences stay.
TEST(TextBlocks, HeadingsFencesAndBlankLines)
{
    auto read = textBlocks("## 开场\r\n   \n```\n**致辞** 张三\n```js\n####### 七级\n#\n### \n#无空格\n");
    ASSERT_TRUE(read);
    const auto& blocks = *read;
    ASSERT_EQ(blocks.size(), 6u);
    // A heading loses its marks and counts as all bold; its text goes to para and body, and the
    // heading field stays empty.
    EXPECT_EQ(blocks[0], (Block { .para = "开场", .heading = "", .body = "开场", .allBold = true, .table = {} }));
    // The stars are taken out of the text even though the line is bold in part only, which leaves
    // allBold false.
    EXPECT_EQ(blocks[1], (Block { .para = "致辞 张三", .heading = "", .body = "致辞 张三", .allBold = false, .table = {} }));
    // A heading needs one to six "#", a space and some text. Seven marks, marks alone and marks
    // without the space stay as plain text; "### " merely loses its trailing space.
    EXPECT_EQ(paras(blocks), (std::vector<std::string> { "开场", "致辞 张三", "####### 七级", "#", "###", "#无空格" }));
}

// A table line begins with a bar and has at least two, half or full width; the closing bar may be
// missing, as in "| a | b". A separator counts as a table line but gives an empty row, and "|-|"
// with its single dash is data. Each cell is a list of lines, empty for an empty cell.
TEST(MarkdownTables, Rows)
{
    struct Case {
        std::string line;
        bool tableLine;
        Row row;
    } cases[] = {
        { "| 中文 | English |", true, { { "中文" }, { "English" } } },
        { "|---|:---:|", true, {} },
        { "| --- | |", true, {} },
        { "| 第一句<br/>第二句 | a<BR >b<br / >c |", true, { { "第一句", "第二句" }, { "a", "b", "c" } } },
        { "| **粗体** |  |", true, { { "粗体" }, {} } },
        { "|只有一根竖线", false, {} },
        { "| a | b", true, { { "a" }, { "b" } } },
        { "｜全角｜竖线｜", true, { { "全角" }, { "竖线" } } },
        { "不是 | 表格 |", false, {} },
        { "|-|", true, { { "-" } } },
    };
    for (const auto& c : cases) {
        auto got = markdownRow(Block { .para = c.line, .heading = {}, .body = c.line, .allBold = false, .table = {} });
        ASSERT_TRUE(got) << c.line << ": " << got.error().message();
        EXPECT_EQ(got->tableLine, c.tableLine) << c.line;
        EXPECT_EQ(got->row, c.row) << c.line;
    }
    // A block that already carries a table is not taken for a Markdown row, even when a cell's
    // text has bars in it.
    auto table = markdownRow(Block { .para = "", .heading = {}, .body = {}, .allBold = false, .table = { { { "|a|b|" } } } });
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->tableLine);
}

// Reserves the full length first, since some cases ask for several MiB. With n of 0 the result is
// empty.
std::string repeated(std::string_view piece, std::size_t n)
{
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

// A line's cells are counted before it is split and a cell's lines as they
// are found, so a row or cell past its cap is refused after one pass over
// it, without the millions of cells or lines it would have made.
TEST(MarkdownTables, RowsAndCellsPastTheirCapsAreRefused)
{
    // n bars enclose n - 1 cells, so MaxRowCells + 1 bars are just allowed, and as all those cells
    // are empty the line reads as a separator with an empty row. In the same way MaxCellLines - 1
    // breaks give MaxCellLines lines. Empty lines count against the cap but are left out of the
    // row, which is why that cell ends up as "a" and "b".
    struct Case {
        std::string name;
        std::string line;
        // Points to the expected error, which is compared with is(), so these cases do not hang on
        // the wording.
        const core::Error* refusal; // else read
        Row row;                    // when read: the row, or its size alone
        // When not 0, the row's size is compared instead of its content, which saves spelling out
        // a thousand cells.
        std::size_t cells = 0;
    } cases[] = {
        { "a separator as wide as the widest row", repeated("|", MaxRowCells + 1), nullptr, {} },
        { "one bar more", repeated("|", MaxRowCells + 2), &ErrRowTooWide, {} },
        { "8 MiB of bars", repeated("|", 8u << 20), &ErrRowTooWide, {} },
        { "the widest row", "|" + repeated("a|", MaxRowCells), nullptr, {}, MaxRowCells },
        { "a cell more", "|" + repeated("a|", MaxRowCells + 1), &ErrRowTooWide, {} },
        { "a cell of the most lines", "| a" + repeated("<br/>", MaxCellLines - 1) + "b | c |", nullptr,
            { { "a", "b" }, { "c" } } },
        { "a line break more", "| a" + repeated("<br/>", MaxCellLines) + "b | c |", &ErrCellTooLong, {} },
        { "a cell of 4 Mi line breaks", "| a" + repeated("<BR >", 4u << 20) + "b | c |", &ErrCellTooLong, {} },
        { "line feeds kept from a Word paragraph", "| a" + repeated("\n", MaxCellLines) + "b | c |", &ErrCellTooLong, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = markdownRow(Block { .para = c.line, .heading = {}, .body = c.line, .allBold = false, .table = {} });
        if (c.refusal) {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.error().is(*c.refusal)) << got.error().message();
            continue;
        }
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_TRUE(got->tableLine);
        if (c.cells > 0)
            EXPECT_EQ(got->row.size(), c.cells);
        else
            EXPECT_EQ(got->row, c.row);
    }
    // The wording is compared whole, cap numbers included: 1000 cells to a row and 10000 lines to
    // a cell.
    EXPECT_EQ(ErrRowTooWide.message(), "讲稿表格有一行超过 1000 格，请确认选的是讲稿");
    EXPECT_EQ(ErrCellTooLong.message(), "讲稿表格有一格超过 10000 行，请确认选的是讲稿");
}

// The tables of a text file are counted as a whole: their cells against the
// table cap, the lines of their cells as paragraphs.
TEST(ReadScriptBlocks, RefusesTablesLargerThanAScriptHas)
{
    TempDir dir;
    // `n` rows of `cells` cells, the first of `lines` lines, the others empty.
    auto rows = [](std::size_t n, std::size_t cells, std::size_t lines) {
        // rows(1, 3, 2) gives "| 第0行<br>句 | | |". The row number keeps the rows different, so none
        // is dropped as a repeated header. cells and lines must be at least 1, as the subtraction
        // below is unsigned and would wrap round at 0.
        std::string text;
        for (std::size_t r = 0; r < n; ++r)
            text += "| 第" + std::to_string(r) + "行" + repeated("<br>句", lines - 1) + " |" + repeated(" |", cells - 1) + "\n";
        return text;
    };
    // 200000 cells at 1000 to a row make 200 rows, and row 201 is refused. For cell lines, 9 rows
    // of 10000 give 90000, below the 100000 paragraphs allowed, and 11 rows give 110000. The line
    // of bars meets the row cap, so its message is about the row and not the table.
    struct Case {
        std::string name;
        std::string text;
        std::string failure; // else one table of `rows` rows
        std::size_t rows = 0;
    } cases[] = {
        { "the most cells", rows(MaxTableCells / MaxRowCells, MaxRowCells, 1), "", MaxTableCells / MaxRowCells },
        { "a row more", rows(MaxTableCells / MaxRowCells + 1, MaxRowCells, 1), "讲稿表格太大（超过 200000 格），请确认选的是讲稿" },
        { "cells of many lines", rows(9, 1, MaxCellLines), "", 9 },
        { "more lines than a script has paragraphs", rows(11, 1, MaxCellLines), "讲稿段落太多（超过 100000 段），请确认选的是讲稿" },
        { "one line of 2 MiB of bars", repeated("|", 2u << 20), "讲稿表格有一行超过 1000 格，请确认选的是讲稿" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.path("table.md");
        fixtures::writeBytes(path, c.text);
        auto r = readScriptBlocks(path.string());
        if (!c.failure.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.failure);
            continue;
        }
        ASSERT_TRUE(r) << r.error().message();
        // Rows that follow one another fold into a single block, even with no separator line among
        // them.
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ(r->front().table.size(), c.rows);
    }
}

TEST(MarkdownTables, FoldsRunsAndDropsRepeatedHeaders)
{
    // The separator and the second "中文 | English" row are dropped. The paragraph ends the first
    // run, so the row after it begins a table of its own.
    auto folded = markdownTables(*textBlocks("# 标题\n| 中文 | English |\n|---|:---:|\n| 你好 | Hello |\n| 中文 | English |\n"
                                            "中间的段落\n| 甲 | A |\n"));
    ASSERT_TRUE(folded) << folded.error().message();
    const auto& blocks = *folded;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].para, "标题");
    EXPECT_EQ(blocks[1].table, (std::vector<Row> { { { "中文" }, { "English" } }, { { "你好" }, { "Hello" } } }));
    EXPECT_TRUE(blocks[1].para.empty());
    EXPECT_EQ(blocks[2].para, "中间的段落");
    EXPECT_EQ(blocks[3].table, (std::vector<Row> { { { "甲" }, { "A" } } }));
}

TEST(ReadScriptBlocks, ExtensionDecidesTheReader)
{
    TempDir dir;
    fixtures::writeBytes(dir.path("notes.doc"), "whatever");
    fixtures::writeBytes(dir.path("script"), "text");
    fixtures::writeBytes(dir.path("script.rtf"), "text");
    fixtures::writeBytes(dir.path("a.b"), "");
    fixtures::writeDocx(dir.path("Script.DOCX"), fixtures::wordDocument("<w:p><w:r><w:t>你好</w:t></w:r></w:p>"));
    fixtures::writeBytes(dir.path("plain.md"), "| a | b |\n");

    // "NOTES.Doc" was never written, so on a file system that minds case it does not exist. It
    // must still be refused as an old Word file, which means the name is judged before the file is
    // opened.
    struct Case {
        std::string name;
        const core::Error* err;
    } cases[] = {
        { "notes.doc", &ErrOldDoc },
        { "NOTES.Doc", &ErrOldDoc },
        { "script", &ErrUnsupportedType },
        { "script.rtf", &ErrUnsupportedType },
        { "a.b", &ErrUnsupportedType },
    };
    for (const auto& c : cases) {
        auto r = readScriptBlocks(dir.path(c.name));
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().is(*c.err)) << c.name << ": " << r.error().message();
    }

    auto docx = readScriptBlocks(dir.path("Script.DOCX"));
    ASSERT_TRUE(docx) << docx.error().message();
    EXPECT_EQ(paras(*docx), (std::vector<std::string> { "你好" }));
    auto md = readScriptBlocks(dir.path("plain.md"));
    ASSERT_TRUE(md);
    ASSERT_EQ(md->size(), 1u);
    EXPECT_EQ((*md)[0].table.size(), 1u);

    // A dot in a folder's name makes no extension, and the extension comes back in lower case.
    EXPECT_EQ(scriptExtension("dir.v2/script"), "");
    EXPECT_EQ(scriptExtension("C:\\x.y\\s.TxT"), ".txt");

    // A supported extension on a missing file gives the system's own text, from the text reader
    // and the Word reader alike.
    auto missing = readScriptBlocks(dir.path("missing.txt"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("No such file"), std::string::npos) << missing.error().message();
    auto missingDocx = readScriptBlocks(dir.path("missing.docx"));
    ASSERT_FALSE(missingDocx);
    EXPECT_NE(missingDocx.error().message().find("No such file"), std::string::npos);
}

// Millions of one-letter lines, just under the byte cap: refused at the
// block cap with the size error's plain style, as is any longer script;
// one line short of the cap reads whole.
TEST(ReadScriptBlocks, RefusesMoreBlocksThanAScriptHas)
{
    TempDir dir;
    // The first case is 2 bytes a line and so 2 bytes under the byte cap, far past the block cap.
    // The last has three lines for each block, 300000 in all, and reads because blank lines are
    // not counted.
    struct Case {
        std::string name;
        std::size_t lines;
        std::string line;
        bool read;
    } cases[] = {
        { "a\\n just under 64 MiB", MaxTextFileBytes / 2 - 1, "a\n", false },
        { "one block past the cap", MaxScriptBlocks + 1, "第一句\r\n", false },
        { "at the cap, blank lines between", MaxScriptBlocks, "第一句\n\n  \n", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.path("lines.txt");
        std::string text;
        text.reserve(c.lines * c.line.size());
        for (std::size_t i = 0; i < c.lines; ++i)
            text += c.line;
        // Makes sure the byte cap is not what refuses the file, as the case is about the block
        // cap.
        ASSERT_LE(text.size(), MaxTextFileBytes);
        fixtures::writeBytes(path, text);
        text = {};
        auto r = readScriptBlocks(path.string());
        if (c.read) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->size(), MaxScriptBlocks);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "讲稿段落太多（超过 100000 段），请确认选的是讲稿");
        }
    }
}

// Short sentences in one paragraph are small on disk and each a unit of the
// script: a file of more sentences than a script may have units is refused
// before any sentence is made, wherever they stand (one text line, many
// lines, a Word paragraph, the lines of a Word cell); at the cap it reads,
// into as many units.
TEST(ReadScriptBlocks, RefusesMoreSentencesThanAScriptHasUnits)
{
    TempDir dir;
    // An empty document with its closing tags cut off, so that a case can put its own body in
    // between. This relies on wordDocument ending in exactly these tags; tail puts them back.
    const std::string head = [] {
        std::string h = fixtures::wordDocument("");
        h.resize(h.size() - std::string_view("</w:body></w:document>").size());
        return h;
    }();
    const std::string tail = "</w:body></w:document>";
    // Two sentences a line take 50001 lines to reach 100002 sentences. That is well under the
    // block cap, so the refusal can come from the sentences alone.
    struct Case {
        std::string name;
        std::string file;
        // Writes the file when its turn comes, so the large texts of all cases are not held at
        // once.
        std::function<void(const std::filesystem::path&)> write;
        bool read;
    } cases[] = {
        { "one line past the cap", "line.txt",
            [](const auto& p) { fixtures::writeBytes(p, repeated("Hello world. ", MaxScriptUnits + 1)); }, false },
        { "Chinese past the cap", "line.txt",
            [](const auto& p) { fixtures::writeBytes(p, repeated("大家好。", MaxScriptUnits + 1)); }, false },
        { "two a line past the cap", "lines.md",
            [](const auto& p) { fixtures::writeBytes(p, repeated("Yes. No.\n", MaxScriptUnits / 2 + 1)); }, false },
        { "a Word paragraph past the cap", "para.docx",
            [&](const auto& p) {
                fixtures::writeDocxFilled(p, head + "<w:p><w:r><w:t>", std::string("Hello world. "), MaxScriptUnits + 1,
                    "</w:t></w:r></w:p>" + tail);
            },
            false },
        { "a Word cell past the cap", "cell.docx",
            [&](const auto& p) {
                fixtures::writeDocxFilled(p, head + "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>", std::string("Hello world. "),
                    MaxScriptUnits + 1, "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" + tail);
            },
            false },
        { "one line at the cap", "line.txt",
            [](const auto& p) { fixtures::writeBytes(p, repeated("Hello world. ", MaxScriptUnits)); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path(c.file);
        c.write(path);
        // Despite its name ParseDocx also takes text and Markdown files. It is used here because
        // the units being counted stand in the script it returns.
        auto r = ParseDocx(path.string());
        if (c.read) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->Units.size(), MaxScriptUnits);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "讲稿句子太多（超过 100000 句），请确认选的是讲稿");
        }
    }
}

TEST(ReadScriptBlocks, RefusesHugeTextFiles)
{
    TempDir dir;
    auto path = dir.path("huge.txt");
    // A sparse file: large on paper, nothing on disk.
    fixtures::writeBytes(path, "x");
    // One byte past the cap; growing the file this way writes no data.
    std::filesystem::resize_file(path, MaxTextFileBytes + 1);
    auto r = readScriptBlocks(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "文本文件太大（超过 64 MB），请确认选的是讲稿");

    // Leaves the "x" and 999 zero bytes. The same file now reads, so its size was the reason for
    // the refusal, and zero bytes are no error.
    std::filesystem::resize_file(path, 1000);
    EXPECT_TRUE(readScriptBlocks(path));
}

} // namespace
} // namespace speechscript
