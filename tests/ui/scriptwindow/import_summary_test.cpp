/*
 * Checks the exact wording of two texts: the summary shown before a script import or language
 * change, and the note on how a script compares with its manuscript. Small scripts are built in
 * memory and handed straight to the ui functions with the language choices, so no window or
 * manager takes part. The returned strings are compared whole where line order matters and
 * searched where only one sentence is of interest. The file-local helpers fill in the arguments
 * that rarely change.
 */
#include <gtest/gtest.h>

#include "internal/ui/recognition/ASRAzureLanguages.h"
#include "internal/ui/scriptwindow/ImportSummary.h"
#include "tests/ui/scriptwindow/ScriptWindowTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using scriptwindowtest::scriptOf;
using ui::SpeechScriptImportMode;

// 中文 full, 英语 with one gap, 韩语 unused unless ticked.
speechscript::Script threeColumns()
{
    // Cells follow the column order. The one empty cell is why 英语 counts 2 段 in the summaries
    // while the other two languages count 3.
    return scriptOf({ "中文", "英语", "韩语" }, { { "一", "one", "하나" }, { "二", "", "둘" }, { "三", "three", "셋" } });
}

std::string summary(const speechscript::Script& s, SpeechScriptImportMode mode, const Strings& spoken,
    const Strings& targets, const std::string& source = "中文")
{
    // The Azure rule is passed in as a callback. The real rule is used here, so the expected Azure
    // line for 缅甸语 depends on asrLanguageNeedsAzure as well as on the summary.
    return ui::speechScriptImportSummary(s, mode, spoken, targets, source,
        [](std::string_view l) { return ui::asrLanguageNeedsAzure(l); });
}

TEST(ImportSummary, EachRuleInItsPlace)
{
    struct Case {
        const char* name;
        SpeechScriptImportMode mode;
        Strings spoken;
        Strings targets;
        std::string source;
        std::string want;
    };
    const auto imp = SpeechScriptImportMode::Import;
    // Wanted strings are complete, so they also fix the order of the sentences. In the first case
    // 泰语 is a target without a column, 英语 has one gap, and 韩语 is neither spoken nor a target,
    // which gives one sentence each. 中文 is spoken, so it is not listed as unticked.
    const Case cases[] = {
        { "one speaker, gap and missing target", imp, { "中文" }, { "英语", "泰语" }, "中文",
            "稿子里读到：中文 3 段、英语 2 段、韩语 3 段\n"
            "泰语稿子里没有，导入后用 AI 提前翻好。\n"
            "英语有 1 段是空的，这几段导入后用 AI 提前翻好。\n"
            "稿子里的韩语没勾，不会显示。" },
        { "nothing spoken, nothing to translate", imp, {}, {}, "中文",
            "稿子里读到：中文 3 段、英语 2 段、韩语 3 段\n"
            "请至少勾一种讲者会说的语言。\n"
            "还没勾翻译语言：至少勾一种才能开始翻译。\n"
            "稿子里的英语、韩语没勾，不会显示。" },
        { "spoken language outside the script, import", imp, { "缅甸语" }, { "中文", "英语", "韩语" }, "中文",
            "稿子里读到：中文 3 段、英语 2 段、韩语 3 段\n"
            "讲者会说的缅甸语稿子里没读到：导入后用 AI 再找一遍。\n"
            "还是没有的话，讲者说缅甸语时按稿子外的话 AI 翻译。\n"
            "缅甸语只有 Azure 能识别，会自动切到 Azure 识别。\n"
            "主界面的演讲者语言会从中文改成缅甸语。\n"
            "英语有 1 段是空的，这几段导入后用 AI 提前翻好。" },
        { "spoken language outside the script, settings", SpeechScriptImportMode::Languages, { "日语" }, { "中文" },
            "日语",
            "稿子里读到：中文 3 段、英语 2 段、韩语 3 段\n"
            "讲者会说的日语稿子里没有：讲者说日语时按稿子外的话 AI 翻译。\n"
            "（可以点「AI 整理稿子」再找一遍）\n"
            "稿子里的英语、韩语没勾，不会显示。" },
        { "several spoken languages shown as said", imp, { "中文", "英语" }, { "中文", "英语", "韩语" }, "中文",
            "稿子里读到：中文 3 段、英语 2 段、韩语 3 段\n"
            "讲者会说好几种语言：每句话软件自己判断是哪种语言，按那种语言翻译。\n"
            "讲者说中文、英语时，中文、英语窗口直接显示原话。\n"
            "英语有 1 段是空的，这几段导入后用 AI 提前翻好。" },
    };
    auto s = threeColumns();
    for (const auto& c : cases)
        EXPECT_EQ(summary(s, c.mode, c.spoken, c.targets, c.source), c.want) << c.name;
}

TEST(ImportSummary, EmptyScriptAndSourceChange)
{
    // A script without units or languages puts each chosen language outside the script, and a
    // fixed sentence replaces the counts.
    speechscript::Script empty;
    EXPECT_EQ(summary(empty, SpeechScriptImportMode::Append, { "中文" }, { "英语" }),
        "稿子里没读到内容。\n"
        "讲者会说的中文稿子里没读到：导入后用 AI 再找一遍。\n"
        "还是没有的话，讲者说中文时按稿子外的话 AI 翻译。\n"
        "英语稿子里没有，导入后用 AI 提前翻好。");

    // The default of a 日语 main window on a 中文 script: the speaker
    // language changes and 日语 is translated into.
    auto s = scriptOf({ "中文", "英语" }, { { "一", "one" } });
    auto text = summary(s, SpeechScriptImportMode::Import, { "中文" }, { "英语", "日语" }, "日语");
    EXPECT_NE(text.find("\n主界面的演讲者语言会从日语改成中文。\n"), std::string::npos) << text;
    // Source and spoken language are both 中文 here, so the sentence about changing the main window
    // must be absent.
    EXPECT_EQ(summary(s, SpeechScriptImportMode::Import, { "中文" }, { "英语" }, "中文").find("主界面"),
        std::string::npos);
}

speechscript::TextMismatch mismatch(std::int64_t unit, std::string text)
{
    return { .Unit = unit, .Lang = "中文", .Text = std::move(text) };
}

TEST(VerifyNote, ListsThreeMismatchesAndCountsTheRest)
{
    auto s = scriptOf({ "中文", "英语" }, { { "一", "one" }, { "二", " " }, { "三", "three" }, { "四", "" }, { "五", "" } });
    // Units count from 0 while the note counts rows from 1, so unit 0 is quoted as 第1行.
    std::vector<speechscript::TextMismatch> m { mismatch(0, "一"), mismatch(1, "  二  "), mismatch(2, "三") };
    // The quoted text is trimmed.
    std::string want3 = "核对原稿：有 3 句和原稿对不上（AI 多半改了字）。\n建议让 AI 重新整理，或者导入后在列表里改回原稿的字："
                        "\n第1行 中文：「一」\n第2行 中文：「二」\n第3行 中文：「三」";
    EXPECT_EQ(ui::speechScriptVerifyNote(s, m, 1.0), want3);
    m.push_back(mismatch(3, "四"));
    m.push_back(mismatch(4, "五"));
    // Five mismatches give three quoted rows and 2 left over. The first '3' in want3 is the total,
    // so only that digit becomes 5. The replace alters want3 itself, so this has to be its last
    // use.
    EXPECT_EQ(ui::speechScriptVerifyNote(s, m, 1.0), want3.replace(want3.find('3'), 1, "5") + "\n……还有 2 句");
}

TEST(VerifyNote, CutsLongTextsAndWarnsBelowNinetyFivePercent)
{
    auto s = scriptOf({ "中文", "英语" }, { { "一", "one" }, { "二", " " } });
    // Five characters over the 40 that are kept, so the quote ends in an ellipsis.
    std::string longText(45, 'a');
    auto note = ui::speechScriptVerifyNote(s, { mismatch(0, longText) }, 0.95);
    EXPECT_NE(note.find("「" + std::string(40, 'a') + "…」"), std::string::npos) << note;
    EXPECT_EQ(note.find("表格只有"), std::string::npos);

    // The total counts filled cells, not rows: 一, one and 二 make 3, and the cell holding a single
    // space is left out.
    EXPECT_EQ(ui::speechScriptVerifyNote(s, {}, 0.95), "核对原稿：3 句都和原稿一字不差。");
    // The warning starts strictly below 0.95. The share is rounded for display, so 0.949 warns and
    // still reads 95%.
    EXPECT_EQ(ui::speechScriptVerifyNote(s, {}, 0.949),
        "核对原稿：3 句都和原稿一字不差。\n表格只有原稿 95% 的内容，可能漏了句子，请核对。");
}

} // namespace
