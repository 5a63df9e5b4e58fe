/*
 * Checks the pure functions behind meeting selections: parsing keys, turning scenes and templates
 * into domains, resolving a key against a list, naming scenes and wording errors. They take their
 * input as arguments and need neither service nor preferences, so each case is a plain table or
 * call.
 */
#include <gtest/gtest.h>

#include "internal/meetingdomain/Builtin.h"
#include "internal/ui/meeting/SceneKeys.h"

namespace {

using namespace ui;

// Term groups are left empty; a test that needs them sets them on the result.
billing::MeetingScene scene(std::int64_t id, std::string name, std::string description = {}, std::string templ = {})
{
    billing::MeetingScene s;
    s.ID = id;
    s.Name = std::move(name);
    s.Description = std::move(description);
    s.Template = std::move(templ);
    return s;
}

TEST(MeetingSceneKeys, ParseAndKnown)
{
    // Spaces around the whole key are trimmed, but none are allowed after the colon. One plus sign
    // is accepted, the id must be above zero, and a number too large for 64 bits yields no id
    // instead of a wrapped one.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases {
        { " scene:12 ", 12 }, { "scene:+7", 7 }, { "scene:0", std::nullopt }, { "scene:-3", std::nullopt },
        { "scene: 5", std::nullopt }, { "Scene:5", std::nullopt }, { "scene:abc", std::nullopt }, { "scene:", std::nullopt },
        { "scene:+", std::nullopt }, { "scene:+-3", std::nullopt }, { "scene:99999999999999999999", std::nullopt },
    };
    for (const auto& [key, id] : cases)
        EXPECT_EQ(parseMeetingSceneKey(key), id) << key;
    EXPECT_TRUE(isKnownMeetingSelection(""));
    // Known means well formed: no list is consulted, so a scene key passes whether or not the
    // scene exists.
    EXPECT_TRUE(isKnownMeetingSelection("scene:4"));
    EXPECT_TRUE(isKnownMeetingSelection(" custom "));
    EXPECT_TRUE(isKnownMeetingSelection("finance"));
    EXPECT_FALSE(isKnownMeetingSelection("foo"));
    EXPECT_FALSE(isKnownMeetingSelection(" Medical"));
}

TEST(MeetingSceneKeys, SceneDomainsAndTemplates)
{
    const auto plain = meetingSceneDomain(scene(5, "药企发布会"));
    EXPECT_EQ(plain.Key, "scene:5");
    EXPECT_EQ(plain.Label, "药企发布会");
    EXPECT_EQ(plain.RecognitionContext, "药企发布会");
    EXPECT_TRUE(plain.TranslationHint.starts_with("【当前会议场景（用户自定义）】药企发布会\n"));
    EXPECT_TRUE(plain.RecognitionTerms.empty());

    const std::string medicalHint = meetingdomain::ByKey("medical").first.TranslationHint;
    auto withGroups = scene(6, "药企发布会", "", "medical");
    withGroups.TermGroups = { { "英语", { "stent" } } };
    const auto medical = meetingSceneDomain(withGroups);
    // The template's hint comes first, then a blank line, then the scene's own, which is the same
    // as without a template.
    EXPECT_EQ(medical.TranslationHint, medicalHint + "\n\n" + plain.TranslationHint);
    EXPECT_EQ(medical.RecognitionTerms.size(), 28u);
    // The template's words go to RecognitionTerms, while the scene's groups stay apart in
    // TermGroups.
    EXPECT_EQ(medical.TermGroups, (std::vector<meetingdomain::TermGroup> { { "英语", { "stent" } } }));

    // "general", a blank and an unknown name all behave like no template at all.
    for (std::string templ : { "general", " ", "nonsense" }) {
        const auto d = meetingSceneDomain(scene(5, "药企发布会", "", templ));
        EXPECT_EQ(d.TranslationHint, plain.TranslationHint) << templ;
        EXPECT_TRUE(d.RecognitionTerms.empty()) << templ;
    }
    // The description wins over the name, collapsed.
    EXPECT_EQ(meetingSceneDomain(scene(7, "名", "  心脏   外科 ")).RecognitionContext, "心脏 外科");
}

TEST(MeetingSceneKeys, ResolveSelection)
{
    const std::vector<billing::MeetingScene> scenes { scene(42, "年会") };
    EXPECT_EQ(resolveMeetingSelection("scene:42", scenes, "", {}).Key, "scene:42");
    EXPECT_EQ(resolveMeetingSelection("scene:43", scenes, "", {}).Key, "general");
    EXPECT_EQ(resolveMeetingSelection(" medical", scenes, "", {}).Key, "medical");
    // Only "custom" uses the last two arguments; inner runs of spaces in the description shrink to
    // one.
    const auto custom = resolveMeetingSelection("custom", scenes, " 本地  场景", { { "", { "a" } } });
    EXPECT_EQ(custom.Key, "custom");
    EXPECT_EQ(custom.RecognitionContext, "本地 场景");
    EXPECT_EQ(resolveMeetingSelection("whatever", scenes, "", {}).Key, "general");
}

TEST(MeetingSceneKeys, UniqueAndMigratedNames)
{
    // The first free number from 2 upwards is taken, here 3. A free base name stays as it is, even
    // when "发布会 2" exists.
    EXPECT_EQ(uniqueSceneName("发布会", { scene(1, "发布会"), scene(2, "发布会 2") }), "发布会 3");
    EXPECT_EQ(uniqueSceneName("发布会", { scene(2, "发布会 2") }), "发布会");
    EXPECT_EQ(migratedSceneName("  心脏外科年会 ", {}, {}), "心脏外科年会");
    // Twenty characters still fit and the twenty-first brings the default name. The count is by
    // character, since these twenty already take 60 bytes in UTF-8.
    EXPECT_EQ(migratedSceneName("一二三四五六七八九十一二三四五六七八九十", {}, {}), "一二三四五六七八九十一二三四五六七八九十");
    EXPECT_EQ(migratedSceneName("一二三四五六七八九十一二三四五六七八九十一", {}, {}), "我的会议场景");
    // The default name also passes through the check for duplicates, hence the 2.
    EXPECT_EQ(migratedSceneName("", { { "", { "a" } } }, { scene(1, "我的会议场景") }), "我的会议场景 2");
}

TEST(MeetingSceneKeys, ErrorTexts)
{
    // The unsupported error is recognised through a wrapper too. An API error with an unlisted
    // code shows that code, while one without a code reads as a network failure.
    const std::vector<std::pair<core::Error, std::string>> cases {
        { billing::APIError { 400, "scene_limit_reached" }.error(), "最多只能建 6 个场景，请先删掉一个不用的场景" },
        { billing::APIError { 409, "scene_name_taken" }.error(), "已经有同名的场景了（也不能叫「通用」），请换一个名字" },
        { billing::errMeetingAIUnsupported, "服务器暂不支持场景同步" },
        { core::wrap("call", billing::errMeetingAIUnsupported), "服务器暂不支持场景同步" },
        { billing::APIError { 500, "boom" }.error(), "保存失败（boom）" },
        { billing::APIError { 500, "" }.error(), "网络异常，请稍后重试" },
        { core::Error("connection refused"), "网络异常，请稍后重试" },
        { errNotLoggedIn, "当前未登录，请先登录" },
    };
    for (const auto& [err, text] : cases)
        EXPECT_EQ(meetingSceneErrorText(err), text) << err.message();
}

} // namespace
