// The meeting scene window, logged in: terms are generated only for the
// language the account's scene still lacks, merged into what the terms field
// holds, and "应用" saves the scene at the service and makes it the meeting's.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;
using cmdtest::textsOf;

namespace {

constexpr const char* kScene = "会议场景";
constexpr const char* kSceneName = "电池论坛";
// Doubles as the selector for the terms field: the reveal requests look it up by this text, so it
// has to match the program's placeholder, line breaks included.
constexpr const char* kTermsPlaceholder = "每种语言一段，用【语言名】开头，每行一个术语，例：\n【中文】\n固态电池\n正极材料\n【英语】\n"
                                          "solid-state battery\ncathode material";

class MeetingSceneE2E : public cmdtest::FakeServicesFixture {
protected:
    fs::path prefsPath() const { return home.path / ".config/com.simultalk/preferences.json"; }
    // Asks once, without retrying. No reply and a reply lacking "ok" both count as false, so a
    // false result alone doesn't tell a refusal from silence.
    bool ok(cmdtest::ChildProgram& child, const Json& req)
    {
        auto r = child.request(req);
        return r && r->value("ok", false);
    }
    // The scene window's texts once `part` is in view and among them.
    std::string sceneTextsWith(cmdtest::ChildProgram& child, const Json& reveal, const std::string& part)
    {
        std::string all;
        // Each poll makes two requests: the reveal must succeed before the texts are read, since
        // the part looked for may be scrolled out of view. `all` is overwritten on every pass, so
        // after a timeout the caller gets the last texts seen, not an empty string, and has to
        // search them itself.
        child.requestUntil(reveal, [&](const Json& j) {
            if (!j.value("ok", false))
                return false;
            auto texts = child.request({ { "cmd", "texts" }, { "window", kScene } });
            all = texts ? joined(textsOf(*texts)) : "";
            return all.find(part) != std::string::npos;
        });
        return all;
    }
    std::vector<fakes::ChatCall> generationCalls()
    {
        auto calls = services().chat().calls();
        // The fake chat service also answers ordinary translation requests; the prompt's opening
        // words tell the two kinds apart, here and in the reply function of the test.
        std::erase_if(calls, [](const fakes::ChatCall& c) { return !c.user.starts_with("会议场景："); });
        return calls;
    }
};

TEST_F(MeetingSceneE2E, GeneratingAsksOnlyForTheMissingLanguageAndApplyingSavesAndSwitchesToTheScene)
{
    // The scene has terms for 中文 alone, while the preferences below select 中文 and 英语. That leaves
    // 英语 as the one language to generate.
    const Json scene = web().addScene(webDemoUser(), kSceneName, "新能源汽车电池技术论坛，讲者是电池材料专家",
        Json::array({ Json { { "lang", "中文" }, { "terms", { "磷酸铁锂", "电解液" } } } }));
    const std::int64_t sceneID = scene["id"].get<std::int64_t>();
    fs::create_directories(prefsPath().parent_path());
    // The temporary stream closes at the end of this statement, so the preferences are complete on
    // disk before the program starts and reads them.
    std::ofstream(prefsPath()) << Json { { "ui.source_lang", "中文" }, { "ui.target_langs", "英语" } }.dump();
    // The model names a language the request did not ask for: it is left out.
    services().chat().setReplyFunction([](const fakes::ChatCall& c) {
        fakes::ChatReply r;
        if (c.user.starts_with("会议场景："))
            r.answer = R"({"英语":["lithium iron phosphate","electrolyte"],"日语":["電解液"]})";
        else
            r.content = fakes::scriptedTranslation;
        return r;
    });

    // The account's model service, handed out at login.
    web().setProviders(Json::array({ Json { { "kind", "translate" }, { "provider", "chat_completions" },
        { "api_key", std::string(fakes::FakeCredentials::openAIKey) }, { "endpoint", services().chat().endpoint() },
        { "model", "gpt-4o-mini" } } }));

    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    // The windows request only paces the polling; the condition looks at the diagnostic lines,
    // which is why the child is started with diagnostics on.
    auto configured = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("api_config_applied") > 0; });
    ASSERT_TRUE(configured) << joined(diagLines()) << child->log();

    // The account's scenes arrive after the login, and a window lists those
    // it finds at its opening: reopen until the scene is offered.
    bool chosen = false;
    // The scene button toggles the window. A failed choice taps it again and waits until the
    // window is gone, otherwise the next round's first tap could close it instead of opening a
    // fresh one. On success the window stays open for the steps below.
    for (int attempt = 0; attempt < 40 && !chosen; ++attempt) {
        ASSERT_TRUE(tap(*child, kScene));
        ASSERT_TRUE(waitShown(*child, kScene)) << child->log();
        chosen = ok(*child, { { "cmd", "choose" }, { "window", kScene }, { "option", kSceneName } });
        if (!chosen) {
            ASSERT_TRUE(tap(*child, kScene));
            ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [](const Json& j) {
                auto w = cmdtest::windowIn(j, kScene);
                return !w || !w->value("visible", false);
            }));
        }
    }
    ASSERT_TRUE(chosen) << everyWindowsTexts(*child) << child->log();

    const Json revealTerms { { "cmd", "reveal" }, { "window", kScene }, { "placeholder", kTermsPlaceholder } };
    // Waiting for a stored term first makes sure the chosen scene has filled the field before the
    // hint about the missing language is checked.
    const std::string before = sceneTextsWith(*child, revealTerms, "磷酸铁锂");
    const std::string hint = "已勾选、但还没有术语的语言：英语。点「根据场景生成术语」只会补这些语言。";
    EXPECT_TRUE(ok(*child, { { "cmd", "reveal" }, { "window", kScene }, { "caption", hint } })) << before;

    ASSERT_TRUE(ok(*child, { { "cmd", "reveal" }, { "window", kScene }, { "caption", "根据场景生成术语" } }));
    ASSERT_TRUE(ok(*child, { { "cmd", "tap" }, { "window", kScene }, { "caption", "根据场景生成术语" } }));
    const std::string done = "已为英语生成 2 个术语，请检查、删改后点「应用」。";
    // The reveal can't succeed until the completion message exists, so this call is also the wait
    // for the generation to finish.
    const std::string message = sceneTextsWith(*child, { { "cmd", "reveal" }, { "window", kScene }, { "caption", done } }, done);
    ASSERT_NE(message.find(done), std::string::npos) << everyWindowsTexts(*child) << joined(diagLines()) << child->log();

    // One group per language, the kept one first, the new one below it.
    const std::string merged = sceneTextsWith(*child, revealTerms, "electrolyte");
    const auto zh = merged.find("【中文】"), en = merged.find("【英语】");
    ASSERT_NE(zh, std::string::npos) << merged;
    ASSERT_NE(en, std::string::npos) << merged;
    EXPECT_LT(zh, merged.find("电解液"));
    // Positions prove the grouping: 【中文】 < 电解液 < 【英语】 < lithium iron phosphate means the old term
    // still sits under its own heading and the new one under the added heading.
    EXPECT_LT(merged.find("电解液"), en);
    EXPECT_LT(en, merged.find("lithium iron phosphate"));
    EXPECT_EQ(merged.find("電解液"), std::string::npos) << merged;
    EXPECT_FALSE(ok(*child, { { "cmd", "reveal" }, { "window", kScene }, { "caption", hint } })) << "every language has terms now";

    const auto calls = generationCalls();
    // Fatal, because the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stream, std::optional<bool>(false));
    // Matching the end of the prompt excludes 中文 too: a list such as 中文 followed by 英语 would put
    // other text between the colon and 英语.
    EXPECT_TRUE(calls[0].user.ends_with("会议用到的语言：英语")) << calls[0].user;
    EXPECT_NE(calls[0].user.find("新能源汽车电池技术论坛"), std::string::npos) << calls[0].user;

    ASSERT_TRUE(ok(*child, { { "cmd", "tap" }, { "window", kScene }, { "caption", "应用" } }));
    const std::string status = std::string("状态：会议场景已切换为「") + kSceneName + "」，识别和翻译已同步生效";
    auto switched = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [&](const Json& j) { return cmdtest::hasText(j, status); });
    ASSERT_TRUE(switched) << everyWindowsTexts(*child) << child->log();
    auto header = child->request({ { "cmd", "texts" }, { "window", kScene } });
    ASSERT_TRUE(header);
    EXPECT_TRUE(cmdtest::hasText(*header, std::string("当前生效：") + kSceneName)) << header->dump();

    const auto stored = web().scenes(webDemoUser());
    auto saved = std::find_if(stored.begin(), stored.end(), [&](const Json& s) { return s.value("id", std::int64_t { 0 }) == sceneID; });
    ASSERT_NE(saved, stored.end());
    // JSON arrays compare in order, so both the order of the groups and the order of the terms
    // within each must match, and a leftover 日语 group would fail the comparison.
    const Json wantGroups = Json::array({ Json { { "lang", "中文" }, { "terms", { "磷酸铁锂", "电解液" } } },
        Json { { "lang", "英语" }, { "terms", { "lithium iron phosphate", "electrolyte" } } } });
    EXPECT_EQ((*saved)["term_groups"], wantGroups) << saved->dump();

    // Quitting first lets the program finish with its preferences before they are read, and the
    // second count also covers a generation request sent between applying and exit.
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    EXPECT_EQ(generationCalls().size(), 1u);
    std::ifstream in(prefsPath());
    // With exceptions off, a missing or malformed file yields a discarded value, which the
    // is_object check reports as a normal test failure.
    const Json prefs = Json::parse(in, nullptr, false);
    ASSERT_TRUE(prefs.is_object()) << prefsPath();
    // The preference stores the scene by id, not by name: id 7 would read "scene:7".
    EXPECT_EQ(prefs.value("ui.meeting_domain", ""), "scene:" + std::to_string(sceneID)) << prefs.dump();
}

} // namespace
