// A live interpretation run of the real program against the fake services
// started by the test: the recording of the built-in speech is recognised by
// the fake realtime service, translated by the fake chat service and shown in
// the speaker window and the 英语 and 泰语 windows; then the run stops and
// the program ends cleanly. Without a DashScope key nothing reaches the fake.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "internal/core/Files.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;
using cmdtest::quotedIn;
using cmdtest::textsOf;

namespace {

bool shows(const std::vector<std::string>& texts, const std::string& what)
{
    return joined(texts).find(what) != std::string::npos;
}

// A subtitle window wraps its text where it must (Thai has no spaces to
// break at): the sentence is found across the lines, spaces aside.
bool showsWrapped(const std::vector<std::string>& texts, const std::string& what)
{
    auto squeeze = [](std::string s) {
        std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
        return s;
    };
    return squeeze(joined(texts)).find(squeeze(what)) != std::string::npos;
}

// The distinct colours of a PNG, counted up to `cap`.
size_t coloursIn(const fs::path& png, size_t cap = 64)
{
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.string().c_str(), &w, &h, &n, 4);
    if (!px)
        return 0;
    std::set<std::uint32_t> seen;
    for (int i = 0; i < w * h && seen.size() < cap; ++i)
        seen.insert(std::uint32_t(px[4 * i]) << 16 | std::uint32_t(px[4 * i + 1]) << 8 | px[4 * i + 2]);
    stbi_image_free(px);
    return seen.size();
}

class LiveE2E : public cmdtest::FakeServicesFixture {
protected:
    std::unique_ptr<cmdtest::ChildProgram> start(bool withKey)
    {
        return ProgramFixture::start({ .diagnostics = true, .dashScopeKey = withKey });
    }
};

TEST_F(LiveE2E, SpeechIsRecognisedAndTranslatedThenTheRunEndsCleanly)
{
    auto child = start(true);
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));
    const auto& script = fakes::builtinSpeechScript();
    for (const char* part : { "原文", "英语", "泰语" })
        ASSERT_FALSE(windowTitled(*child, part).empty());

    // The commits add up to the speech, every final once, and each is
    // translated into both targets by the fake chat service. How recognition
    // cuts them is the pace's: an interim held long is committed ahead of
    // its final, which then commits the rest.
    std::string speech;
    for (const auto& sentence : script)
        speech += sentence.text;
    auto commits = [&] {
        std::vector<std::string> out;
        for (const auto& line : diagLines())
            if (line.find(" asr_commit ") != std::string::npos)
                out.push_back(line);
        return out;
    };
    auto done = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
        const auto lines = commits();
        return !lines.empty() && quotedIn(lines.back(), "canonical_after") == speech
            && linesWith("translation_result_done") >= lines.size();
    }, std::chrono::seconds(90));
    ASSERT_TRUE(done) << joined(diagLines()) << child->log();
    // A sentence committed whole gets the script's translations.
    const std::string all = joined(diagLines());
    std::size_t whole = 0;
    for (const auto& line : commits()) {
        const std::string text = quotedIn(line, "snapshot");
        if (quotedIn(line, "canonical_after") != quotedIn(line, "canonical_before") + text)
            continue;
        for (const auto& sentence : script) {
            if (sentence.text != text)
                continue;
            ++whole;
            for (const char* target : { "English", "Thai" })
                EXPECT_NE(all.find(sentence.translations.at(target)), std::string::npos) << target << ": " << sentence.text;
        }
    }
    EXPECT_GE(whole, 1u) << all;

    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    const fs::path screen = fs::current_path() / "live_e2e_screen.png";
    ASSERT_TRUE(x->grabScreenPng(screen.string()));
    RecordProperty("screen_png", screen.string());

    ASSERT_TRUE(child->request({ { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", "停止翻译" } }));
    ASSERT_NO_FATAL_FAILURE(quit(*child));

    EXPECT_EQ(services().realtime().logs().snapshot().size(), 1u) << "one recognition connection";
    const auto committed = commits();
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(quotedIn(committed.back(), "canonical_after"), speech) << joined(diagLines()) << "nothing more after the stop";
    const auto lines = diagLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << lines.back();
    auto prefs = core::readFile(home.path / ".config/com.simultalk/preferences.json");
    ASSERT_TRUE(prefs);
    EXPECT_NE(prefs->find("main.window.width"), std::string::npos) << *prefs;
}

TEST_F(LiveE2E, TheSubtitleWindowsShowTheSentencesAndTheirTranslations)
{
    auto child = start(true);
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));
    const auto& script = fakes::builtinSpeechScript();
    const struct {
        std::string title;
        std::function<std::string(const fakes::ScriptSentence&)> expected;
    } windows[] = {
        { windowTitled(*child, "原文"), [](const fakes::ScriptSentence& s) { return s.text; } },
        { windowTitled(*child, "英语"), [](const fakes::ScriptSentence& s) { return s.translations.at("English"); } },
        { windowTitled(*child, "泰语"), [](const fakes::ScriptSentence& s) { return s.translations.at("Thai"); } },
    };
    for (const auto& w : windows) {
        ASSERT_FALSE(w.title.empty());
        auto r = child->requestUntil({ { "cmd", "texts" }, { "window", w.title } },
            [&](const Json& j) { return showsWrapped(textsOf(j), w.expected(script.back())); }, std::chrono::seconds(90));
        const fs::path png = fs::current_path() / ("live_e2e_" + std::to_string(&w - windows) + ".png");
        ASSERT_TRUE(child->request({ { "cmd", "png" }, { "window", w.title }, { "path", png.string() } }));
        ASSERT_TRUE(r) << w.title << " never showed it; every window:\n" << everyWindowsTexts(*child);
        EXPECT_GT(coloursIn(png), 2u) << w.title << ": the text is painted, not only the background";
    }
    quit(*child);
}

TEST_F(LiveE2E, WithoutAKeyRecognitionIsNotConfiguredAndNothingReachesTheFake)
{
    auto child = start(false);
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_TRUE(child->request({ { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", "开始翻译" } }));
    auto r = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [](const Json& j) { return shows(textsOf(j), "状态：ASR 未配置，请检查配置文件 - "); });
    ASSERT_TRUE(r) << joined(textsOf(*child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } })));
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    EXPECT_TRUE(services().realtime().logs().snapshot().empty());
    EXPECT_EQ(linesWith("asr_started"), 0u);
}

} // namespace
