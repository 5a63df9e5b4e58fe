/*
 * Checks the panel's text and decision helpers as plain functions, without a window or a display.
 * Each test passes in values and compares the returned text, rows or choice. Several helpers read
 * back the wording that others produce, so option texts and the code that interprets them have to
 * change together.
 */
#include <gtest/gtest.h>

#include "internal/ui/meeting/MeetingAIPanelTexts.h"

namespace {

using namespace ui;
using Strings = std::vector<std::string>;

// Sets what the row and search helpers are tested on and leaves the other fields, the ID among
// them, at their defaults.
billing::Terminology term(std::int64_t scene, std::string from, std::string to, std::string source, std::string target)
{
    billing::Terminology t;
    t.SceneID = scene;
    t.SourceLanguage = std::move(from);
    t.TargetLanguage = std::move(to);
    t.SourceTerm = std::move(source);
    t.TargetTerm = std::move(target);
    return t;
}

TEST(MeetingAIPanelTexts, HeaderAndRows)
{
    EXPECT_EQ(meetingAIHeaderText("医学", "中文", { "英语", "日语" }), "会议场景：医学\u3000|\u3000中文 → 英语、日语");
    EXPECT_EQ(meetingAIHeaderText("通用", "中文", {}), "会议场景：通用\u3000|\u3000中文 → （未选翻译语言）");
    EXPECT_EQ(fragmentCheckText({ "心机", "心肌" }), "「心机」→「心肌」");
    // An empty wrong side means the word was left out by the recogniser, so the text speaks of
    // adding it.
    EXPECT_EQ(fragmentCheckText({ "", "梗死" }), "补上「梗死」");
    // A correct side of nothing but a space counts as missing, so the fragment cannot be ticked.
    EXPECT_FALSE(fragmentSelectable({ "梗塞", " " }));
    EXPECT_EQ(translationRowText({ "你好", "Hello", "中文", "英语", {} }), "Hello\u3000←\u3000你好");
}

TEST(MeetingAIPanelTexts, KeepingChoicesFollowTheAccountScene)
{
    EXPECT_EQ(hotwordKeepOptions(0, "通用"), (Strings { "存到通用（所有场景都用）", "不存热词（只记录这次修正）" }));
    const auto withScene = hotwordKeepOptions(7, "心内科");
    ASSERT_EQ(withScene.size(), 3u);
    EXPECT_EQ(withScene[0], "存到当前场景（心内科）");

    struct Case {
        std::string option;
        bool save;
        std::int64_t scene;
    } cases[] = { { withScene[0], true, 7 }, { withScene[1], true, 0 }, { withScene[2], false, 0 } };
    for (const auto& c : cases) {
        // The choice is worked out from the option's text. The account scene 7 is passed each time
        // but comes back for the first option alone; the general option and the one that saves
        // nothing give 0.
        auto choice = hotwordSaveChoice(c.option, 7);
        EXPECT_EQ(choice.saveHotwords, c.save) << c.option;
        EXPECT_EQ(choice.sceneID, c.scene) << c.option;
    }

    EXPECT_EQ(termKeepOptions(0, "通用"), (Strings { "通用（所有场景都用）" }));
    const auto termKeep = termKeepOptions(7, "心内科");
    EXPECT_EQ(termKeep, (Strings { "当前场景（心内科）", "通用（所有场景都用）" }));
    EXPECT_EQ(termKeepChoice("通用（所有场景都用）", termKeep), "通用（所有场景都用）");
    EXPECT_EQ(termKeepChoice("当前场景（旧场景）", termKeep), "当前场景（心内科）") << "gone: the first option";
    EXPECT_EQ(termKeepChoice("", termKeep), "当前场景（心内科）");
}

TEST(MeetingAIPanelTexts, UserSceneOnlyWhileListed)
{
    // One listed scene with ID 12. "scene:13" is well formed but not listed, and "scene:-12" is
    // refused although 12 is there.
    std::vector<billing::MeetingScene> scenes(1);
    scenes[0].ID = 12;
    EXPECT_EQ(currentUserSceneID("scene:12", scenes), 12);
    EXPECT_EQ(currentUserSceneID("scene:13", scenes), 0) << "no longer synced";
    EXPECT_EQ(currentUserSceneID("custom", scenes), 0);
    EXPECT_EQ(currentUserSceneID("medical", scenes), 0);
    EXPECT_EQ(currentUserSceneID("scene:-12", scenes), 0);
}

TEST(MeetingAIPanelTexts, TermRowsSearchTermsAndSceneLines)
{
    const std::vector<billing::Terminology> terms { term(0, "zh", "en", "心肌梗死", "Myocardial Infarction"),
        term(3, "zh", "ja", "支架", "ステント") };
    const std::optional<Strings> lines = Strings { "冠脉 → coronary", "支架术" };

    auto all = meetingTermRows("", terms, lines);
    // Two stored terms come first, then the two scene lines. An empty sceneText marks a row that
    // stands for a stored term.
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_TRUE(all.rows[0].sceneText.empty());
    EXPECT_EQ(all.rows[2].sceneText, "冠脉 → coronary");
    // The text for an empty list is filled in even when there are rows; it depends on whether
    // something was searched for.
    EXPECT_EQ(all.emptyText, "还没有术语。在下面添加，或者在识别纠错、翻译纠错里选中文字定义。");

    auto upper = meetingTermRows("  INFARCTION ", terms, lines);
    ASSERT_EQ(upper.rows.size(), 1u) << "case does not matter";
    EXPECT_EQ(upper.rows[0].term.SourceTerm, "心肌梗死");

    auto both = meetingTermRows("支架", terms, lines);
    ASSERT_EQ(both.rows.size(), 2u) << "grey lines take part in the search";
    EXPECT_EQ(both.rows[1].sceneText, "支架术");

    auto none = meetingTermRows(" 血压 ", terms, std::nullopt);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.emptyText, "没有找到包含「血压」的术语。");
}

TEST(MeetingAIPanelTexts, TermTextsAndSignature)
{
    // Scene 0 reads 通用, and another scene reads 本场景.
    EXPECT_EQ(meetingTermRowText(term(0, "zh", "en", "心肌", "myocardium")), "心肌 → myocardium（中文→英语）· 通用");
    EXPECT_EQ(meetingTermRowText(term(5, "zh", "klingon", "心肌", "x")), "心肌 → x（中文→klingon）· 本场景")
        << "an unknown language keeps its stored text";
    EXPECT_EQ(meetingLangLabel("es", { "西班牙语" }), "西班牙语") << "a preferred label beyond the fixed fifteen";
    EXPECT_EQ(meetingLangLabel("es", {}), "es");
    EXPECT_EQ(meetingLangLabel("ko", {}), "韩语");

    // The parts are the scene, the number of terms, the number of scene lines and the first line.
    // With no value the line count is left out, which tells that state apart from an empty list,
    // written as 0.
    EXPECT_EQ(meetingTermsSignature("医学", 2, std::nullopt), "医学|2");
    EXPECT_EQ(meetingTermsSignature("医学", 2, Strings {}), "医学|2|0");
    EXPECT_EQ(meetingTermsSignature("医学", 2, Strings { "a", "b" }), "医学|2|2|a");
}

TEST(MeetingAIPanelTexts, NewTermChecks)
{
    // A scene of -1 marks input that must be refused with the given status and no term.
    struct Case {
        std::string source, target, from, to, keep;
        std::string status;
        std::int64_t scene;
    } cases[] = {
        { " 心肌 ", "myocardium", "中文", "英语", "当前场景（心内科）", "已保存「心肌 → myocardium」，下一句翻译起必须这样译。", 9 },
        { "心肌", "myocardium", "中文", "英语", "通用（所有场景都用）", "已保存「心肌 → myocardium」，下一句翻译起必须这样译。", 0 },
        { "心肌", " ", "中文", "英语", "", "源词和译词都要填。", -1 },
        { "心肌", "心肌", "中文", "中文", "", "请选择不同的源语言和译文语言。", -1 },
        { "心肌", "x", "中文", "", "", "请选择不同的源语言和译文语言。", -1 },
        { "心肌", "x", "中文", "火星语言", "", "请选择不同的源语言和译文语言。", -1 },
    };
    for (const auto& c : cases) {
        // The last argument is the current account scene, 9. It goes into the term when `keep`
        // names the current scene; the general choice gives 0.
        auto made = newMeetingTerm(c.source, c.target, c.from, c.to, c.keep, 9);
        EXPECT_EQ(made.status, c.status) << c.source << c.to;
        if (c.scene < 0) {
            EXPECT_FALSE(made.term);
            continue;
        }
        ASSERT_TRUE(made.term);
        EXPECT_EQ(made.term->SceneID, c.scene);
        EXPECT_EQ(made.term->SourceLanguage, "zh");
        EXPECT_EQ(made.term->TargetLanguage, "en");
        // The first case passes " 心肌 " with spaces, so this also checks that the words are trimmed
        // before they are stored.
        EXPECT_EQ(made.term->SourceTerm, "心肌");
    }
}

} // namespace
