#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include "internal/speechscript/ScriptFile.h"
#include "tests/speechscript/DocxFixture.h"

namespace speechscript {
namespace {

using fixtures::TempDir;

// `utf8` in another encoding, converted by ICU.
std::string encodeAs(const char* encoding, std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 4 + 16, '\0');
    int32_t n = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
        static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << encoding;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::vector<std::string> paras(const std::vector<Block>& blocks)
{
    std::vector<std::string> out;
    for (const auto& b : blocks)
        out.push_back(b.para);
    return out;
}

const std::string ChineseLines = "各位来宾，大家好！\r\n𠀀欢迎光临。\n";

TEST(DecodeText, SameLinesFromEveryEncoding)
{
    const std::string want = "各位来宾，大家好！\r\n𠀀欢迎光临。\n";
    struct Case {
        const char* name;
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
    auto path = dir.path("讲稿.TXT");
    fixtures::writeBytes(path, cases[5].bytes);
    auto blocks = readScriptBlocks(path);
    ASSERT_TRUE(blocks) << blocks.error().message();
    EXPECT_EQ(paras(*blocks), (std::vector<std::string> { "各位来宾，大家好！", "𠀀欢迎光临。" }));
}

TEST(DecodeText, InvalidBytesBecomeReplacementCharacters)
{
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

TEST(TextBlocks, HeadingsFencesAndBlankLines)
{
    auto read = textBlocks("## 开场\r\n   \n```\n**致辞** 张三\n```js\n####### 七级\n#\n### \n#无空格\n");
    ASSERT_TRUE(read);
    const auto& blocks = *read;
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0], (Block { .para = "开场", .heading = "", .body = "开场", .allBold = true, .table = {} }));
    EXPECT_EQ(blocks[1], (Block { .para = "致辞 张三", .heading = "", .body = "致辞 张三", .allBold = false, .table = {} }));
    EXPECT_EQ(paras(blocks), (std::vector<std::string> { "开场", "致辞 张三", "####### 七级", "#", "###", "#无空格" }));
}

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
        EXPECT_EQ(got.tableLine, c.tableLine) << c.line;
        EXPECT_EQ(got.row, c.row) << c.line;
    }
    EXPECT_FALSE(markdownRow(Block { .para = "", .heading = {}, .body = {}, .allBold = false, .table = { { { "|a|b|" } } } }).tableLine);
}

TEST(MarkdownTables, FoldsRunsAndDropsRepeatedHeaders)
{
    auto blocks = markdownTables(*textBlocks("# 标题\n| 中文 | English |\n|---|:---:|\n| 你好 | Hello |\n| 中文 | English |\n"
                                            "中间的段落\n| 甲 | A |\n"));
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

    EXPECT_EQ(scriptExtension("dir.v2/script"), "");
    EXPECT_EQ(scriptExtension("C:\\x.y\\s.TxT"), ".txt");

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

TEST(ReadScriptBlocks, RefusesHugeTextFiles)
{
    TempDir dir;
    auto path = dir.path("huge.txt");
    // A sparse file: large on paper, nothing on disk.
    fixtures::writeBytes(path, "x");
    std::filesystem::resize_file(path, MaxTextFileBytes + 1);
    auto r = readScriptBlocks(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "文本文件太大（超过 64 MB），请确认选的是讲稿");

    std::filesystem::resize_file(path, 1000);
    EXPECT_TRUE(readScriptBlocks(path));
}

} // namespace
} // namespace speechscript
