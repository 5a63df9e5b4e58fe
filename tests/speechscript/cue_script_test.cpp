/*
 * Checks, from literal inputs, how host cue lines and transposed language tables turn into speech
 * scripts. The tests climb from single lines (labels, translations, text cleaning) to
 * buildCueScript, which takes a list of paragraph blocks and yields a whole Script or nothing. The
 * table tests then cover rows that each hold one language, first as units and then rewritten as
 * tables with one column per language. Blocks come from fixtures, so no file is read.
 */
#include <gtest/gtest.h>

#include "internal/speechscript/CueScript.h"
#include "tests/speechscript/ScriptBlocks.h"

namespace speechscript {
namespace {

using fixtures::paragraph;
using fixtures::table;
using Lines = std::vector<std::string>;

// Languages keep the order written and lose repeats, so 英中英 gives 英语 then 中文. One closed note may
// stand before the colon; two notes, an unclosed one, a missing colon or no language make it no
// label. The text after the colon may be empty.
TEST(CueScript, Labels)
{
    struct Case {
        std::string line;
        bool ok;
        Lines langs;
        std::string text;
    } cases[] = {
        { "主持人中英（5s*2=10s）：大家好", true, { "中文", "英语" }, "大家好" },
        { "女主持泰：…", true, { "泰语" }, "…" },
        { "…· 男主持英中英 (note) : Hi ", true, { "英语", "中文" }, "Hi" },
        { "主持人中：", true, { "中文" }, "" },
        { "主持人：大家好", false, {}, "" },
        { "主持人中英 大家好", false, {}, "" },
        { "主持人英文：Hello", false, {}, "" },
        { "女士们…", false, {}, "" },
        { "主持人中（没有收尾：好", false, {}, "" },
        { "主持人中（一）（二）：好", false, {}, "" },
        { "主持人中", false, {}, "" },
    };
    for (const auto& c : cases) {
        auto label = parseCueLabel(c.line);
        ASSERT_EQ(label.has_value(), c.ok) << c.line;
        if (label) {
            EXPECT_EQ(label->langs, c.langs) << c.line;
            EXPECT_EQ(label->text, c.text) << c.line;
        }
    }
}

TEST(CueScript, TranslationAndLabelledLines)
{
    EXPECT_EQ(cueTranslationLine("——Good evening, everyone."), "Good evening, everyone.");
    EXPECT_EQ(cueTranslationLine(" -–  好 "), "好");
    // Dashes alone give an empty text, which differs from no result at all. Two dashes of any mix
    // listed here are enough; a single one is not.
    EXPECT_EQ(cueTranslationLine("--"), "");
    EXPECT_FALSE(cueTranslationLine("-Hello"));
    EXPECT_FALSE(cueTranslationLine("Hello"));

    // Language names are normalised (法文 to 法语, English to 英语) and only the first colon splits, so
    // "Hello: there" stays whole. A sentence that merely ends in a language name is refused.
    struct Case {
        std::string line;
        bool ok;
        std::string lang, text;
    } cases[] = {
        { "法文：Bonsoir", true, "法语", "Bonsoir" },
        { "English: Hello: there", true, "英语", "Hello: there" },
        { "：Hello", false, "", "" },
        { "主持人英：Hello", false, "", "" },
        { "今天我们在这里相聚一堂庆祝英语：好", false, "", "" },
        { "时间：好", false, "", "" },
        { "英语 Hello", false, "", "" },
    };
    for (const auto& c : cases) {
        auto l = langLabeledLine(c.line);
        ASSERT_EQ(l.has_value(), c.ok) << c.line;
        if (l) {
            EXPECT_EQ(l->lang, c.lang) << c.line;
            EXPECT_EQ(l->text, c.text) << c.line;
        }
    }
}

TEST(CueScript, CleanTextAndNumberNotes)
{
    // Notes and timings go, but notes of digits alone stay, full-width ones included. In the
    // nested case only the inner pair is removed, which leaves an empty outer pair.
    struct Case {
        std::string in, want;
    } cases[] = {
        { "欢迎（5s*2=10s）各位（掌声）来宾（1）", "欢迎各位来宾（1）" },
        { "  Hello   (applause)  world 3秒×2=6秒 ", "Hello world" },
        { "第（１２）号 (a1) 嘉宾", "第（１２）号 嘉宾" },
        { "（（嵌套））", "（）" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanCueText(c.in), c.want) << c.in;

    EXPECT_TRUE(isNumberNote("（2）"));
    EXPECT_TRUE(isNumberNote("( 1 2 )"));
    EXPECT_TRUE(isNumberNote("（１２）"));
    // At least one digit is required; spaces alone do not count.
    EXPECT_FALSE(isNumberNote("（ ）"));
    EXPECT_FALSE(isNumberNote("（a1）"));
    EXPECT_FALSE(isNumberNote("1"));
}

std::vector<Block> paragraphs(const Lines& lines)
{
    std::vector<Block> out;
    for (const auto& l : lines)
        out.push_back(paragraph(l));
    return out;
}

TEST(CueScript, Sheet)
{
    // The first line becomes the title and each timed line opens a section, losing its " -- 5分钟"
    // tail. The translation before the first cue belongs to no unit and is dropped.
    auto script = buildCueScript(paragraphs({
        "欢迎晚宴流程",
        "09:30 开场 -- 5分钟",
        "——Hello before any cue",
        "主持人中英（5s*2=10s）：大家好（掌声）",
        "——Good evening, everyone.",
        "——Welcome.",
        "女主持中：谢谢各位",
        "法文：Bonsoir",
        "英文：欢迎光临",
        "9：05 晚宴",
        "男主持英：Dinner is served.",
        "——待定",
        "——晚宴开始",
    }));
    ASSERT_TRUE(script);
    Script want;
    want.Title = "欢迎晚宴流程";
    want.Sections = { "09:30 开场", "9：05 晚宴" };
    want.Langs = { "中文", "英语", "法语" };
    // French arrives only through a labelled line, not a host label, so it is in Langs but not
    // here.
    want.Spoken = { "中文", "英语" };
    want.ByParagraph = true;
    // The second number counts cues within a section and restarts at 1. The script of the text
    // outranks its label: 欢迎光临 is marked 英文 yet joins the Chinese. Chinese pieces join directly,
    // English ones with a space, and 待定 is skipped as a placeholder.
    want.Units = {
        { 0, 1, 0, { { "中文", "大家好" }, { "英语", "Good evening, everyone. Welcome." } } },
        { 0, 2, 0, { { "中文", "谢谢各位欢迎光临" }, { "法语", "Bonsoir" } } },
        { 1, 1, 0, { { "英语", "Dinner is served." }, { "中文", "晚宴开始" } } },
    };
    EXPECT_EQ(*script, want);
}

TEST(CueScript, WhatIsNoCueSheet)
{
    // Each case misses one condition: enough labels, real translations, or a translation in a
    // second language.
    struct Case {
        const char* name;
        Lines lines;
    } cases[] = {
        { "two labels", { "主持人中：你好", "——Hello", "主持人中：再见", "——Bye" } },
        { "placeholder translations",
            { "主持人中：你好", "——（待补译）", "主持人中：再见", "——待定", "主持人中：谢谢", "——待补译" } },
        { "one language",
            { "主持人中：你好", "——欢迎", "主持人中：再见", "——回见", "主持人中：谢谢", "——多谢" } },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(buildCueScript(paragraphs(c.lines))) << c.name;

    // Three labels and three translated cues are enough, and a cue without
    // text of its own still makes a unit.
    auto three = buildCueScript(paragraphs(
        { "主持人中：你好", "——Hello", "主持人中：", "——Again", "主持人中：谢谢", "——Thanks" }));
    ASSERT_TRUE(three);
    ASSERT_EQ(three->Units.size(), 3u);
    // The empty cue adds no 中文 key, but still takes row 2, so the next one is row 3.
    EXPECT_EQ(three->Units[1].Text, (std::map<std::string, std::string> { { "英语", "Again" } }));
    EXPECT_EQ(three->Units[2].Row, 3);
}

TEST(TransposedTables, Units)
{
    // Further cells of a row add to the same language's list, as "again" does; stage directions
    // and placeholders inside cells are dropped.
    auto units = transposedUnits({
        { { "中文" }, { "大家好" } },
        { { "英语" }, { "Hello" } },
        { {}, {} },
        { { "中文" }, { "谢谢", "（掌声）", "待补译" } },
        { { "英语" }, { "Thanks" }, { "again (pause)" } },
    });
    ASSERT_TRUE(units);
    using Map = std::map<std::string, Lines>;
    EXPECT_EQ(units->units, (std::vector<Map> {
                                Map { { "中文", { "大家好" } }, { "英语", { "Hello" } } },
                                Map { { "中文", { "谢谢" } }, { "英语", { "Thanks", "again" } } },
                            }));
    EXPECT_EQ(units->langs, (Lines { "中文", "英语" }));

    // A header is tolerated only as the first row, and ordinary text there does not pass for one.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool ok;
    } cases[] = {
        { "header first", { { { "Language" }, { "Text" } }, { { "中文" }, { "你好" } }, { { "英语" }, { "Hi" } } }, true },
        { "header second", { { { "中文" }, { "你好" } }, { { "Language" }, { "Text" } }, { { "英语" }, { "Hi" } } }, false },
        { "one language row", { { { "中文" }, { "你好" } }, { { "" }, { "" } } }, false },
        { "host label", { { { "主持人中文" }, { "你好" } }, { { "英语" }, { "Hi" } } }, false },
        { "text in the first row", { { { "你好" }, { "Hi" } }, { { "中文" }, { "你好" } }, { { "英语" }, { "Hi" } } }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(transposedUnits(c.rows).has_value(), c.ok) << c.name;
}

TEST(TransposedTables, Rewriting)
{
    auto t1 = table({ { { "中文" }, { "你好" } }, { { "英语" }, { "Hi" } } });
    auto t2 = table({ { { "英语" }, { "Bye" } }, { { "泰语" }, { "ลาก่อน" } } });
    // Columns are the languages of both tables in order of first appearance; a language that a
    // unit lacks gets an empty cell.
    Row header { { "中文" }, { "英语" }, { "泰语" } };
    Row first { { "你好" }, { "Hi" }, {} };
    Row second { {}, { "Bye" }, { "ลาก่อน" } };

    // Separated only by an empty line, a stage direction and an empty table: one table.
    auto merged = normalizeTransposedTables({ t1, paragraph(""), paragraph("（掌声）"), table({ { { "" } } }), t2 });
    // The merged table takes the place of the first one, the paragraphs between follow it, and the
    // empty table disappears.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].table, (std::vector<Row> { header, first, second }));
    EXPECT_EQ(merged[1].para, "");
    EXPECT_EQ(merged[2].para, "（掌声）");

    // A real paragraph between them: two tables with the same header row.
    auto split = normalizeTransposedTables({ t1, paragraph("第二部分"), t2 });
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].table, (std::vector<Row> { header, first }));
    EXPECT_EQ(split[1].para, "第二部分");
    EXPECT_EQ(split[2].table, (std::vector<Row> { header, second }));

    // An ordinary table with text leaves the whole document as it is.
    std::vector<Block> mixed { t1, table({ { { "中文" }, { "英语" } }, { { "你好" }, { "Hi" } } }) };
    EXPECT_EQ(normalizeTransposedTables(mixed), mixed);
    std::vector<Block> plain { paragraph("你好") };
    EXPECT_EQ(normalizeTransposedTables(plain), plain);
}

} // namespace
} // namespace speechscript
