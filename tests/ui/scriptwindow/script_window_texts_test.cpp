/*
 * Checks the functions that produce the window's texts and decide which unit the detail area
 * shows. They take a script and plain values and return a result, so no display or manager is
 * needed. Tables and small scripts cover the edges: no script, no languages, and unit numbers
 * outside the script.
 */
#include <gtest/gtest.h>

#include "internal/core/Strings.h"
#include "internal/ui/scriptwindow/ScriptWindowTexts.h"
#include "tests/ui/scriptwindow/ScriptWindowTestSupport.h"

namespace {

using ui::SpeechScriptDetailChoice;

TEST(ScriptWindowTexts, ScriptLineNamesFilesLanguagesCountsAndSpeakers)
{
    auto s = scriptwindowtest::scriptOf({ "中文", "英语" }, { { "一", "one" }, { "二", "two" }, { "三", "three" } });
    // Without sections the bracketed count is left out, and without speakers that part goes too.
    EXPECT_EQ(ui::speechScriptLine(&s, { "a.docx", "b.docx" }, false, {}), "讲稿：a.docx + b.docx\n语言：中文 / 英语　共 3 段");
    s.Sections = { "开场", "致辞" };
    EXPECT_EQ(ui::speechScriptLine(&s, { "a.docx" }, true, { "中文", "英语" }),
        "讲稿：a.docx（AI 整理）\n语言：中文 / 英语　共 3 段（2 节）　讲者会说：中文、英语");
    const auto none = ui::speechScriptLine(nullptr, {}, false, {});
    EXPECT_TRUE(none.starts_with("还没有导入讲稿。")) << none;
    EXPECT_NE(none.find("按\"一段原文、一段译文\"或\"整篇原文后面接整篇译文\"排都可以"), std::string::npos) << none;
    EXPECT_TRUE(none.ends_with("\"---译文\"也可以。")) << none;
}

TEST(ScriptWindowTexts, StatusLineAndHelp)
{
    // The line break appears only when both parts have text.
    EXPECT_EQ(ui::speechScriptStatusText("", "泰语：已翻好"), "泰语：已翻好");
    EXPECT_EQ(ui::speechScriptStatusText("AI 已整理", ""), "AI 已整理");
    EXPECT_EQ(ui::speechScriptStatusText("AI 已整理", "泰语：已翻好"), "AI 已整理\n泰语：已翻好");
    const auto help = core::split(ui::speechScriptHelpText(), "\n");
    ASSERT_EQ(help.size(), 9U);
    EXPECT_TRUE(help[0].starts_with("怎么用："));
    EXPECT_TRUE(help[4].starts_with("没认出来时，点「显示下一段」"));
}

TEST(ScriptWindowTexts, DetailFollowsSelectionThenLastShownOrPosition)
{
    struct Case {
        std::int64_t selected;
        bool script;
        std::int64_t last, position;
        SpeechScriptDetailChoice want;
    };
    // The last shown unit wins while the position is missing, equal to it or just one further: 5
    // and 6 give 5. A jump such as 5 and 9 gives the position. Without a script both numbers are
    // ignored, and -1 means none.
    const Case cases[] = {
        { 3, true, 5, 6, { 3, "选中" } },
        { -1, false, 5, 6, {} },
        { -1, true, 5, 6, { 5, "刚显示" } },
        { -1, true, 5, 5, { 5, "刚显示" } },
        { -1, true, 5, 9, { 9, "接下来" } },
        { -1, true, 5, -1, { 5, "刚显示" } },
        { -1, true, -1, 0, { 0, "接下来" } },
        { -1, true, -1, -1, {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::speechScriptDetailChoice(c.selected, c.script, c.last, c.position), c.want)
            << c.selected << " " << c.last << " " << c.position;
    }
}

TEST(ScriptWindowTexts, RowMarksLabelAndFirstLanguageOnOneLine)
{
    auto s = scriptwindowtest::scriptOf({ "中文", "英语" }, { { "大家好\n欢迎", "Hello" }, { "", "Bye" } });
    EXPECT_EQ(ui::speechScriptRowText(s, 0, true, false), "▶ 第1行  大家好 欢迎");
    // The ✔ of a shown unit takes precedence over the ▶ of the current one.
    EXPECT_EQ(ui::speechScriptRowText(s, 0, true, true), "✔ 第1行  大家好 欢迎");
    // Only the first language is used. Its cell is empty here, so the row ends after the label
    // although 英语 has text.
    EXPECT_EQ(ui::speechScriptRowText(s, 1, false, false), "\u3000 第2行  ");
    // The script has units 0 and 1, so 2 gives an empty text instead of a read past the end.
    EXPECT_EQ(ui::speechScriptRowText(s, 2, false, false), "");
    s.Langs.clear();
    EXPECT_EQ(ui::speechScriptRowText(s, 0, false, true), "✔ 第1行  ");
}

} // namespace
