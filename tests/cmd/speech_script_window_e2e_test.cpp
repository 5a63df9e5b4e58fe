// The script window during a live run: a script kept from the last session
// holds the sample speech's three sentences; "讲稿模式" opens the window on
// its units, and once translation starts the ▶ mark follows the speaker
// from unit to unit while the units already shown turn to ✔.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/SavedScript.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;

namespace {


class SpeechScriptWindowE2E : public cmdtest::FakeServicesFixture {
protected:
    // The script of the sample speech, 中文 with its English, restored at start.
    void restoreSampleScript()
    {
        speechscript::Script script;
        script.Langs = { "中文", "英语" };
        for (const auto& s : fakes::builtinSpeechScript()) {
            script.Units.push_back(speechscript::Unit { .Row = static_cast<std::int64_t>(script.Units.size()) + 1,
                .Text = { { "中文", s.text }, { "英语", s.translations.at("English") } } });
        }
        cmdtest::saveScriptForStart(home.path, script, home.path / "讲稿" / "会议致辞.docx", "英语");
    }
};

// Which unit a row's text belongs to (by its sentence) and its mark.
struct ScriptRow {
    int unit = -1;
    std::string mark;
};

std::vector<ScriptRow> scriptRowsOf(const Json& reply)
{
    const auto& script = fakes::builtinSpeechScript();
    std::vector<ScriptRow> rows;
    for (const auto& t : cmdtest::textsOf(reply)) {
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (!t.ends_with("  " + script[i].text))
                continue;
            const std::string mark = t.starts_with("▶ ") ? "▶" : t.starts_with("✔ ") ? "✔" : t.starts_with("\u3000 ") ? "" : "?";
            rows.push_back({ static_cast<int>(i), mark });
        }
    }
    return rows;
}

int markedScriptRow(const std::vector<ScriptRow>& rows)
{
    for (const auto& r : rows)
        if (r.mark == "▶")
            return r.unit;
    return -1;
}

TEST_F(SpeechScriptWindowE2E, TheMarkFollowsTheSpeakerThroughTheUnits)
{
    ASSERT_NO_FATAL_FAILURE(restoreSampleScript());
    auto child = start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);

    ASSERT_TRUE(tap(*child, cmdtest::scriptWindowTitle));
    ASSERT_TRUE(waitShown(*child, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child) << child->log();
    auto listed = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } }, [](const Json& j) {
        const auto rows = scriptRowsOf(j);
        return rows.size() == 3 && rows[0].mark == "▶" && rows[1].mark.empty() && rows[2].mark.empty();
    });
    ASSERT_TRUE(listed) << everyWindowsTexts(*child);
    EXPECT_EQ(linesWith("speech_script_window_opened"), 1U) << joined(diagLines());
    ASSERT_TRUE(child->requestUntil({ { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", "开始翻译" } },
        [](const Json& j) { return j.value("ok", false); }));

    // Every row's mark as the speech goes on: ▶ only ever moves forward and
    // reaches the second and the third unit; the units behind it are ✔.
    std::vector<int> marked { 0 };
    bool behindDone = true;
    auto finished = child->requestUntil(
        { { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
        [&](const Json& j) {
            const auto rows = scriptRowsOf(j);
            if (rows.size() != 3)
                return false;
            const int now = markedScriptRow(rows);
            if (now >= 0 && now != marked.back())
                marked.push_back(now);
            for (const auto& r : rows)
                if (now >= 0 && r.unit < now && r.mark != "✔")
                    behindDone = false;
            return std::all_of(rows.begin(), rows.end(), [](const ScriptRow& r) { return r.mark == "✔"; });
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(finished) << everyWindowsTexts(*child) << joined(diagLines());
    // The window is read between frames, so a quick speaker can carry the
    // mark past a unit unseen; what is seen only ever moves forward, and
    // every unit was pushed to the windows.
    EXPECT_TRUE(std::is_sorted(marked.begin(), marked.end()) && std::adjacent_find(marked.begin(), marked.end()) == marked.end())
        << "the mark moves through the units in order";
    EXPECT_GE(linesWith("speech_script_push"), 3U) << joined(diagLines());
    EXPECT_TRUE(behindDone) << "the units behind the mark are shown";
    ASSERT_NO_FATAL_FAILURE(quit(*child));
}

} // namespace
