// The real program as a child on the window-manager display (openbox and a
// compositor, ST_WM_DISPLAY from scripts/test): the console shows behind the
// local sign-in, every caption is read through the test control channel, the
// window is moved and closed from the desktop and the program ends cleanly;
// the next start puts the window back where it was; damaged settings files
// are listed and left as they were.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/core/Utf8.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::textsOf;
using cmdtest::windowIn;

namespace {


bool contains(const std::vector<std::string>& texts, const std::string& t)
{
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

class ProgramE2E : public cmdtest::OfflineFixture {
protected:

    // Only one test writes the diagnostics log beside the program, so the
    // last line read is this child's even when the tests run in parallel.
    std::unique_ptr<cmdtest::ChildProgram> start(bool diagnostics = false)
    {
        return ProgramFixture::start({ .diagnostics = diagnostics });
    }

    Json windowState(cmdtest::ChildProgram& child)
    {
        auto r = child.request({ { "cmd", "windows" } });
        EXPECT_TRUE(r);
        auto w = r ? windowIn(*r, cmdtest::consoleTitle) : std::nullopt;
        return w ? *w : Json();
    }

    // Closes the console from its title bar; the program ends with 0 and
    // its diagnostics log ends with the shutdown line.
    void closeFromTheDesktop(cmdtest::ChildProgram& child, cmdtest::XDisplay& x, unsigned long xid)
    {
        x.sendDeleteWindow(xid);
        ASSERT_NO_FATAL_FAILURE(expectCleanExit(child));
        const auto lines = diagLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << lines.back();
    }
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
    auto xid = x->findWindowByTitle(cmdtest::consoleTitle);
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
    auto xid2 = x->findWindowByTitle(cmdtest::consoleTitle);
    ASSERT_TRUE(xid2);
    ASSERT_TRUE(again->requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
        auto w = windowIn(j, cmdtest::consoleTitle);
        return w && w->value("x", -1) == moved.value("x", -2) && w->value("y", -1) == moved.value("y", -2);
    })) << "restored at " << windowState(*again).dump() << ", left at " << moved.dump();
    EXPECT_EQ(x->rootPosition(*xid2), (std::pair { 300, 200 })) << "no drift";
    closeFromTheDesktop(*again, *x, *xid2);
}

// Damaged settings files: each set aside whole (the voice settings, which
// the program only reads, left where they are), named on the card where it
// now is, and not a byte of any lost.
TEST_F(ProgramE2E, DamagedSettingsFilesAreListedAndKept)
{
    const fs::path translator = home.path / ".simulTalk/translator.json";
    const fs::path qwen = home.path / ".simulTalk/asr_qwen.json";
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    // Valid JSON with values their readers cannot take, and a file that
    // starts inside a character (the parser's message quotes that byte).
    const fs::path dashScope = home.path / ".simulTalk/asr_dashscope.json";
    const fs::path azure = home.path / ".simulTalk/asr_azure.json";
    const fs::path voice = home.path / ".simulTalk/tts_qwen_audio.json";
    fs::create_directories(prefs.parent_path());
    const std::string damaged[] = { "{\"provider\": ", "{\"enabled\": tru", "{\"ui.source_lang\": [",
        "{\"enabled\": true, \"sample_rate\": -1e300}", "\xC3\xAF{\"enabled\": true}", "{\"sample_rate\": -1e300}" };
    const fs::path files[] = { translator, qwen, prefs, dashScope, azure, voice };
    for (int i = 0; i < 6; ++i)
        std::ofstream(files[i], std::ios::binary) << damaged[i];
    const fs::path kept[] = { fs::path(translator.string() + ".bad"), fs::path(qwen.string() + ".bad"),
        fs::path(prefs.string() + ".bad"), fs::path(dashScope.string() + ".bad"), fs::path(azure.string() + ".bad"), voice };

    auto child = start();
    ASSERT_TRUE(child);
    // The card lies over the login page from the start.
    waitShown(*child, cmdtest::consoleTitle);
    auto r = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const Json& j) {
        return contains(textsOf(j), "以下配置文件已损坏");
    });
    ASSERT_TRUE(r) << child->log();
    // The card and its button stay within the window; a list longer than
    // the card scrolls, and the wheel brings the rest into view.
    auto texts = textsOf(*r);
    EXPECT_TRUE(contains(texts, "知道了")) << "the card's button is out of sight";
    // The card wraps its long lines after the folder; each entry keeps its
    // file name and the colon after it on one line.
    auto listed = [&texts](const fs::path& f) {
        const std::string entry = f.filename().string() + ":";
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(entry) != std::string::npos; });
    };
    for (int turn = 0; turn < 20 && !std::all_of(std::begin(kept), std::end(kept), listed); ++turn) {
        auto turned = child->request({ { "cmd", "wheel" }, { "window", cmdtest::consoleTitle }, { "steps", 5 } });
        ASSERT_TRUE(turned && turned->value("ok", false)) << (turned ? turned->dump() : turned.error().message());
        auto more = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
        ASSERT_TRUE(more) << more.error().message();
        for (auto& t : textsOf(*more))
            texts.push_back(std::move(t));
    }
    std::string all;
    for (const auto& t : texts)
        all += t + "\n";
    EXPECT_TRUE(core::utf8::valid(all)) << core::utf8::toValid(all);
    for (const auto& f : kept)
        EXPECT_TRUE(listed(f)) << f << " not listed in\n" << all;

    ASSERT_NO_FATAL_FAILURE(quit(*child));

    // Kept as they were, where the card said.
    for (int i = 0; i < 6; ++i) {
        auto text = core::readFile(kept[i]);
        ASSERT_TRUE(text) << kept[i];
        EXPECT_EQ(*text, damaged[i]) << kept[i];
    }
}

// An installation the user cannot write (a system one always is): a start
// and a quit leave the program's folder as it was, the user's copy of the
// language fonts goes to the user's configuration folder, and the
// diagnostics log to the user's state folder, which standard error names.
TEST_F(ProgramE2E, AReadOnlyProgramFolderIsLeftAsItWas)
{
    if (!cmdtest::readOnlyFolderHolds())
        GTEST_SKIP() << "root here may not make a mount namespace, so no folder is read-only to it";
    const fs::path folder = home.path / "opt" / "沐澜声AI同传翻译";
    fs::create_directories(folder);
    auto placed = placeProgram(folder / "沐澜声AI同传翻译");
    ASSERT_TRUE(placed) << placed.error().message();
    auto listing = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            out.push_back(e.path().lexically_relative(folder).string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = listing();
    fs::permissions(folder, fs::perms(0555));
    struct Writable {
        fs::path folder;
        ~Writable() { fs::permissions(folder, fs::perms(0755)); }
    } writable { folder };

    auto child = ProgramFixture::start({ .program = folder / "沐澜声AI同传翻译", .diagnostics = true, .workingDir = home.path,
        .readOnlyFolder = folder });
    ASSERT_TRUE(child);
    waitLoginPage(*child);
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(child->log().find("[lang-font-config]"), std::string::npos) << child->log();
    EXPECT_TRUE(fs::is_regular_file(home.path / ".config/com.simultalk/configs/language_fonts.json"))
        << "nothing shipped to read: the user's copy is written";

    // The whole run's diagnostics, in the state folder and nowhere else.
    std::vector<fs::path> logs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home.path / ".local/state/com.simultalk/diagnostics", ec))
        logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u) << child->log();
    EXPECT_TRUE(logs[0].filename().string().starts_with("ui-runtime-")) << logs[0];
    std::vector<std::string> lines;
    std::ifstream in(logs[0]);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(" app_start "), std::string::npos) << lines.front();
    EXPECT_TRUE(lines.back().ends_with(" app_shutdown_complete")) << lines.back();
    EXPECT_FALSE(fs::exists(home.path / "records")) << "nothing relative to the working folder";
    // Standard error says where the log went, not that a log failed.
    EXPECT_NE(child->log().find("diagnostics log: " + logs[0].string() + " (the program's folder cannot take it: "),
        std::string::npos)
        << child->log();
    EXPECT_EQ(child->log().find("diag logger init failed"), std::string::npos) << child->log();
}

} // namespace
