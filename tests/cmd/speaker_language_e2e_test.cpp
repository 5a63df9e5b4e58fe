// The speaker language picked again in the middle of a run, as an operator
// does when the next speaker talks another language: with the speech on
// screen, the "中文" drop-down of the console offers the languages, 日语 is
// picked, the program asks whether to clear what is shown, and once that is
// confirmed the run goes on in 日语 and the program ends cleanly.
#include <string>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"

using cmdtest::Json;
using cmdtest::joined;
using cmdtest::textsOf;

namespace {

// The question's title (its text wraps over lines).
constexpr const char* kSpeakerQuestion = "切换演讲者语言";

std::string withoutBreaks(std::string s)
{
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
}

class SpeakerLanguageE2E : public cmdtest::FakeServicesFixture { };

TEST_F(SpeakerLanguageE2E, PickingAnotherSpeakerLanguageWithTheSpeechOnScreenAsksThenSwitches)
{
    auto child = start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));
    const std::string speaker = windowTitled(*child, "原文");
    ASSERT_FALSE(speaker.empty());
    const std::string first = withoutBreaks(fakes::builtinSpeechScript().front().text);
    auto shown = child->requestUntil({ { "cmd", "texts" }, { "window", speaker } },
        [&](const Json& j) { return withoutBreaks(joined(textsOf(j))).find(first) != std::string::npos; },
        std::chrono::seconds(90));
    ASSERT_TRUE(shown) << everyWindowsTexts(*child);

    // The drop-down under "演讲者语言" shows the speaker language.
    ASSERT_TRUE(tap(*child, "中文")) << everyWindowsTexts(*child);
    ASSERT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [](const Json& j) { return cmdtest::hasText(j, "日语"); }))
        << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "日语")) << everyWindowsTexts(*child);
    auto asked = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [](const Json& j) { return cmdtest::hasText(j, kSpeakerQuestion) && cmdtest::hasText(j, "确定"); });
    ASSERT_TRUE(asked) << everyWindowsTexts(*child) << child->log();

    ASSERT_TRUE(tap(*child, "确定")) << everyWindowsTexts(*child);
    auto switched = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const Json& j) {
        return cmdtest::hasText(j, "日语") && !cmdtest::hasText(j, kSpeakerQuestion);
    });
    ASSERT_TRUE(switched) << everyWindowsTexts(*child) << child->log();
    EXPECT_EQ(linesWith("source_language_changed", "next=\"日语\""), 1U) << joined(diagLines());
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    expectNoReports(child->log());
}

} // namespace
