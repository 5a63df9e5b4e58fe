// The real program as a child on the window-manager display (openbox and a
// compositor, ST_WM_DISPLAY from scripts/test): the console shows behind the
// local sign-in, every caption is read through the test control channel, the
// window is moved and closed from the desktop and the program ends cleanly;
// the next start puts the window back where it was; damaged settings files
// are listed and left as they were.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/cmd/ChildProgram.h"
#include "tests/cmd/Replies.h"
#include "tests/cmd/XWindows.h"
#include "toolkit/testing/ControlChannel.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::TempHome;
using cmdtest::windowIn;

namespace {

constexpr const char* kTitle = "沐澜声 - 主控制台";

std::vector<std::string> textsOf(const Json& reply)
{
    std::vector<std::string> out;
    if (reply.value("ok", false) && reply.contains("texts"))
        for (const auto& t : reply["texts"])
            out.push_back(t.get<std::string>());
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& t)
{
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// The diagnostics logs beside the program, newest last.
std::vector<fs::path> diagLogs()
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(SIMULTALK_PROGRAM).parent_path() / "logs", ec))
        if (e.path().filename().string().starts_with("app-run-"))
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class ProgramE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto wm = cmdtest::windowManagerDisplay();
        if (!wm)
            GTEST_SKIP() << wm.error().message();
        display = *wm;
        fs::create_directories(home.path / ".simulTalk");
        // No engine may reach a real service.
        for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
            std::ofstream(home.path / ".simulTalk" / n) << R"({"enabled": false})";
        // The region probe at start meets a closed local port, never a real region.
        std::ofstream(home.path / "overrides.json") << R"({"regions": {
            "beijing": {"default_host": "127.0.0.1:9", "workspace_host_suffix": "1:9", "default_workspace_id": "127.0.0"},
            "singapore": {"default_host": "127.0.0.1:9", "workspace_host_suffix": "1:9", "default_workspace_id": "127.0.0"}}})";
    }

    // Only one test writes the diagnostics log beside the program, so the
    // last line read is this child's even when the tests run in parallel.
    std::unique_ptr<cmdtest::ChildProgram> start(bool diagnostics = false)
    {
        cmdtest::ChildOptions o { .program = SIMULTALK_PROGRAM, .home = home.path, .display = display };
        o.env = { { "SIMULTALK_DIAG", diagnostics ? "1" : "0" }, { "DASHSCOPE_API_KEY", "" }, { "QWEN_ASR_API_KEY", "" },
            { "AZURE_SPEECH_KEY", "" }, { "AZURE_SPEECH_REGION", "" }, { "AZURE_SPEECH_ENDPOINT", "" },
            { "SIMULTALK_SERVICE_OVERRIDES", (home.path / "overrides.json").string() } };
        auto child = cmdtest::ChildProgram::start(o);
        EXPECT_TRUE(child) << (child ? "" : child.error().message());
        return child ? std::move(*child) : nullptr;
    }

    // Waits until the console is shown, placed and signed in; its texts.
    std::vector<std::string> waitSignedIn(cmdtest::ChildProgram& child)
    {
        auto shown = child.requestUntil({ { "cmd", "windows" } }, [](const Json& j) {
            auto w = windowIn(j, kTitle);
            return w && w->value("visible", false) && w->contains("x");
        });
        EXPECT_TRUE(shown) << (shown ? "" : shown.error().message()) << "\n" << child.log();
        auto texts = child.requestUntil({ { "cmd", "texts" }, { "window", kTitle } },
            [](const Json& j) { return contains(textsOf(j), "开始翻译") && !contains(textsOf(j), "正在登录…"); });
        EXPECT_TRUE(texts) << (texts ? "" : texts.error().message()) << "\n" << child.log();
        return texts ? textsOf(*texts) : std::vector<std::string> {};
    }

    Json windowState(cmdtest::ChildProgram& child)
    {
        auto r = child.request({ { "cmd", "windows" } });
        EXPECT_TRUE(r);
        auto w = r ? windowIn(*r, kTitle) : std::nullopt;
        return w ? *w : Json();
    }

    // Closes the console from its title bar; the program ends with 0 and
    // its diagnostics log ends with the shutdown line.
    void closeFromTheDesktop(cmdtest::ChildProgram& child, cmdtest::XDisplay& x, unsigned long xid)
    {
        x.sendDeleteWindow(xid);
        auto status = child.waitExit();
        ASSERT_TRUE(status) << "still running after the hang guard\n" << child.log();
        EXPECT_EQ(*status, 0) << child.log();
        EXPECT_EQ(child.log().find("did not end"), std::string::npos) << child.log();
        auto logs = diagLogs();
        ASSERT_FALSE(logs.empty());
        auto text = core::readFile(logs.back());
        ASSERT_TRUE(text);
        std::string body = *text;
        while (!body.empty() && body.back() == '\n')
            body.pop_back();
        const auto lastLine = body.substr(body.rfind('\n') + 1);
        EXPECT_TRUE(lastLine.ends_with(" app_shutdown_complete")) << lastLine;
    }

    TempHome home;
    std::string display;
};

// The buttons and labels of the configuration page and the control card.
const char* const kCaptions[] = { "中文", "多选", "单窗口设置", "热词识别优化", "敏感词配置", "替换词配置", "会议场景",
    "会议 AI 控制台", "讲稿模式", "重置翻译框", "颜色设置", "字幕设置", "ASR识别配置", "窗口置顶：关闭",
    "窗口透明：关闭", "背景图窗口：隐藏", "选择背景图", "清除背景图", "隐藏译文窗口", "清屏", "切换识别语言", "开始翻译",
    "停止翻译", "字幕投屏：隐藏", "保存位置" };

TEST_F(ProgramE2E, ShowsTheConsoleClosesCleanlyAndRestoresItsPlace)
{
    auto child = start(true);
    ASSERT_TRUE(child);
    const auto texts = waitSignedIn(*child);
    for (const char* caption : kCaptions)
        EXPECT_TRUE(contains(texts, caption)) << caption;

    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    auto xid = x->findWindowByTitle(kTitle);
    ASSERT_TRUE(xid);
    const fs::path screenPng = fs::current_path() / "program_e2e_console.png";
    ASSERT_TRUE(x->grabScreenPng(screenPng.string()));
    RecordProperty("screen_png", screenPng.string());

    x->moveWindow(*xid, 300, 200);
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } },
        [&](const Json&) { return x->rootPosition(*xid) == std::pair { 300, 200 }; }));
    // The program's own view of the place it will save.
    const Json moved = windowState(*child);
    closeFromTheDesktop(*child, *x, *xid);

    auto again = start(true);
    ASSERT_TRUE(again);
    waitSignedIn(*again);
    auto xid2 = x->findWindowByTitle(kTitle);
    ASSERT_TRUE(xid2);
    ASSERT_TRUE(again->requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
        auto w = windowIn(j, kTitle);
        return w && w->value("x", -1) == moved.value("x", -2) && w->value("y", -1) == moved.value("y", -2);
    })) << "restored at " << windowState(*again).dump() << ", left at " << moved.dump();
    EXPECT_EQ(x->rootPosition(*xid2), (std::pair { 300, 200 })) << "no drift";
    closeFromTheDesktop(*again, *x, *xid2);
}

TEST_F(ProgramE2E, DamagedSettingsFilesAreListedAndKept)
{
    const fs::path translator = home.path / ".simulTalk/translator.json";
    const fs::path qwen = home.path / ".simulTalk/asr_qwen.json";
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    fs::create_directories(prefs.parent_path());
    const std::string damaged[] = { "{\"provider\": ", "{\"enabled\": tru", "{\"ui.source_lang\": [" };
    const fs::path files[] = { translator, qwen, prefs };
    for (int i = 0; i < 3; ++i)
        std::ofstream(files[i], std::ios::binary) << damaged[i];

    auto child = start();
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    auto r = child->requestUntil({ { "cmd", "texts" }, { "window", kTitle } }, [](const Json& j) {
        return contains(textsOf(j), "以下配置文件已损坏");
    });
    ASSERT_TRUE(r) << child->log();
    // The card wraps its long lines after the folder; each entry keeps its
    // file name and the colon after it on one line.
    const auto texts = textsOf(*r);
    std::string all;
    for (const auto& t : texts)
        all += t + "\n";
    for (const auto& f : files) {
        const std::string entry = f.filename().string() + ":";
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(entry) != std::string::npos; }))
            << f << " not listed in\n" << all;
    }
    EXPECT_NE(all.find("preferences.json.bad)"), std::string::npos) << all;

    auto quit = child->request({ { "cmd", "quit" } });
    ASSERT_TRUE(quit && quit->value("ok", false));
    auto status = child->waitExit();
    ASSERT_TRUE(status) << child->log();
    EXPECT_EQ(*status, 0) << child->log();

    // Kept as they were: the settings in place, the preferences set aside.
    const fs::path kept[] = { translator, qwen, fs::path(prefs.string() + ".bad") };
    for (int i = 0; i < 3; ++i) {
        auto text = core::readFile(kept[i]);
        ASSERT_TRUE(text) << kept[i];
        EXPECT_EQ(*text, damaged[i]) << kept[i];
    }
}

} // namespace
