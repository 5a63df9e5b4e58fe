// A live interpretation run of the real program against the fake services
// started by the test: the recording of the built-in speech is recognised by
// the fake realtime service, translated by the fake chat service and shown in
// the speaker window and the 英语 and 泰语 windows; then the run stops and
// the program ends cleanly. Without a DashScope key nothing reaches the fake.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "internal/core/Files.h"
#include "tests/cmd/ChildProgram.h"
#include "tests/cmd/Replies.h"
#include "tests/cmd/XWindows.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;

namespace {

constexpr const char* kConsole = "沐澜声 - 主控制台";

std::vector<std::string> textsOf(const Json& reply)
{
    std::vector<std::string> out;
    if (reply.value("ok", false) && reply.contains("texts"))
        for (const auto& t : reply["texts"])
            out.push_back(t.get<std::string>());
    return out;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const auto& t : texts)
        all += t + "\n";
    return all;
}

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

std::vector<std::string> titlesOf(const Json& reply)
{
    std::vector<std::string> out;
    if (reply.value("ok", false))
        for (const auto& w : reply["windows"])
            if (w.value("visible", false))
                out.push_back(w.value("title", ""));
    return out;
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

class LiveE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto wm = cmdtest::windowManagerDisplay();
        if (!wm)
            GTEST_SKIP() << wm.error().message();
        display = *wm;
        fs::create_directories(home.path / ".simulTalk");
        std::ofstream(home.path / "overrides.json") << services.overridesJSON();
        std::ofstream(home.path / "sample.wav", std::ios::binary) << fakes::sampleSpeechWAV();
        // The program writes its diagnostics log beside itself: a link of
        // its own keeps this run's log apart from other tests'.
        programDir = fs::current_path() / ("live_e2e_program_" + std::to_string(::getpid()));
        fs::remove_all(programDir);
        fs::create_directories(programDir);
        std::error_code ec;
        fs::create_hard_link(SIMULTALK_PROGRAM, programDir / "simultalk", ec);
        if (ec)
            fs::copy_file(SIMULTALK_PROGRAM, programDir / "simultalk", ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove(programDir / "simultalk", ec);
    }

    std::unique_ptr<cmdtest::ChildProgram> start(bool withKey)
    {
        cmdtest::ChildOptions o { .program = programDir / "simultalk", .home = home.path, .display = display };
        o.env = { { "SIMULTALK_DIAG", "1" }, { "SIMULTALK_SERVICE_OVERRIDES", (home.path / "overrides.json").string() },
            { "SIMULTALK_TEST_AUDIO", (home.path / "sample.wav").string() },
            { "DASHSCOPE_API_KEY", withKey ? std::string(fakes::FakeCredentials::dashScopeKey) : std::string() },
            { "QWEN_ASR_API_KEY", "" }, { "OPENAI_API_KEY", "" }, { "DEEPL_API_KEY", "" }, { "AZURE_SPEECH_KEY", "" },
            { "AZURE_SPEECH_REGION", "" }, { "AZURE_SPEECH_ENDPOINT", "" } };
        auto child = cmdtest::ChildProgram::start(o);
        EXPECT_TRUE(child) << (child ? "" : child.error().message());
        return child ? std::move(*child) : nullptr;
    }

    void waitSignedIn(cmdtest::ChildProgram& child)
    {
        auto texts = child.requestUntil({ { "cmd", "texts" }, { "window", kConsole } },
            [](const Json& j) { return shows(textsOf(j), "开始翻译") && !shows(textsOf(j), "正在登录…"); });
        ASSERT_TRUE(texts) << (texts ? "" : texts.error().message()) << "\n" << child.log();
    }

    // The title of the visible window whose title holds `part`, once shown.
    std::string windowTitled(cmdtest::ChildProgram& child, const std::string& part)
    {
        std::string found;
        auto r = child.requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
            for (const auto& t : titlesOf(j))
                if (t.find(part) != std::string::npos && t != kConsole)
                    found = t;
            return !found.empty();
        });
        EXPECT_TRUE(r) << "no window \"" << part << "\"; shown: " << (r ? joined(titlesOf(*r)) : "") << "\n"
                       << child.log();
        return found;
    }

    std::string everyWindowsTexts(cmdtest::ChildProgram& child)
    {
        std::string out;
        auto list = child.request({ { "cmd", "windows" } });
        for (const auto& t : list ? titlesOf(*list) : std::vector<std::string> {})
            out += "[" + t + "]\n" + joined(textsOf(*child.request({ { "cmd", "texts" }, { "window", t } })));
        return out;
    }

    std::vector<std::string> diagLines() const
    {
        std::vector<std::string> lines;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(programDir / "logs", ec)) {
            std::ifstream in(e.path());
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
        }
        return lines;
    }

    size_t linesWith(const std::string& event) const
    {
        const auto lines = diagLines();
        return std::count_if(lines.begin(), lines.end(),
            [&](const std::string& l) { return l.find(" " + event + " ") != std::string::npos; });
    }

    fakes::FakeServices services;
    cmdtest::TempHome home;
    fs::path programDir;
    std::string display;
};

// Starts the run: projection on, then "开始翻译".
void startRun(cmdtest::ChildProgram& child)
{
    ASSERT_TRUE(child.request({ { "cmd", "tap" }, { "window", kConsole }, { "caption", "字幕投屏：隐藏" } }));
    ASSERT_TRUE(child.requestUntil({ { "cmd", "tap" }, { "window", kConsole }, { "caption", "开始翻译" } },
        [](const Json& j) { return j.value("ok", false); }));
}

TEST_F(LiveE2E, SpeechIsRecognisedAndTranslatedThenTheRunEndsCleanly)
{
    auto child = start(true);
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    startRun(*child);
    const auto& script = fakes::builtinSpeechScript();
    for (const char* part : { "原文", "英语", "泰语" })
        ASSERT_FALSE(windowTitled(*child, part).empty());

    // Every final the fake sends is committed once, unless the bystander
    // check drops it (it judges the loudness around the final's arrival,
    // which real-time playback may place in the silence after it); each
    // commit is translated into both targets by the fake chat service.
    auto droppedFinals = [&] {
        const auto lines = diagLines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find(" asr_loudness ") != std::string::npos && l.find("final=true drop=true") != std::string::npos;
        }));
    };
    auto done = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
        const size_t commits = linesWith("asr_commit");
        return commits + droppedFinals() == script.size() && linesWith("translation_result_done") >= commits;
    }, std::chrono::seconds(90));
    ASSERT_TRUE(done) << joined(diagLines()) << child->log();
    EXPECT_GE(linesWith("asr_commit"), 1u);
    const std::string all = joined(diagLines());
    for (const auto& sentence : script) {
        if (all.find("asr_commit snapshot=\"" + sentence.text + "\"") == std::string::npos)
            continue;
        for (const char* target : { "English", "Thai" })
            EXPECT_NE(all.find(sentence.translations.at(target)), std::string::npos) << target << ": " << sentence.text;
    }

    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    const fs::path screen = fs::current_path() / "live_e2e_screen.png";
    ASSERT_TRUE(x->grabScreenPng(screen.string()));
    RecordProperty("screen_png", screen.string());

    ASSERT_TRUE(child->request({ { "cmd", "tap" }, { "window", kConsole }, { "caption", "停止翻译" } }));
    ASSERT_TRUE(child->request({ { "cmd", "quit" } }));
    auto status = child->waitExit();
    ASSERT_TRUE(status) << "still running after the hang guard\n" << child->log();
    EXPECT_EQ(*status, 0) << child->log();
    EXPECT_EQ(child->log().find("did not end"), std::string::npos) << child->log();

    EXPECT_EQ(services.realtime().logs().snapshot().size(), 1u) << "one recognition connection";
    EXPECT_EQ(linesWith("asr_commit") + droppedFinals(), script.size()) << joined(diagLines());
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
    startRun(*child);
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
    ASSERT_TRUE(child->request({ { "cmd", "quit" } }));
    EXPECT_EQ(child->waitExit(), 0);
}

TEST_F(LiveE2E, WithoutAKeyRecognitionIsNotConfiguredAndNothingReachesTheFake)
{
    auto child = start(false);
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_TRUE(child->request({ { "cmd", "tap" }, { "window", kConsole }, { "caption", "开始翻译" } }));
    auto r = child->requestUntil({ { "cmd", "texts" }, { "window", kConsole } },
        [](const Json& j) { return shows(textsOf(j), "状态：ASR 未配置，请检查配置文件 - "); });
    ASSERT_TRUE(r) << joined(textsOf(*child->request({ { "cmd", "texts" }, { "window", kConsole } })));
    ASSERT_TRUE(child->request({ { "cmd", "quit" } }));
    auto status = child->waitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << child->log();
    EXPECT_TRUE(services.realtime().logs().snapshot().empty());
    EXPECT_EQ(linesWith("asr_started"), 0u);
}

} // namespace
