// The X display goes away while the program translates: its X server is
// killed while capture, recognition, live translation, the script's jobs and
// the correction uploads all run. The program says so on standard error and
// ends with the status of a fatal error, without a sanitizer report (no
// thread outlives what it uses), after stopping in the quit's order: the
// diagnostics log ends as a quit ends it, the pending corrections and the
// script state are kept as a quit keeps them, and the user's own files are
// untouched. Once with the recorded speech as test audio, once capturing
// from the audio system (the private PulseAudio of the test run).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/meetingai/Corrections.h"
#include "tests/cmd/PrivateXvfb.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/SavedScript.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;

namespace {

struct Capture {
    const char* name;
    bool testAudio; // else the audio system's capture
};

void PrintTo(const Capture& c, std::ostream* os) { *os << c.name; }

std::string bytesOf(const fs::path& p)
{
    auto text = core::readFile(p);
    return text ? *text : std::string();
}

class DisplayLostE2E : public cmdtest::FakeServicesFixture, public ::testing::WithParamInterface<Capture> {
protected:
    fs::path pendingPath() const { return home.path / ".simulTalk/pending_corrections.dat"; }
    std::vector<meetingai::CorrectionUpload> readPending() const
    {
        auto protector = platform::makeKeyFileProtector({ home.path / ".simulTalk/.protect_key" });
        return meetingai::PendingCorrections(pendingPath(), *protector).loadPendingCorrections();
    }
    void writePending(const std::vector<meetingai::CorrectionUpload>& list) const
    {
        auto protector = platform::makeKeyFileProtector({ home.path / ".simulTalk/.protect_key" });
        meetingai::PendingCorrections(pendingPath(), *protector).savePendingCorrections(list);
    }
    Json savedState() const
    {
        auto text = core::readFile(home.path / ".simulTalk" / "speech_script.json");
        return text ? Json::parse(*text, nullptr, false) : Json();
    }
    bool pretranslated() const
    {
        const Json s = savedState();
        return s.is_object() && s.contains("pretranslations") && s["pretranslations"].contains("日语");
    }
};

TEST_P(DisplayLostE2E, TheRunStopsInOrderAndKeepsWhatAQuitKeeps)
{
    if (!GetParam().testAudio && !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run scripts/test";
    cmdtest::PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    display = xvfb.display();

    // The user's own files: a script of the speech's first two sentences,
    // named by the saved script state, and a note beside it.
    const auto& speech = fakes::builtinSpeechScript();
    speechscript::Script script;
    script.Title = "年会致辞";
    script.Langs = { "中文", "英语" };
    for (const auto& [zh, en] : { std::pair { speech[0].text, std::string("Dear guests, welcome to our meeting.") },
             std::pair { speech[1].text, std::string("Our topic today is simultaneous interpretation.") } })
        script.Units.push_back(speechscript::Unit { .Row = static_cast<std::int64_t>(script.Units.size()) + 1,
            .Text = { { "中文", zh }, { "英语", en } } });
    const fs::path docx = home.path / "讲稿" / "年会致辞.docx";
    ASSERT_NO_FATAL_FAILURE(cmdtest::saveScriptForStart(home.path, script, docx, "英语\n日语"));
    const fs::path note = home.path / "讲稿" / "备注.txt";
    std::ofstream(note) << "开场前确认投屏。\n";
    const std::string docxBytes = bytesOf(docx), noteBytes = bytesOf(note);
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    // The account's model service translates the script ahead into 日语.
    web().setProviders(Json::array({ Json { { "kind", "translate" }, { "provider", "chat_completions" },
        { "api_key", std::string(fakes::FakeCredentials::openAIKey) }, { "endpoint", services().chat().endpoint() },
        { "model", "gpt-4o-mini" } } }));
    // Corrections the service refuses stay queued, waiting in their file.
    const std::vector<meetingai::CorrectionUpload> queued {
        meetingai::terminologyCorrection("General", "zh", "en", "心肌", "myocardium"),
        meetingai::asrCorrections({ "医学", "qwen", "qwen3-asr" }, "中文", { { "心机", "心肌" } }).front(),
    };
    writePending(queued);
    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        web().setFault(port, "/api/v1/corrections", fakes::WebFault { .status = 503, .code = "unavailable" });

    auto child = start({ .diagnostics = true, .dashScopeKey = true, .testAudio = GetParam().testAudio });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    // Capturing from the audio system, the login starts capture; a start of
    // translation while that start is under way is refused ("音频采集正在切换，
    // 请稍后重试"), as an operator would see.
    if (!GetParam().testAudio) {
        auto capturing = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("capture_started") >= 1; });
        ASSERT_TRUE(capturing) << joined(diagLines()) << child->log();
    }
    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));
    // Everything runs: capture and recognition, the script translated ahead
    // and, with the recorded speech, followed as it is spoken, and the
    // correction uploads refused once.
    auto busy = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
        return linesWith("capture_started") >= 1 && linesWith("asr_started") >= 1 && pretranslated()
            && correctionPosts() >= 1 && (!GetParam().testAudio || linesWith("speech_script_push") >= 1);
    }, std::chrono::seconds(90));
    ASSERT_TRUE(busy) << joined(diagLines()) << child->log();

    ASSERT_TRUE(xvfb.kill());
    ASSERT_NO_FATAL_FAILURE(expectDisplayLostExit(*child));

    // Stopped in the quit's order: the diagnostics log ends as a quit ends it.
    const auto lines = diagLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(linesWith("app_display_lost", "display=\"" + display + "\""), 1u) << joined(lines);
    EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << joined(lines);

    // Kept as a quit keeps them.
    const auto kept = readPending();
    ASSERT_EQ(kept.size(), queued.size()) << "the refused corrections stay queued in their file";
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].ClientEventID, queued[i].ClientEventID);
    const Json state = savedState();
    ASSERT_TRUE(state.is_object()) << bytesOf(home.path / ".simulTalk" / "speech_script.json");
    EXPECT_EQ(state.value("path", ""), docx.string());
    EXPECT_EQ(state.value("enabled", false), true);
    ASSERT_TRUE(state.contains("pretranslations") && state["pretranslations"].contains("日语")) << state.dump(2);
    EXPECT_EQ(state["pretranslations"]["日语"].size(), script.Units.size()) << state.dump(2);
    const auto settings = Json::parse(bytesOf(prefs), nullptr, false);
    EXPECT_TRUE(settings.is_object()) << bytesOf(prefs);
    // The user's own files are untouched.
    EXPECT_EQ(bytesOf(docx), docxBytes);
    EXPECT_EQ(bytesOf(note), noteBytes);
}

INSTANTIATE_TEST_SUITE_P(Captures, DisplayLostE2E,
    ::testing::Values(Capture { "test_audio", true }, Capture { "audio_system", false }),
    [](const ::testing::TestParamInfo<Capture>& info) { return std::string(info.param.name); });

} // namespace
