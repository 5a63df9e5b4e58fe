/*
 * Checks the functions behind the meeting scene window without opening one: the option list, the
 * template keys, the length limits, the term coverage hint, the merging of generated terms and the
 * message texts. The tests pass small literal inputs straight to these functions and compare whole
 * strings, so a changed word or punctuation mark in an operator text fails here. The tests share
 * no changing state and need no order among themselves.
 */
#include <gtest/gtest.h>

#include "internal/billing/APIError.h"
#include "internal/ui/meeting/MeetingSceneChoices.h"
#include "internal/ui/meeting/SceneKeys.h"

using namespace ui;
using meetingdomain::TermGroup;
using Strings = std::vector<std::string>;

namespace scenechoicestest {

billing::MeetingScene scene(std::int64_t id, std::string name)
{
    billing::MeetingScene s;
    s.ID = id;
    s.Name = std::move(name);
    return s;
}

Strings labels(const std::vector<MeetingSceneOption>& options)
{
    Strings out;
    for (const auto& o : options)
        out.push_back(o.label);
    return out;
}

// n counts units, not bytes, so repeat("电", 200) is 200 characters long however many bytes each
// one takes.
std::string repeat(std::string_view unit, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

} // namespace scenechoicestest

using namespace scenechoicestest;

TEST(MeetingSceneChoices, OptionListFollowsAvailabilityAndSelection)
{
    // These seven lead the list in this order in each case below; only what follows them varies.
    const Strings builtin { "通用", "学术教育（内置）", "医学（内置）", "金融投资（内置）", "AI区块链（内置）", "企业活动（内置）",
        "政府交流（内置）" };
    const std::vector<billing::MeetingScene> scenes { scene(7, "牙科研讨会"), scene(12, "电池论坛") };
    struct Case {
        const char* name;
        bool available;
        std::string key;
        Strings tail;
    };
    // Custom is listed when the account scenes are unavailable or when it is itself the selection.
    // In the second case both scenes are passed in and one is even selected, but unavailable hides
    // them. The blanks around the last key don't stop it from counting as custom.
    const Case cases[] = {
        { "logged out lists custom", false, "general", { "自定义" } },
        { "logged out hides scenes", false, "scene:7", { "自定义" } },
        { "scenes without custom", true, "medical", { "牙科研讨会", "电池论坛" } },
        { "custom selection keeps custom", true, " custom ", { "牙科研讨会", "电池论坛", "自定义" } },
    };
    for (const auto& c : cases) {
        auto options = buildSceneOptions(scenes, c.available, c.key);
        Strings want = builtin;
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(labels(options), want) << c.name;
    }

    auto options = buildSceneOptions(scenes, true, "scene:12");
    const auto* battery = meetingSceneOptionByLabel(options, "电池论坛");
    ASSERT_TRUE(battery && battery->scene);
    EXPECT_EQ(battery->key, "scene:12");
    EXPECT_EQ(battery->scene->ID, 12);
    // A built-in option carries no scene; only the options made from account scenes do.
    EXPECT_FALSE(meetingSceneOptionByLabel(options, "医学（内置）")->scene);
    EXPECT_EQ(meetingSceneLabelForKey(options, " scene:12 "), "电池论坛");
    EXPECT_EQ(meetingSceneLabelForKey(options, "medical"), "医学（内置）");
    // A key with no option falls back to the general label. The same happens to custom below,
    // because this list was built with scene:12 selected.
    EXPECT_EQ(meetingSceneLabelForKey(options, "scene:99"), "通用") << "a scene not in the list";
    EXPECT_EQ(meetingSceneLabelForKey(options, "custom"), "通用") << "custom is not listed";
}

TEST(MeetingSceneChoices, TemplatesMapLabelsToKeys)
{
    auto t = sceneTemplateChoices();
    EXPECT_EQ(t.labels, (Strings { "不用模板", "学术教育", "医学", "金融投资", "AI区块链", "企业活动", "政府交流" }));
    EXPECT_EQ(t.keyFor("医学"), "medical");
    // An empty key means no template. The explicit choice gives it, and so does a label that is
    // not among the templates, such as 通用.
    EXPECT_EQ(t.keyFor("不用模板"), "");
    EXPECT_EQ(t.keyFor("通用"), "");
}

TEST(MeetingSceneChoices, DescriptionAndNameLimitsCountCharacters)
{
    // Exactly 200 characters need no cut, and the result then holds no value. Of the 250 below,
    // the first 200 stay: all 150 Chinese characters and 50 of the letters. Counting UTF-8 bytes
    // instead would cut far earlier, since 电 takes three.
    EXPECT_FALSE(cutSceneDescription(repeat("电", 200)));
    auto cut = cutSceneDescription(repeat("电", 150) + repeat("a", 100));
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, repeat("电", 150) + repeat("a", 50));
    EXPECT_EQ(sceneDescriptionCounterText(*cut), "200 / 200 字");
    EXPECT_EQ(sceneDescriptionCounterText(""), "0 / 200 字");

    struct Case {
        std::string name;
        std::string problem;
        bool savable;
    };
    // Blanks at the ends don't count: 40 characters between two spaces are 42 in all and still
    // savable, while blanks alone are an empty name. The two functions have to agree, an empty
    // problem going with a savable name.
    const Case cases[] = {
        { "", "请填写场景名称。", false },
        { "  \t ", "请填写场景名称。", false },
        { repeat("名", 40), "", true },
        { " " + repeat("名", 40) + " ", "", true },
        { repeat("名", 41), "场景名称最多 40 个字。", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newSceneNameProblem(c.name), c.problem) << c.name;
        EXPECT_EQ(sceneNameSavable(c.name), c.savable) << c.name;
    }
    EXPECT_EQ(scenetext::applyNameProblem(), "请填写场景名称（最多 40 个字）。");
}

TEST(MeetingSceneChoices, CoverageDecidesHintAndGeneratedLanguages)
{
    const Strings langs { "中文", "英语", "泰语" };
    // Only Chinese has a term, so the hint and the generation both name the other two languages,
    // in the order of langs.
    const std::vector<TermGroup> zhOnly { { "中文", { "固态电池" } } };
    EXPECT_EQ(termCoverageHintText(zhOnly, langs), "已勾选、但还没有术语的语言：英语、泰语。点「根据场景生成术语」只会补这些语言。");
    EXPECT_EQ(termGenerationLanguages(zhOnly, langs), (Strings { "英语", "泰语" }));

    const std::vector<TermGroup> all { { "中文", { "a" } }, { "英语", { "b" } }, { "泰语", { "c" } } };
    EXPECT_EQ(termCoverageHintText(all, langs), "");
    EXPECT_EQ(termGenerationLanguages(all, langs), langs) << "everything covered asks for every language again";

    // Japanese has a term but is not selected, so it gets a second line of its own, after the one
    // for the uncovered English.
    const std::vector<TermGroup> extra { { "中文", { "a" } }, { "日语", { "b" } } };
    EXPECT_EQ(termCoverageHintText(extra, { "中文", "英语" }),
        "已勾选、但还没有术语的语言：英语。点「根据场景生成术语」只会补这些语言。\n"
        "当前没有勾选的语言：日语。这些术语保留着，但不会发给识别和翻译；不需要的话可以自己删掉。");
}

TEST(MeetingSceneChoices, GeneratedTermsMergeIntoTheFieldAsItReadsNow)
{
    // The operator added 正极材料 while the request ran; it survives, and a
    // repeated term is not doubled.
    const std::string field = "【中文】\n固态电池\n正极材料";
    const std::vector<TermGroup> generated { { "英语", { "solid-state battery", "cathode material" } },
        { "中文", { "固态电池", "快充" } } };
    // 固态电池 is already in the field, so the Chinese section gains just 快充. English has no section
    // yet and gets one after the existing text, although it comes first in the generated groups.
    EXPECT_EQ(mergeGeneratedTerms(field, generated),
        "【中文】\n固态电池\n正极材料\n快充\n【英语】\nsolid-state battery\ncathode material");
    // The count is of what was generated, 2 + 2 = 4, including the term that the merge left out as
    // a repeat.
    EXPECT_EQ(generatedTermsText(generated), "已为英语、中文生成 4 个术语，请检查、删改后点「应用」。");
    EXPECT_EQ(generationFailedText(core::Error(std::string(scenetext::NoModel))),
        "生成失败：当前没有可用的大模型服务。可以直接在下面手动填写术语。");
}

TEST(MeetingSceneChoices, QuotaAndMessageTexts)
{
    // The room left is the limit less the count, 6 - 4 = 2. A count above the limit, 7 of 6 below,
    // refuses just as a full list does.
    auto four = sceneQuota(4, 6);
    EXPECT_TRUE(four.canCreate);
    EXPECT_EQ(four.text, "已有 4 个场景，还能再建 2 个。");
    auto six = sceneQuota(6, 6);
    EXPECT_FALSE(six.canCreate);
    EXPECT_EQ(six.text, "已有 6 个场景（最多 6 个），删掉一个才能再建。");
    EXPECT_FALSE(sceneQuota(7, 6).canCreate);

    EXPECT_EQ(scenetext::termsCaption(),
        "本场景术语（按语言分段，每种语言最多 40 个；尽量写讲者口头会说的短词，每个不超过 30 个字或 10 个单词）");
    EXPECT_EQ(scenetext::switchedStatus("医学（内置）"), "状态：会议场景已切换为「医学（内置）」，识别和翻译已同步生效");
    EXPECT_EQ(scenetext::deletedStatus("电池论坛"), "状态：已删除会议场景「电池论坛」");
    EXPECT_EQ(scenetext::confirmDelete("电池论坛"), "确定删除「电池论坛」");
    EXPECT_EQ(scenetext::createFailed(billing::APIError { 409, "scene_name_taken" }.error()),
        "创建失败：已经有同名的场景了（也不能叫「通用」），请换一个名字");
    // The languages stand in brackets with spaces between them, and an empty error is written as
    // <nil>.
    EXPECT_EQ(generateTermsLogLine("qwen-plus", { "英语", "泰语" }, 2, core::Error()),
        "meeting_scene_generate_terms model=\"qwen-plus\" langs=[英语 泰语] groups=2 err=<nil>");
}
