// The real program run as an operator runs it, on the faults found that way:
// a quit from the title bar with every settings window of the console open
// ends cleanly; a recogniser that refuses the key leaves its reason on the
// status line; a translation service that never answers shows on the status
// line while the speaker window goes on; English clauses committed one
// after the other keep the space between them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"
#include "tests/fakes/FakeServices.h"

using cmdtest::Json;
using cmdtest::joined;
using cmdtest::textsOf;

namespace {


bool shows(const Json& reply, const std::string& what)
{
    return joined(textsOf(reply)).find(what) != std::string::npos;
}

class QuitE2E : public cmdtest::OfflineFixture { };

TEST_F(QuitE2E, EverySettingsWindowOpenThenTheConsoleClosedFromItsTitleBar)
{
    auto child = startSignedIn();
    ASSERT_TRUE(child);
    const struct {
        const char* button;
        const char* title;
    } windows[] = {
        { "颜色设置", "颜色设置" },
        { "字幕设置", "字幕设置" },
        { "单窗口设置", "单窗口模式设置" },
        { "热词识别优化", "热词" },
        { "敏感词配置", "敏感词配置" },
        { "替换词配置", "替换词配置" },
        { "ASR识别配置", "ASR识别配置" },
    };
    for (const auto& w : windows) {
        ASSERT_TRUE(tap(*child, w.button)) << w.button;
        // A window the engines-off program refuses to open says so on the
        // status line instead; the others must show.
        if (std::string(w.button) == "ASR识别配置" || std::string(w.button) == "热词识别优化")
            continue;
        EXPECT_FALSE(windowTitled(*child, w.title).empty()) << w.button;
    }
    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    auto xid = x->findWindowByTitle(cmdtest::consoleTitle);
    ASSERT_TRUE(xid);
    x->sendDeleteWindow(*xid);
    // Exit status 0: a sanitizer report ends the child with another.
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(*child));
    EXPECT_EQ(child->log().find("ERROR: AddressSanitizer"), std::string::npos) << child->log();
}

// The program against the fake services with a key, the run started.
class RunE2E : public cmdtest::ProgramFixture {
protected:
    void SetUp() override { ProgramFixture::SetUp(); }
    void startWith(fakes::FakeServicesOptions options)
    {
        useFakeServices(std::move(options));
        startRun();
    }
    // The program on the fakes already set up, signed in, subtitles hidden,
    // translation started.
    void startRun()
    {
        child = ProgramFixture::start({ .diagnostics = true, .dashScopeKey = true });
        ASSERT_TRUE(child);
        waitSignedIn(*child);
        ASSERT_NO_FATAL_FAILURE(startTranslating(*child));
    }
    Json consoleTexts()
    {
        auto r = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
        return r ? *r : Json();
    }
    std::unique_ptr<cmdtest::ChildProgram> child;
};

TEST_F(RunE2E, ARefusedKeyLeavesItsReasonOnTheStatusLine)
{
    if (IsSkipped())
        return;
    fakes::RealtimeScenario refused;
    refused.refuseStatus = 401;
    refused.refuseBody = R"({"code":"InvalidApiKey","message":"Invalid API-key provided."})";
    ASSERT_NO_FATAL_FAILURE(startWith({ .realtime = { refused } }));
    const std::string reason = "鉴权失败（区域：";
    const std::string advice = "——该区域的 API Key 无效或未开通所用模型，已停止重连。请在设置中改用可用区域，或更新该区域的 API Key。";
    auto r = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [&](const Json& j) { return shows(j, reason) && shows(j, advice); }, std::chrono::seconds(90));
    ASSERT_TRUE(r) << joined(textsOf(consoleTexts())) << child->log();
    // What the run's end posts after it does not replace it.
    for (int i = 0; i < 30; ++i) {
        auto again = consoleTexts();
        ASSERT_TRUE(shows(again, advice)) << "replaced after " << i << " frames:\n" << joined(textsOf(again));
    }
    EXPECT_EQ(services().realtime().logs().snapshot().size(), 1u) << "no reconnect after the refusal";
    quit(*child);
}

TEST_F(RunE2E, ATranslationServiceThatNeverAnswersShowsOnTheStatusLine)
{
    if (IsSkipped())
        return;
    useFakeServices();
    fakes::ChatReply silent;
    silent.hold = true;
    services().chat().setDefaultReply(silent);
    ASSERT_NO_FATAL_FAILURE(startRun());

    auto r = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const Json& j) {
        return shows(j, "目标语言状态：") && shows(j, " 异常 ");
    }, std::chrono::seconds(90));
    ASSERT_TRUE(r) << joined(textsOf(consoleTexts())) << everyWindowsTexts(*child);
    // The speaker window goes on with the speech.
    const std::string speaker = windowTitled(*child, "原文");
    ASSERT_FALSE(speaker.empty());
    const auto& script = fakes::builtinSpeechScript();
    auto spoken = child->requestUntil({ { "cmd", "texts" }, { "window", speaker } },
        [&](const Json& j) { return shows(j, script.back().text); }, std::chrono::seconds(90));
    EXPECT_TRUE(spoken) << everyWindowsTexts(*child);
    services().chat().releaseStalls();
    quit(*child);
}

TEST_F(RunE2E, EnglishClausesKeepTheSpaceBetweenThem)
{
    if (IsSkipped())
        return;
    // Two clauses of one English sentence, the first committed before the
    // second is heard, within the first voiced stretch of the recording.
    fakes::RealtimeScenario english;
    auto at = [](double seconds) { return static_cast<std::size_t>(seconds * 16000) * 2; };
    english.steps = {
        { at(0.7), fakes::realtimeInterim("Hello everyone,", "", "en") },
        { at(1.0), fakes::realtimeFinal("Hello everyone,", "en") },
        { at(1.3), fakes::realtimeInterim("and welcome", "", "en") },
        { at(1.8), fakes::realtimeFinal("and welcome to the meeting.", "en") },
    };
    ASSERT_NO_FATAL_FAILURE(startWith({ .realtime = { english } }));
    const std::string speaker = windowTitled(*child, "原文");
    ASSERT_FALSE(speaker.empty());
    // The window wraps at spaces: its lines read as one text with a space
    // where a line ends.
    auto flowing = [](const Json& j) {
        std::string all;
        for (const auto& t : textsOf(j))
            all += (all.empty() ? "" : " ") + t;
        return all;
    };
    auto r = child->requestUntil({ { "cmd", "texts" }, { "window", speaker } },
        [&](const Json& j) { return flowing(j).find("the meeting.") != std::string::npos; }, std::chrono::seconds(90));
    ASSERT_TRUE(r) << everyWindowsTexts(*child) << joined(diagLines());
    EXPECT_NE(flowing(*r).find("everyone, and"), std::string::npos) << joined(textsOf(*r));
    EXPECT_EQ(flowing(*r).find("everyone,and"), std::string::npos) << joined(textsOf(*r));
    quit(*child);
}

} // namespace
