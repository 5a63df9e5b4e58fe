// The meeting's subject reaching both roads: the account's scene selected in
// the preferences steers a live run once the operator has logged in. Its
// terms and description go to the recognition service with the session, and
// its term pairs into the glossary of the sentence they occur in.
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

namespace {

class MeetingE2E : public cmdtest::FakeServicesFixture {
protected:
    // How many lines hold all of `parts`.
    std::size_t linesHolding(std::initializer_list<std::string> parts) const
    {
        const auto lines = diagLines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return l.find(p) != std::string::npos; });
        }));
    }
};

TEST_F(MeetingE2E, TheSelectedAccountScenesTermsReachRecognitionAndTheFirstSentencesTranslation)
{
    // The first sentence of the recorded speech is "大家好，欢迎参加本次会议。":
    // the scene pairs one of its terms, the account pins another.
    const std::string description = "联合国教科文组织年度全体大会";
    const Json scene = web().addScene(webDemoUser(), "年度大会", description,
        Json::array({ Json { { "lang", "中文" }, { "terms", { "本次会议" } } },
            Json { { "lang", "英语" }, { "terms", { "this General Conference" } } } }));
    const std::int64_t sceneID = scene["id"].get<std::int64_t>();
    web().addTerm(webDemoUser(), sceneID, "中文", "英语", "欢迎", "we warmly welcome");
    const std::string key = "scene:" + std::to_string(sceneID);
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    fs::create_directories(prefs.parent_path());
    std::ofstream(prefs) << Json { { "ui.meeting_domain", key } }.dump();

    auto child = start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    // The scene list applies the scene, then its context brings the pinned
    // pair: each is one application of the selection.
    const std::string applied = "meeting_domain_recognition key=\"" + key + "\"";
    auto ready = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesHolding({ applied, "scene=true" }) >= 2; });
    ASSERT_TRUE(ready) << joined(diagLines()) << child->log();

    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));

    const auto& first = fakes::builtinSpeechScript().front();
    auto englishOfFirst = [&](const fakes::ChatCall& c) {
        return fakes::ChatCompletionsFake::echoOf(c) == "[English] " + first.text;
    };
    auto asked = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
        const auto calls = services().chat().calls();
        return std::any_of(calls.begin(), calls.end(), englishOfFirst);
    }, std::chrono::seconds(90));
    ASSERT_TRUE(asked) << joined(diagLines()) << child->log();
    ASSERT_TRUE(tap(*child, "停止翻译"));
    ASSERT_NO_FATAL_FAILURE(quit(*child));

    const auto connections = services().realtime().logs().snapshot();
    ASSERT_FALSE(connections.empty());
    const auto& events = connections.front().events;
    auto update = std::find_if(events.begin(), events.end(), [](const Json& e) { return e.value("type", "") == "session.update"; });
    ASSERT_NE(update, events.end());
    const std::string session = update->dump(-1, ' ', false);
    EXPECT_NE(session.find("本场会议的专有名词：本次会议。"), std::string::npos) << session;
    EXPECT_NE(session.find("会议场景：" + description + "。"), std::string::npos) << session;

    const auto calls = services().chat().calls();
    auto call = std::find_if(calls.begin(), calls.end(), englishOfFirst);
    ASSERT_NE(call, calls.end());
    const std::string prompt = call->system + "\n" + call->user;
    auto glossary = prompt.find("【本句术语】");
    ASSERT_NE(glossary, std::string::npos) << prompt;
    const std::string block = prompt.substr(glossary);
    for (const char* line : { "用户指定的译法", "- 欢迎 \u2192 we warmly welcome", "本场景术语对照（参考）",
             "- 本次会议 \u2192 this General Conference" })
        EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;
}

} // namespace
