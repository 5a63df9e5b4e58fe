/*
 * Checks how blocks of a document, or whole files, become a script of sections, languages and
 * numbered units. Most cases hand small tables to buildScript and compare the complete result, so
 * an unexpected change in any compared field shows up. The helpers that recognise titles, note
 * columns and section rows are then probed alone, followed by the size limit. At the end real
 * files in several layouts go through ParseDocx and are compared as JSON.
 */
#include <gtest/gtest.h>

#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/ParagraphScript.h"
#include "internal/speechscript/ScriptJSON.h"
#include "internal/speechscript/TableScript.h"
#include "tests/speechscript/DocxFixture.h"
#include "tests/speechscript/ScriptBlocks.h"

namespace speechscript {
namespace {

using fixtures::paragraph;
using fixtures::table;
using Lines = std::vector<std::string>;

// Fields not passed here, such as Path and ByParagraph, keep their defaults, and comparisons rely
// on that.
Script tableScript(std::string title, Lines sections, Lines langs, std::vector<Unit> units, Lines spoken = {})
{
    Script s;
    s.Title = std::move(title);
    s.Sections = std::move(sections);
    s.Langs = std::move(langs);
    s.Units = std::move(units);
    s.Spoken = std::move(spoken);
    return s;
}

TEST(TableScript, Reader)
{
    Row zhEn { { "中文" }, { "英语" } };
    Row hello { { "你好" }, { "Hello" } };
    auto simple = table({ zhEn, hello });
    // The numbers are Section, Row and Part: -1 for no section, rows counted from 1, and Part 0
    // for a row that was not divided.
    Unit helloUnit { -1, 1, 0, { { "中文", "你好" }, { "英语", "Hello" } } };
    // A lone paragraph before a table names its section, but becomes the title when the table
    // brings section rows of its own. Row starts again at 1 for each section and for a continued
    // table. Cells with equal numbers of non-blank lines are divided into Parts 1, 2 and so on;
    // with 2 lines against 1 they are joined as Part 0. Detected text overrules a header, so 英语
    // over Chinese becomes 中文, yet 粤语 over Chinese characters stands.
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        Script want;
    } cases[] = {
        { "notes give spoken languages",
            { table({ { { "中文" }, { "English" }, { "备注" } }, { { "大家好" }, { "Hello everyone" }, { "主持人（中英）" } } }) },
            tableScript("", {}, { "中文", "英语" }, { { -1, 1, 0, { { "中文", "大家好" }, { "英语", "Hello everyone" } } } },
                { "中文", "英语" }) },
        { "merged title row",
            { table({ { { "第一部分 开场" }, {}, {} }, { { "中文" }, { "英语" }, { "备注" } }, { { "欢迎" }, { "Welcome" }, {} } }) },
            tableScript("", { "第一部分 开场" }, { "中文", "英语" }, { { 0, 1, 0, { { "中文", "欢迎" }, { "英语", "Welcome" } } } }) },
        { "paragraph names the section", { paragraph("讲稿标题"), simple },
            tableScript("", { "讲稿标题" }, { "中文", "英语" }, { { 0, 1, 0, helloUnit.Text } }) },
        { "second paragraph names the section", { paragraph("讲稿标题"), paragraph("第一部分"), simple },
            tableScript("讲稿标题", { "第一部分" }, { "中文", "英语" }, { { 0, 1, 0, helloUnit.Text } }) },
        { "stage direction names nothing", { paragraph("（音乐起）"), simple },
            tableScript("", {}, { "中文", "英语" }, { helloUnit }) },
        { "continued table keeps notes and header languages",
            { table({ { { "备注" }, { "中文" }, { "英语" } }, { { "主持人中" }, { "你好" }, { "Hello" } } }),
                table({ { { "主持人英" }, { "再见" }, { "Bye" } } }) },
            tableScript("", {}, { "中文", "英语" },
                { helloUnit, { -1, 1, 0, { { "中文", "再见" }, { "英语", "Bye" } } } }, { "中文", "英语" }) },
        { "wider table has no note columns; a repeated language gets its column number",
            { table({ { { "备注" }, { "中文" }, { "英语" } }, { { "主持人中" }, { "你好" }, { "Hello" } } }),
                table({ { { "再见" }, { "Bye" }, { "谢谢" }, { "Thanks" } } }) },
            tableScript("", {}, { "中文", "英语", "中文3", "英语4" },
                { { -1, 1, 0, { { "中文", "你好" }, { "英语", "Hello" }, { "中文3", "" }, { "英语4", "" } } },
                    { -1, 1, 0, { { "中文", "再见" }, { "英语", "Bye" }, { "中文3", "谢谢" }, { "英语4", "Thanks" } } } },
                { "中文" }) },
        { "section rows",
            { paragraph("讲稿"),
                table({ { { "环节" }, { "中文" }, { "英语" } }, { { "开场" }, {}, {} }, { {}, { "你好" }, { "Hello" } },
                    { {}, { "欢迎" }, { "Welcome" } }, { { "致辞" }, {}, {} }, { {}, { "谢谢" }, { "Thanks" } } }) },
            tableScript("讲稿", { "开场", "致辞" }, { "中文", "英语" },
                { { 0, 1, 0, helloUnit.Text }, { 0, 2, 0, { { "中文", "欢迎" }, { "英语", "Welcome" } } },
                    { 1, 1, 0, { { "中文", "谢谢" }, { "英语", "Thanks" } } } }) },
        { "multi-line cells",
            { table({ zhEn, { { "你好", "欢迎" }, { "Hello", " ", "Welcome" } }, { { "谢谢", "大家" }, { "Thank you all" } } }) },
            tableScript("", {}, { "中文", "英语" },
                { { -1, 1, 1, helloUnit.Text }, { -1, 1, 2, { { "中文", "欢迎" }, { "英语", "Welcome" } } },
                    { -1, 2, 0, { { "中文", "谢谢大家" }, { "英语", "Thank you all" } } } }) },
        { "header against detection",
            { table({ { { "法语" }, {}, { "英语" }, { "粤语" } }, { { "Bonjour à tous" }, { "123" }, { "你好朋友" }, { "大家好" } } }) },
            tableScript("", {}, { "法语", "第2列", "中文", "粤语" },
                { { -1, 1, 0, { { "法语", "Bonjour à tous" }, { "第2列", "123" }, { "中文", "你好朋友" }, { "粤语", "大家好" } } } }) },
        { "stage lines dropped, empty rows not counted",
            { table({ zhEn, { { "（掌声）" }, { "（待补译）" } }, { { "你好", "（掌声）" }, { "Hello" } } }) },
            tableScript("", {}, { "中文", "英语" }, { helloUnit }) },
    };
    // The encoded script is printed on a mismatch, which shows the fields that differ.
    for (const auto& c : cases) {
        auto got = buildScript(c.blocks);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.name << "\n" << encodeScript(*got);
    }
}

TEST(TableScript, ReaderChoiceAndFailures)
{
    // The first table is blank and the second holds only a stage direction. The paragraph after
    // the second does not rescue it: once there is a table, its failure is reported instead of
    // reading by paragraph.
    for (const auto& blocks : { std::vector<Block> { table({ { {}, { " " } }, { {} } }) },
             std::vector<Block> { table({ { { "中文" }, { "英语" } }, { { "（掌声）" }, {} } }), paragraph("大家好。") } }) {
        auto r = buildScript(blocks);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(ErrNoScriptTable));
        EXPECT_EQ(r.error().message(), "稿子里没有找到对照表格：请把原文和译文放进 Word 表格，每行一句，每种语言一列");
    }
    // With no table at all the paragraphs are read in its place, and ByParagraph records that
    // choice.
    auto paragraphs = buildScript({ paragraph("大家好。"), paragraph("Hello.") });
    ASSERT_TRUE(paragraphs);
    EXPECT_TRUE(paragraphs->ByParagraph);
    // A heading alone names a part but leaves nothing to speak, which is a different error from
    // the absent table.
    EXPECT_TRUE(buildScript({ paragraph("标题") }).error().is(ErrNoSpeechText));

    // A title is the one filled cell of a wider first row, and it is trimmed. A second filled
    // cell, or a table of a single cell, gives none.
    EXPECT_EQ(titleRow({ { { " 标题 " }, {} }, { { "中文" }, { "英语" } } }), "标题");
    EXPECT_EQ(titleRow({ { { "标题" }, { "x" } }, { { "中文" }, { "英语" } } }), "");
    EXPECT_EQ(titleRow({ { { "标题" } } }), "");
    // The result holds column indexes. If every column would be a note column, the answer is
    // empty, since no language would be left.
    EXPECT_EQ(noteColumns({ "备注", "中文", "讲者" }), (std::vector<std::size_t> { 0, 2 }));
    EXPECT_TRUE(noteColumns({ "备注", "讲者" }).empty());
    EXPECT_TRUE(noteColumns({ "中文", "英语" }).empty());
    // The second argument lists the note columns, and the row's only filled cell must be in one of
    // them. A speaker note or a stage direction there is not a section title.
    EXPECT_EQ(sectionRowTitle({ { "开场" }, {} }, { 0 }), "开场");
    EXPECT_EQ(sectionRowTitle({ { "开场" }, {} }, { 1 }), "");
    EXPECT_EQ(sectionRowTitle({ { "主持人中" }, {} }, { 0 }), "");
    EXPECT_EQ(sectionRowTitle({ { "（掌声）" }, {} }, { 0 }), "");
    EXPECT_EQ(sectionRowTitle({ { "开场" }, { "你好" } }, { 0 }), "");
}

// One wide row over many narrow ones: every unit gets a text for every
// column, so the reader holds its table to MaxTableCells rows times columns.
TEST(TableScript, ATableOfMoreRowsTimesColumnsThanAScriptHasIsRefused)
{
    // rows includes the wide first row, so rows - 1 narrow ones follow, each with a single cell.
    auto blocks = [](std::size_t width, std::size_t rows) {
        Row wide;
        for (std::size_t c = 0; c < width; ++c)
            wide.push_back({ "第" + std::to_string(c) + "格" });
        std::vector<Row> t { wide };
        for (std::size_t r = 1; r < rows; ++r)
            t.push_back({ { "第" + std::to_string(r) + "句" } });
        return std::vector<Block> { table(std::move(t)) };
    };
    // At the 200000 cells the message names, this is 100 columns by 2000 rows, exactly the limit,
    // which is still allowed. The first row names no language, so it counts as a unit and not as a
    // header.
    auto atCap = buildScript(blocks(100, MaxTableCells / 100));
    ASSERT_TRUE(atCap) << atCap.error().message();
    EXPECT_EQ(atCap->Langs.size(), 100u);
    EXPECT_EQ(atCap->Units.size(), MaxTableCells / 100);
    // This is 201 rows by 1000 columns, or 201000 cells by the product, although only 1000 + 200 =
    // 1200 are filled. Counting filled cells would let it through.
    auto past = buildScript(blocks(1000, MaxTableCells / 1000 + 1));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "讲稿表格太大（超过 200000 格），请确认选的是讲稿");
}

// Cell text goes into the XML unescaped, so callers must not pass & or <. Each cell gets one
// paragraph with one run.
std::string wordTable(const std::vector<Lines>& rows)
{
    std::string out = "<w:tbl>";
    for (const auto& row : rows) {
        out += "<w:tr>";
        for (const auto& cell : row)
            out += "<w:tc><w:p><w:r><w:t>" + cell + "</w:t></w:r></w:p></w:tc>";
        out += "</w:tr>";
    }
    return out + "</w:tbl>";
}

std::string wordPara(const std::string& text)
{
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

TEST(TableScript, FilesOfEachLayout)
{
    fixtures::TempDir dir;
    // The JSON is compared as text, so the order of fields and languages matters too. In cues.txt
    // the speaker's language decides which side is which: 主持人英 puts Bye under 英语 and the dashed
    // line under 中文. In transposed.txt the languages run down the first column, and each new 中文
    // row starts the next unit.
    struct Case {
        std::string name, content, json;
    } cases[] = {
        { "table.docx",
            fixtures::wordDocument(wordPara("年会讲稿") + wordPara("开场")
                + wordTable({ { "讲者", "中文", "英语" }, { "主持人中英", "大家好", "Hello everyone" }, { "", "欢迎", "Welcome" } })),
            R"({"Path":"","Title":"年会讲稿","Langs":["中文","英语"],"Sections":["开场"],"Units":[{"Section":0,"Row":1,"Part":0,"Text":{"中文":"大家好","英语":"Hello everyone"}},{"Section":0,"Row":2,"Part":0,"Text":{"中文":"欢迎","英语":"Welcome"}}],"ByParagraph":false,"Spoken":["中文","英语"]})" },
        { "paragraphs.txt", "致辞\n大家好。\nGood evening.\n",
            R"({"Path":"","Title":"","Langs":["中文","英语"],"Sections":["致辞"],"Units":[{"Section":0,"Row":1,"Part":0,"Text":{"中文":"大家好。","英语":"Good evening."}}],"ByParagraph":true,"Spoken":[]})" },
        { "table.md", "# 讲稿\n\n| 中文 | 英语 |\n|---|---|\n| 你好 | Hello |\n",
            R"({"Path":"","Title":"","Langs":["中文","英语"],"Sections":["讲稿"],"Units":[{"Section":0,"Row":1,"Part":0,"Text":{"中文":"你好","英语":"Hello"}}],"ByParagraph":false,"Spoken":[]})" },
        { "cues.txt", "主持人中英：大家好\n——Hello\n主持人中：谢谢\n——Thanks\n主持人英：Bye\n——再见\n",
            R"({"Path":"","Title":"","Langs":["中文","英语"],"Sections":[],"Units":[{"Section":-1,"Row":1,"Part":0,"Text":{"中文":"大家好","英语":"Hello"}},{"Section":-1,"Row":2,"Part":0,"Text":{"中文":"谢谢","英语":"Thanks"}},{"Section":-1,"Row":3,"Part":0,"Text":{"中文":"再见","英语":"Bye"}}],"ByParagraph":true,"Spoken":["中文","英语"]})" },
        { "transposed.txt", "| 中文 | 你好 |\n| 英语 | Hello |\n| 中文 | 谢谢 |\n| 英语 | Thanks |\n",
            R"({"Path":"","Title":"","Langs":["中文","英语"],"Sections":[],"Units":[{"Section":-1,"Row":1,"Part":0,"Text":{"中文":"你好","英语":"Hello"}},{"Section":-1,"Row":2,"Part":0,"Text":{"中文":"谢谢","英语":"Thanks"}}],"ByParagraph":false,"Spoken":[]})" },
    };
    for (const auto& c : cases) {
        auto path = dir.path(c.name);
        // Only the Word case needs a document package built around its content; the text layouts
        // are written byte for byte.
        if (c.name.ends_with(".docx"))
            fixtures::writeDocx(path, c.content);
        else
            fixtures::writeBytes(path, c.content);
        auto got = ParseDocx(path.string());
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(got->Path, path.string());
        // The temporary path differs from run to run, so it is checked by itself and cleared
        // before the JSON comparison.
        got->Path.clear();
        EXPECT_EQ(encodeScript(*got), c.json) << c.name;
    }
    // A path with no file gives an error, not an empty script.
    auto missing = ParseDocx(dir.path("missing.docx").string());
    EXPECT_FALSE(missing);
}

} // namespace
} // namespace speechscript
