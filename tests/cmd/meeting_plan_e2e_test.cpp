// A meeting plan as the operator meets it: the service holds a plan for the
// demo account (speaker 英语, targets 中文 and 日语, with a script); logging
// in downloads the script into its plan folder, sets the console and the
// subtitle windows up for the plan and says so; when the service withdraws
// the plan, the next check puts the languages from before back and removes
// the folder. A state file cut short while its plan is in effect is named on
// the start-up card and kept: the plan is not applied over it, and once the
// operator restores it the plan's end brings their own languages back.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/core/Files.h"
#include "internal/core/Rfc3339.h"
#include "internal/core/Sha256.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/WebServiceFake.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = cmdtest::consoleTitle;

std::string stamp(std::chrono::seconds fromNow)
{
    return core::formatRfc3339(
        core::SysTime(std::chrono::time_point_cast<core::Duration>(std::chrono::system_clock::now()) + fromNow));
}

class MeetingPlanE2E : public cmdtest::OfflineFixture {
protected:
    bool consoleShows(cmdtest::ChildProgram& child, const std::string& text)
    {
        return child
            .requestUntil({ { "cmd", "texts" }, { "window", kTitle } }, [&](const Json& j) { return cmdtest::hasText(j, text); })
            .has_value();
    }
    bool consoleShowsStart(cmdtest::ChildProgram& child, const std::string& prefix)
    {
        return child
            .requestUntil({ { "cmd", "texts" }, { "window", kTitle } },
                [&](const Json& j) {
                    auto t = cmdtest::textsOf(j);
                    return std::any_of(t.begin(), t.end(), [&](const std::string& s) { return s.starts_with(prefix); });
                })
            .has_value();
    }
    // Whether a visible window other than the console has `part` in its title.
    bool windowShown(const Json& windows, const std::string& part)
    {
        for (const auto& t : cmdtest::visibleTitles(windows))
            if (t != kTitle && t.find(part) != std::string::npos)
                return true;
        return false;
    }
    bool windowsUntil(cmdtest::ChildProgram& child, const std::function<bool(const Json&)>& done)
    {
        return child.requestUntil({ { "cmd", "windows" } }, done).has_value();
    }
};

TEST_F(MeetingPlanE2E, APlanSetsTheProgramUpAndItsWithdrawalPutsTheSettingsBack)
{
    const std::string script = "年会讲稿的内容";
    const std::string sha = core::sha256Hex(script);
    web().setFile("/files/meeting-plan-21.docx", script);
    web().setPlan(webDemoUser(),
        Json {
            { "id", 21 },
            { "name", "年会同传" },
            { "starts_at", stamp(-1800s) },
            { "ends_at", stamp(7200s) },
            { "source_lang", "英语" },
            { "target_langs", { "中文", "日语" } },
            { "script_strict", false },
            { "script_name", "年会讲稿.docx" },
            { "script_size", script.size() },
            { "script_sha256", sha },
            { "script_url", "/files/meeting-plan-21.docx" },
            { "updated_at", "2026-03-01T08:00:00Z" },
        },
        1s);

    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);

    // The script in its plan folder.
    const fs::path folder = home.path / ".simulTalk" / "meeting_plans" / ("21_" + sha.substr(0, 8));
    ASSERT_TRUE(windowsUntil(*child, [&](const Json&) { return fs::exists(folder / "年会讲稿.docx"); }))
        << cmdtest::joined(diagLines());
    EXPECT_EQ(core::sha256Hex(MUST(core::readFile(folder / "年会讲稿.docx"))), sha);

    // The console: 英语 speaks, 中文 and 日语 are the targets; the status line
    // and the popup name the plan.
    EXPECT_TRUE(consoleShows(*child, "目前选择翻译语言：中文/日语")) << everyWindowsTexts(*child);
    EXPECT_TRUE(consoleShows(*child, "英语")) << everyWindowsTexts(*child);
    EXPECT_TRUE(consoleShowsStart(*child, "状态：已按会议方案「年会同传」设置好（到 ")) << everyWindowsTexts(*child);
    EXPECT_TRUE(consoleShows(*child, "已按会议方案设置好")) << everyWindowsTexts(*child);
    EXPECT_TRUE(consoleShowsStart(*child, "后台为您准备了会议方案「年会同传」")) << everyWindowsTexts(*child);
    EXPECT_GE(linesWith("meeting_plan_applied"), 1u);
    ASSERT_TRUE(tap(*child, "知道了"));

    // The subtitle windows follow the plan's languages.
    ASSERT_TRUE(tap(*child, "字幕投屏：隐藏"));
    EXPECT_TRUE(windowsUntil(*child, [&](const Json& w) { return windowShown(w, "日语") && !windowShown(w, "泰语"); }))
        << everyWindowsTexts(*child);

    // Withdrawn: the next check (a second after the service's time) puts the
    // operator's languages back and removes the plan's folder.
    web().setPlan(webDemoUser(), nullptr, 600s);
    EXPECT_TRUE(consoleShows(*child, "状态：会议方案「年会同传」已结束，已恢复原来的设置")) << everyWindowsTexts(*child);
    EXPECT_TRUE(consoleShows(*child, "目前选择翻译语言：英语/泰语")) << everyWindowsTexts(*child);
    EXPECT_TRUE(consoleShows(*child, "会议方案已结束")) << everyWindowsTexts(*child);
    EXPECT_TRUE(consoleShowsStart(*child, "会议方案「年会同传」已结束，软件已恢复")) << everyWindowsTexts(*child);
    EXPECT_TRUE(windowsUntil(*child, [&](const Json& w) { return windowShown(w, "泰语") && !windowShown(w, "日语"); }))
        << everyWindowsTexts(*child);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(home.path / ".simulTalk" / "meeting_plan.json"));
    quit(*child);
}

// A record cut short (it held the operator's own 英语 and 泰语 from before
// an earlier plan): set aside whole at start and named on the card where it
// now is; the plan is applied all the same, taking the settings as they are
// now as before, and its withdrawal puts those back. No plan stays blocked.
TEST_F(MeetingPlanE2E, AStateFileCutShortIsSetAsideAndThePlansGoOn)
{
    // An earlier run applied plan 22 (中文 to 韩语 and 日语) over the
    // operator's 英语 and 泰语; its state lost its last 3 bytes since.
    const Json planJson {
        { "id", 22 },
        { "name", "韩日专场" },
        { "starts_at", stamp(-1800s) },
        { "ends_at", stamp(7200s) },
        { "source_lang", "中文" },
        { "target_langs", { "韩语", "日语" } },
        { "script_strict", false },
        { "script_name", "" },
        { "script_sha256", "" },
        { "script_url", "" },
        { "updated_at", "2026-03-01T08:00:00Z" },
    };
    web().setPlan(webDemoUser(), planJson, 1s);
    nlohmann::ordered_json before;
    before["source_lang"] = "中文";
    before["target_langs"] = { "中文", "英语", "泰语" };
    before["script_path"] = "";
    before["script_enabled"] = false;
    before["script_strict"] = false;
    nlohmann::ordered_json state;
    state["user"] = "demo";
    state["plan_id"] = 22;
    state["plan_name"] = "韩日专场";
    state["updated_at"] = "2026-03-01T08:00:00Z";
    state["ends_at"] = planJson["ends_at"].get<std::string>();
    state["before"] = before;
    const std::string whole = state.dump(2);
    const std::string cut = whole.substr(0, whole.size() - 3);
    const fs::path file = home.path / ".simulTalk" / "meeting_plan.json";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(core::writeFileAtomic(file, cut));
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    fs::create_directories(prefs.parent_path());
    ASSERT_TRUE(core::writeFileAtomic(prefs, Json { { "ui.target_langs", "中文\n韩语\n日语" } }.dump()));

    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    auto card = child->requestUntil({ { "cmd", "texts" }, { "window", kTitle } }, [](const Json& j) {
        auto t = cmdtest::textsOf(j);
        return std::any_of(t.begin(), t.end(), [](const std::string& s) { return s.find("meeting_plan.json.bad:") != std::string::npos; });
    });
    ASSERT_TRUE(card) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "知道了"));
    waitSignedIn(*child);
    EXPECT_TRUE(consoleShowsStart(*child, "状态：已按会议方案「韩日专场」设置好（到 ")) << everyWindowsTexts(*child);
    EXPECT_EQ(MUST(core::readFile(file.string() + ".bad")), cut) << "not a byte lost";

    web().setPlan(webDemoUser(), nullptr, 600s);
    EXPECT_TRUE(consoleShows(*child, "状态：会议方案「韩日专场」已结束，已恢复原来的设置")) << everyWindowsTexts(*child);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(MUST(core::readFile(file.string() + ".bad")), cut);
    quit(*child);
}

} // namespace
