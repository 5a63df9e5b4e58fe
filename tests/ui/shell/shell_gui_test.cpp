// The shell in-process under Xvfb: the control window's every control with
// its caption, icon and initial state (with the icon files and without),
// the page switch, the speaker-language pop-up, the start-up order, the
// login gate, starting and stopping, a damaged settings file and the quit.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <set>

#include <gtest/gtest.h>

#include "internal/ui/runtime/StatusSources.h"

#include "internal/core/Files.h"
#include "internal/core/Utf8.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/image/RgbaImage.h"
#include "tests/FileFaults.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/IconWidget.h"

#include "ShellFrames.h"

namespace {

namespace fs = std::filesystem;
using toolkit::Button;
using toolkit::Importance;
using toolkit::test::TestDriver;

// A 1 x 1 white PNG (chunk lengths and CRCs checked) and a small SVG
// without text, as the icon files.
const unsigned char kPngBytes[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89,
    0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x0f, 0x04, 0x00, 0x09, 0xfb, 0x03, 0xfd,
    0xfb, 0x5e, 0x6b, 0x2b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);
const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#fff"/></svg>)";

struct ShellFixture : ::testing::TestWithParam<bool> {
    fs::path dir;
    core::Environment env;
    core::ManualClock clock; // outlives the context and the shell
    std::unique_ptr<ui::AppContext> ctx;
    std::shared_ptr<platform::FakeWindowControl> native = std::make_shared<platform::FakeWindowControl>();
    std::shared_ptr<platform::FakeAudio> audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    std::unique_ptr<shelltest::OwnPreferences> ownPrefs;
    std::unique_ptr<ui::Shell> shell;
    std::vector<std::string> logged;
    bool withIcons = true;
    // With it, the context's clock is manual and only the test moves time:
    // nothing that ticks in real time (the diagnostics ticker) changes a
    // label before the test reads it.
    bool manualClock = false;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        char tmpl[] = "/tmp/shell-gui-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(dir / "home/.simulTalk");
        // The shell's variables: its own home and settings folder, and no
        // credentials, so no engine may reach a real service.
        env = core::Environment { { "HOME", (dir / "home").string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "cfg").string() } };
        // Each test starts from an empty store of its own.
        ownPrefs = std::make_unique<shelltest::OwnPreferences>(dir);
        audio->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
        // Engines off.
        for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
            std::ofstream(dir / "home/.simulTalk" / n) << R"({"enabled": false})";
    }

    void writeIcons()
    {
        auto folder = dir / "icons/assets/app_icon";
        fs::create_directories(folder);
        for (auto n : { "hotword_fire.svg", "emoji_alert_red.svg", "gear.svg", "emoji_reset_loop_alt.svg", "emoji_palette.svg",
                 "emoji_pin.svg", "emoji_transparency.svg", "emoji_image.svg", "emoji_broom.svg",
                 "emoji_globe_original_style.svg", "emoji_input_clear_alt.svg" })
            std::ofstream(folder / n) << kSvg;
        for (auto n : { "dorvik_clear.png", "dorvik_switch.png", "dorvik_start.png", "dorvik_stop.png", "dorvik_projection.png" })
            std::ofstream(folder / n, std::ios::binary) << kPng;
    }

    void build(std::function<void(ui::ShellOptions&)> tweak = {})
    {
        if (!ctx) {
            ui::AppContextOptions co;
            co.environment = env;
            co.clock = manualClock ? static_cast<core::Clock*>(&clock) : &core::Clock::steady();
            ctx = std::make_unique<ui::AppContext>(std::move(co));
        }
        ui::ShellOptions o = shelltest::shellOptions(*ctx, dir / "home/.simulTalk", audio, native);
        if (withIcons)
            writeIcons();
        o.iconFolders = { dir / "icons" };
        o.log = [this](const std::string& l) { logged.push_back(l); };
        // No test reaches a real region.
        o.regionProbe = [](const core::Context&, const std::map<dashscope::Region, std::string>&) {
            return std::vector<dashscope::ProbeResult> {};
        };
        if (tweak)
            tweak(o);
        shell = std::make_unique<ui::Shell>(std::move(o));
        // The speaker window exists from start-up; the restore after login
        // applies its options.
        shelltest::registerShellWindows(*native, *shell);
        // So is the background image window, which every window option reaches.
        if (auto* host = shell->displayConsole().background().host()) {
            native->add(host->toolkitWindow(), "background_image");
            native->setReady(host->toolkitWindow(), true);
        }
    }

    void TearDown() override
    {
        if (shell && manualClock)
            shelltest::stopShellOnManualClock(*shell, clock);
        else
            drainWindowOps();
        shell.reset();
        ctx.reset();
        ownPrefs.reset();
        if (!dir.empty())
            fs::remove_all(dir);
    }

    toolkit::Window& win() { return shell->mainWindow(); }
    TestDriver& td() { return TestDriver::instance(); }
    // Frames until `done` holds; the window operations and their visibility
    // checks run on their own worker, so only a hang guard bounds the wait.
    // A window operation still running may wait for this thread: frames
    // run until the worker is idle, so none outlives the shell.
    void drainWindowOps()
    {
        if (!shell)
            return;
        (void)shelltest::drainWindowOps(*shell);
    }
    bool settle(const std::function<bool()>& done) { return shelltest::settleFrames(done);
    }
    void showAndSettle()
    {
        shell->show();
        td().runUntil([&] { return !shell->loginPageShown(); });
        td().runFrames(2);
    }
};

struct ControlRow {
    const char* caption;
    const char* file;  // the icon file, or nullptr
    const char* stock; // the theme icon without the file (or always)
    Importance importance;
    bool enabled;
};

// Every button of the configuration page and the control card.
const ControlRow kControls[] = {
    { "中文", nullptr, "menu-drop-down", Importance::Medium, true },
    { "多选", nullptr, "menu-drop-down", Importance::Medium, true },
    { "单窗口设置", nullptr, nullptr, Importance::Medium, true },
    { "关闭", nullptr, nullptr, Importance::Low, true },
    { "热词识别优化", "hotword_fire.svg", "warning", Importance::Medium, true },
    { "敏感词配置", "emoji_alert_red.svg", "warning", Importance::Medium, true },
    { "替换词配置", "gear.svg", "settings", Importance::Medium, true },
    { "会议场景", "gear.svg", "settings", Importance::Medium, true },
    { "会议 AI 控制台", "gear.svg", "settings", Importance::Medium, true },
    { "讲稿模式", nullptr, "document", Importance::Medium, true },
    { "重置翻译框", "emoji_reset_loop_alt.svg", "view-refresh", Importance::Medium, true },
    { "颜色设置", "emoji_palette.svg", "color-palette", Importance::Medium, true },
    { "字幕设置", "gear.svg", "settings", Importance::Medium, true },
    { "ASR识别配置", "gear.svg", "settings", Importance::Medium, true },
    { "窗口置顶：关闭", "emoji_pin.svg", "media-record", Importance::Medium, true },
    { "窗口透明：关闭", "emoji_transparency.svg", "visibility-off", Importance::Medium, true },
    { "背景图窗口：隐藏", "emoji_image.svg", "file-image", Importance::Medium, true },
    { "选择背景图", "emoji_image.svg", "content-add", Importance::Medium, true },
    { "清除背景图", "emoji_broom.svg", "content-remove", Importance::Medium, true },
    // The display's refresh has run by the first frame: nothing hidden.
    { "隐藏译文窗口", nullptr, "checkbox", Importance::Low, true },
    { "清屏", "dorvik_clear.png", "delete", Importance::Medium, true },
    { "切换识别语言", "dorvik_switch.png", "view-refresh", Importance::Medium, true },
    { "开始翻译", "dorvik_start.png", "media-play", Importance::High, true },
    { "停止翻译", "dorvik_stop.png", "media-stop", Importance::High, false },
    { "字幕投屏：隐藏", "dorvik_projection.png", "visibility", Importance::Low, true },
    { "保存位置", nullptr, "document-save", Importance::Medium, true },
};

TEST_P(ShellFixture, EveryControlHasItsCaptionIconAndInitialState)
{
    withIcons = GetParam();
    manualClock = true;
    build();
    showAndSettle();
    for (const auto& row : kControls) {
        SCOPED_TRACE(row.caption);
        auto b = td().findByCaption<Button>(win(), row.caption);
        ASSERT_TRUE(b) << "not shown";
        if (row.file && withIcons) {
            ASSERT_TRUE(b->iconResource());
            EXPECT_NE(b->iconResource()->name.find(row.file), std::string::npos) << b->iconResource()->name;
            // The file decodes into the pixels the button draws.
            auto pixels = toolkit::iconImage(b->iconResource());
            ASSERT_TRUE(pixels) << "not drawn";
            const bool png = std::string_view(row.file).ends_with(".png");
            EXPECT_EQ(pixels->width, png ? 1 : 64);
            EXPECT_EQ(pixels->height, png ? 1 : 64);
        } else if (row.stock) {
            EXPECT_EQ(b->iconName(), row.stock);
            EXPECT_FALSE(b->iconResource());
        } else {
            EXPECT_FALSE(b->hasIcon());
        }
        EXPECT_EQ(b->importance(), row.importance);
        EXPECT_EQ(!b->disabled(), row.enabled);
    }
    // Field captions, selects and labels.
    for (auto t : { "音频输入设备", "服务器区域", "演讲者语言", "翻译目标语言", "ASR引擎", "翻译API", "单窗口模式", "其它设置",
             "ASR状态", "背景图窗口图片：未设置", "拉伸", "新加坡" })
        EXPECT_TRUE(td().findByCaption(win(), t) || td().findByText(win(), t)) << t;
    auto& c = shell->console();
    // The input select waits with its placeholder until the devices arrive,
    // then shows the chosen one.
    EXPECT_EQ(c.inputDeviceSelect->placeholder(), "等待音频设备加载");
    ASSERT_TRUE(settle([&] { return c.inputDeviceSelect->selected() == "默认麦克风 - Mic"; })) << c.inputDeviceSelect->selected();
    EXPECT_EQ(c.hideSourceCheck->text(), "隐藏识别窗口");
    EXPECT_FALSE(c.hideSourceCheck->checked());
    EXPECT_EQ(c.sentenceCutSelect->disabled(), true);
    EXPECT_EQ(c.selectedTargetsLine->text().rfind("目前选择翻译语言：", 0), 0u);
    EXPECT_EQ(c.statusLabel->text(), "状态：登录后自动开始拾音");
    EXPECT_FALSE(c.clipWarning->visible());
    EXPECT_EQ(c.levelBars.size(), 50u);
    EXPECT_EQ(c.accountLabel->text(), "用户：本地用户");
    // Off the window, kept up to date.
    EXPECT_EQ(c.translationToggle->text(), "翻译：开启");
    EXPECT_EQ(c.translationToggle->importance(), Importance::High);
    EXPECT_EQ(c.levelPercentLabel->text(), "拾音强度：0%");
    EXPECT_EQ(c.clearInputButton->text(), "清空输入");
    EXPECT_EQ(c.sourceEntry->placeholder(), "请输入演讲者原文，系统会按所选目标语言自动翻译并同步字幕");
    EXPECT_EQ(c.diagnosticsLabel->text(), "诊断：日志初始化失败，仅显示实时指标");
    EXPECT_EQ(c.translatorLabel->text().rfind("Translator: ", 0), 0u) << c.translatorLabel->text();
    EXPECT_EQ(c.displayStyleButton->text(), "显示样式");
    if (withIcons) {
        ASSERT_TRUE(c.displayStyleButton->iconResource());
        EXPECT_NE(c.displayStyleButton->iconResource()->name.find("gear.svg"), std::string::npos);
    } else {
        EXPECT_EQ(c.displayStyleButton->iconName(), "settings");
    }
    EXPECT_TRUE(c.displayStyleButton->tapHandler()) << "it opens the display-style window";
    EXPECT_EQ(c.accountButton->iconName(), "account");
    EXPECT_FALSE(c.accountButton->disabled());
    EXPECT_EQ(win().title(), "沐澜声 - 主控制台");
}

INSTANTIATE_TEST_SUITE_P(Icons, ShellFixture, ::testing::Values(true, false),
    [](const auto& info) { return info.param ? "WithIconFiles" : "WithoutIconFiles"; });

using ShellGui = ShellFixture;

TEST_F(ShellGui, StartsInOrderWithTheGateBeforeTheFirstFrame)
{
    const auto framesBefore = td().driver().frameCount();
    build();
    EXPECT_EQ(td().driver().frameCount(), framesBefore) << "start-up runs no frame";
    EXPECT_TRUE(shell->loginPageShown()) << "the gate lies over the window before the first frame";
    EXPECT_EQ(shell->startedTasks(), (std::vector<std::string> { "audio_state_subscription", "audio_device_refresh",
                                         "audio_chunk_feed", "meeting_ai_correction_outbox", "speech_script_follow", "apply_window_options_later",
                                         "runtime_diag_ticker" }));
    showAndSettle();
    const auto marks = shell->marks();
    EXPECT_EQ(marks, (std::vector<std::string> { "pump", "roads", "layout", "login_gate", "show" }));
    EXPECT_FALSE(shell->loginPageShown()) << "the local sign-in ran at the first frames";
    EXPECT_EQ(shell->accountName(), "本地用户");
    EXPECT_TRUE(win().fixedSize());
    // A picture of the console for whoever looks at the test output.
    if (const char* out = std::getenv("ST_CAPTURE_DIR")) {
        EXPECT_TRUE(td().capturePng(win(), (fs::path(out) / "shell_console.png").string()));
    }
}

TEST_F(ShellGui, PageSwitchKeepsTheLargerAreaAndTogglesFollow)
{
    build();
    showAndSettle();
    auto& c = shell->console();
    const auto area = c.pageBacking->minSize();
    ASSERT_TRUE(td().tapCaption(win(), "配置"));
    EXPECT_TRUE(c.configPageShown());
    EXPECT_EQ(c.pageBacking->minSize(), area) << "the page shown again changes nothing";

    ASSERT_TRUE(td().tapCaption(win(), "用户中心"));
    td().runFrames(1);
    EXPECT_FALSE(c.configPageShown());
    EXPECT_EQ(c.userCenterToggle.bg->fillColor, ui::ToggleActiveFill);
    EXPECT_EQ(c.configToggle.bg->fillColor, ui::ToggleInactiveFill);
    for (auto t : { "修改密码", "联系客服", "退出登录" }) {
        auto b = td().findByCaption<Button>(win(), t);
        ASSERT_TRUE(b) << t;
        EXPECT_FALSE(b->disabled()) << t;
    }
    EXPECT_EQ(td().findByCaption<Button>(win(), "退出登录")->importance(), Importance::Danger);
    EXPECT_FALSE(td().findByCaption(win(), "热词识别优化"));

    // A long name grows the area; the other page keeps it.
    c.setAccountLabel("用户：" + std::string(400, 'W'));
    c.fitPageArea();
    const auto grown = c.pageBacking->minSize();
    EXPECT_GT(grown.width, area.width);
    ASSERT_TRUE(td().tapCaption(win(), "配置"));
    EXPECT_EQ(c.pageBacking->minSize(), grown);
    EXPECT_EQ(c.configToggle.bg->fillColor, ui::ToggleActiveFill);
}

TEST_F(ShellGui, SpeakerLanguagePopupOpensClosesAndPicks)
{
    build();
    showAndSettle();
    auto& c = shell->console();
    ASSERT_TRUE(td().tapCaption(win(), "中文"));
    ASSERT_TRUE(c.sourceLanguagePopupOpen());
    // 15 buttons, the current one emphasised, 4 px below the button.
    auto current = td().findByCaption<Button>(win(), "中文");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->importance(), Importance::High);
    EXPECT_TRUE(td().findByCaption(win(), "柬埔寨语"));

    c.toggleSourceLanguagePopup();
    EXPECT_FALSE(c.sourceLanguagePopupOpen()) << "tapping the button again only closes it";

    c.toggleSourceLanguagePopup();
    ASSERT_TRUE(td().tapCaption(win(), "英语"));
    EXPECT_FALSE(c.sourceLanguagePopupOpen());
    EXPECT_EQ(c.sourceLanguageSelect->selected(), "英语");
    EXPECT_EQ(c.sourceLanguageButton->text(), "英语");
    EXPECT_EQ(shell->joint().translation().languages.sourceLanguage(), "英语");
    EXPECT_EQ(td().app().preferences().string("ui.source_lang"), "英语");

    // The same language again: the change runs, nothing changes.
    c.pickSourceLanguage("英语");
    EXPECT_EQ(c.sourceLanguageButton->text(), "英语");
    c.pickSourceLanguage("克林贡语");
    EXPECT_EQ(c.sourceLanguageSelect->selected(), "英语") << "a language the list does not hold is ignored";
}

TEST_F(ShellGui, ThePageCardEndsWithItsLastRow)
{
    build();
    showAndSettle();
    auto& c = shell->console();
    auto bottom = [](const toolkit::ObjectPtr& o) { return o->absolutePosition().y + o->size().height; };
    const float areaBottom = bottom(c.pageBacking);
    // Both pages, each shown in turn: the larger one fills the area to its
    // foot; no empty band is left under its last row.
    ASSERT_GE(c.configPage->minSize().height, c.userCenterPage->minSize().height);
    EXPECT_NEAR(bottom(c.configPage->objects().back()), areaBottom, 1.0f);
    EXPECT_NEAR(bottom(c.pageArea), areaBottom, 1.0f);
    ASSERT_TRUE(td().tapCaption(win(), "用户中心"));
    td().runFrames(2);
    EXPECT_NEAR(bottom(c.pageBacking), areaBottom, 1.0f) << "the area keeps its size across the switch";
    ASSERT_TRUE(td().tapCaption(win(), "配置"));
    td().runFrames(2);
    EXPECT_NEAR(bottom(c.configPage->objects().back()), bottom(c.pageBacking), 1.0f);
}

TEST_F(ShellGui, TheCheckAndButtonStandAboveTheThirdAndFourthButtons)
{
    build();
    showAndSettle();
    auto& c = shell->console();
    auto x = [](const std::shared_ptr<toolkit::Container>& o) { return o->absolutePosition().x; };
    EXPECT_FLOAT_EQ(x(c.hideSourceCell), x(c.mainButtonCells[4]));
    EXPECT_FLOAT_EQ(x(c.hideTranslationCell), x(c.mainButtonCells[5]));
    EXPECT_FLOAT_EQ(c.hideSourceCell->size().width, c.mainButtonCells[4]->size().width);
}

TEST_F(ShellGui, StartWithoutTargetsShowsTheCardAndAFailedStartLeavesTheButtonsIdle)
{
    build();
    showAndSettle();
    auto& langs = shell->joint().translation().languages;
    langs.replaceSelection({});
    langs.setTranslationEnabled(false);
    ASSERT_TRUE(td().tapCaption(win(), "开始翻译"));
    EXPECT_TRUE(td().findByCaption(win(), "请先选择翻译语言"));
    EXPECT_FALSE(langs.translationEnabled());
    ASSERT_TRUE(td().tapCaption(win(), "知道了"));

    // With a target but no usable engine: the switch is set, the start fails
    // on the status line and the buttons stay idle.
    langs.replaceSelection({ "英语" });
    ASSERT_TRUE(td().tapCaption(win(), "开始翻译"));
    EXPECT_TRUE(langs.translationEnabled());
    EXPECT_TRUE(td().app().preferences().boolean("ui.translate_enabled", false));
    EXPECT_FALSE(shell->console().startButton->disabled());
    EXPECT_TRUE(shell->console().stopButton->disabled());
    EXPECT_FALSE(shell->startStop().isTranslating());
    EXPECT_EQ(shell->console().statusLabel->text(), "状态：ASR 未配置，请检查配置文件");
}

TEST_F(ShellGui, ADamagedTranslatorFileIsSetAsideListedAndTheDefaultServes)
{
    const auto path = dir / "home/.simulTalk/translator.json";
    std::ofstream(path) << "{ not json";
    std::ofstream(dir / "home/.simulTalk/asr_qwen.json") << "[1,";
    build();
    EXPECT_EQ(shell->console().statusLabel->text().rfind("状态：", 0), 0u);
    const auto damaged = shell->damagedFiles();
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged[0].original, path);
    EXPECT_EQ(damaged[0].path, fs::path(path.string() + ".bad"));
    EXPECT_EQ(damaged[1].original, dir / "home/.simulTalk/asr_qwen.json");
    showAndSettle();
    ASSERT_TRUE(shell->damagedFilesCard());
    EXPECT_TRUE(td().findByCaption(win(), ui::DamagedFilesTitle));
    const auto texts = td().shownTexts(win());
    bool listed = false;
    for (const auto& t : texts)
        listed = listed || t.find("translator.json.bad:") != std::string::npos;
    EXPECT_TRUE(listed);
    shell->shutdown().quitApplication();
    shell.reset();
    EXPECT_EQ(core::readFile(path.string() + ".bad").value(), "{ not json") << "a damaged file is never overwritten";
}

// A translator file in a folder whose name is not UTF-8, starting inside a
// character: the card names it in valid UTF-8.
TEST_F(ShellGui, ADamagedFileOfAnyBytesIsShownInValidText)
{
    const auto folder = dir / "h\xE9";
    fs::create_directories(folder);
    const auto path = folder / "translator.json";
    std::ofstream(path, std::ios::binary) << "\xC3\xAF{";
    build([&](ui::ShellOptions& o) { o.translatorConfigPath = path.string(); });
    const auto damaged = shell->damagedFiles();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].original, path);
    showAndSettle();
    ASSERT_TRUE(shell->damagedFilesCard());
    bool listed = false;
    for (const auto& t : td().shownTexts(win())) {
        EXPECT_TRUE(core::utf8::valid(t)) << core::utf8::toValid(t);
        listed = listed || t.find("translator.json.bad:") != std::string::npos;
    }
    EXPECT_TRUE(listed);
    shell->shutdown().quitApplication();
    shell.reset();
    EXPECT_EQ(core::readFile(path.string() + ".bad").value(), "\xC3\xAF{");
}

// A translator file set aside at the start and mended while the program
// runs (the copy mended, renamed back) is read again before the next start
// of translating, not only at the next start of the program.
TEST_F(ShellGui, ATranslatorFileMendedWhileRunningIsReadAgainBeforeTheNextStart)
{
    const auto path = dir / "home/.simulTalk/translator.json";
    std::ofstream(path) << "{ not json";
    build();
    showAndSettle();
    ASSERT_TRUE(td().tapCaption(win(), "知道了"));
    auto& provider = shell->joint().translation().provider;
    const fs::path aside = path.string() + ".bad";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(provider.config().DeepL.APIKey, "");

    ASSERT_TRUE(core::writeFileAtomic(aside, R"({"provider": "dashscope", "deepl": {"api_key": "mended-key"}})"));
    fs::rename(aside, path);
    shell->joint().translation().languages.replaceSelection({ "英语" });
    ASSERT_TRUE(td().tapCaption(win(), "开始翻译"));
    EXPECT_EQ(provider.config().DeepL.APIKey, "mended-key");
    EXPECT_EQ(core::readFile(path).value_or(""), R"({"provider": "dashscope", "deepl": {"api_key": "mended-key"}})");
}

// A preference write that fails during the run (here: no room left on the
// disk of the store's folder, which only the write sees) is the store's
// failure on the status line, not only logged, until a write succeeds: the
// store's next write, outside the full disk, does, and ends it.
TEST_F(ShellGui, APreferenceWriteThatFailsIsHeldOnTheStatusLineUntilOneSucceeds)
{
    ui::AppContextOptions co;
    co.clock = &clock;
    co.environment = env.with("SIMULTALK_DIAG", "1");
    ctx = std::make_unique<ui::AppContext>(std::move(co));
    build([](ui::ShellOptions& o) { o.allowDiagnostics = true; });
    showAndSettle();
    const std::string prefix = "诊断日志：";
    const auto label = shell->console().diagnosticsLabel->text();
    ASSERT_EQ(label.rfind(prefix, 0), 0u) << label;
    const fs::path logFile = label.substr(prefix.size());
    auto& prefs = td().app().preferences();
    const auto folder = prefs.file().parent_path();
    const std::string why = filefaults::onFullDisk(folder, 64 << 10, [] {}, [&] {
        prefs.setString("ui.shell_test_marker", "x");
        EXPECT_FALSE(prefs.flush());
    });
    if (!why.empty())
        ST_SKIP_WITHOUT_SMALL_DISK(why);
    ASSERT_TRUE(prefs.flush());
    td().runFrames(2);
    ASSERT_TRUE(settle([&] { return ctx->queue().depth() == 0; }));
    EXPECT_EQ(shell->labels().rule().failing(), 0u);
    prefs.remove("ui.shell_test_marker");
    shell.reset();
    ctx.reset();
    const std::string log = core::readFile(logFile).value_or("");
    const auto told = log.find(" status_failure source=\"store " + prefs.file().string());
    ASSERT_NE(told, std::string::npos) << log;
    const std::string line = log.substr(told, log.find('\n', told) - told);
    EXPECT_NE(line.find("状态：偏好设置保存失败 - "), std::string::npos) << line;
    EXPECT_NE(line.find("磁盘已满"), std::string::npos) << line;
    const auto over = log.find(" status_recovered source=\"store " + prefs.file().string());
    ASSERT_NE(over, std::string::npos) << log;
    EXPECT_LT(told, over) << "told before it is over";
}

// Every failed preference write is told, also one with the message of the
// last after the operator's next answer replaced it (the store's folder
// taken by a file, so nothing there can be read, moved or written); the
// first write that succeeds lets the failure go.
TEST_F(ShellGui, EveryFailedPreferenceWriteIsToldUntilOneSucceeds)
{
    build();
    showAndSettle();
    auto& prefs = td().app().preferences();
    // A file in the folder's place: no write can land (a folder in the
    // file's place would only be set aside).
    const auto folder = prefs.file().parent_path();
    const auto moved = folder.parent_path() / (folder.filename().string() + ".moved");
    fs::rename(folder, moved);
    ASSERT_TRUE(core::writeFileAtomic(folder, "a file in the folder's place"));
    const std::string want = "状态：偏好设置保存失败 - ";
    prefs.setString("ui.shell_test_marker", "x");
    EXPECT_FALSE(prefs.flush());
    ASSERT_TRUE(settle([&] { return shell->console().statusLabel->text().starts_with(want); }))
        << shell->console().statusLabel->text();
    const std::string first = shell->console().statusLabel->text();
    shell->labels().setStatusText("状态：已保存 2 条替换规则");
    prefs.setString("ui.shell_test_marker", "y");
    EXPECT_FALSE(prefs.flush());
    // Told again, it does not cut the answer's time short (on real time,
    // that time may be over already); after it, the failure is back.
    td().runFrames(2);
    const auto answered = shell->console().statusLabel->text();
    EXPECT_TRUE(answered == "状态：已保存 2 条替换规则" || answered == first) << answered;
    ASSERT_TRUE(settle([&] { return shell->console().statusLabel->text() == first; }))
        << shell->console().statusLabel->text();
    // An answer that writes no preference shows for its two seconds; then
    // the failure, still true, is back, and progress does not replace it.
    // (The store's own delayed write, on real time, may fail meanwhile and
    // tell it again sooner.)
    shell->labels().setStatusText("状态：已清屏");
    td().runFrames(2);
    const auto line = shell->console().statusLabel->text();
    EXPECT_TRUE(line == "状态：已清屏" || line == first) << line;
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(settle([&] { return shell->console().statusLabel->text() == first; }))
        << shell->console().statusLabel->text();
    shell->labels().setProgressText("状态：识别中");
    td().runFrames(2);
    EXPECT_EQ(shell->console().statusLabel->text(), first);
    fs::remove(folder);
    fs::rename(moved, folder);
    prefs.remove("ui.shell_test_marker");
    ASSERT_TRUE(prefs.flush());
    // Let go: the latest progress shows again at once.
    EXPECT_TRUE(settle([&] { return shell->console().statusLabel->text() == "状态：识别中"; }))
        << shell->console().statusLabel->text();
}

// Two failures of the preferences in different words (a file in the
// folder's place, then a link going round in its place) are one
// failure: the second takes the place of the first, and the write that
// works ends it.
TEST_F(ShellGui, TwoFailuresOfOneStoreAreOneAndTheWriteThatWorksEndsIt)
{
    build();
    showAndSettle();
    auto& prefs = td().app().preferences();
    const auto file = prefs.file();
    const auto folder = file.parent_path();
    const auto moved = folder.parent_path() / (folder.filename().string() + ".moved");
    auto line = [&] { return shell->console().statusLabel->text(); };
    fs::rename(folder, moved);
    ASSERT_TRUE(core::writeFileAtomic(folder, "a file in the folder's place"));
    prefs.setString("ui.shell_test_marker", "x");
    EXPECT_FALSE(prefs.flush());
    ASSERT_TRUE(settle([&] { return line().find("路径中有一段不是文件夹") != std::string::npos; })) << line();
    fs::remove(folder);
    fs::create_symlink(folder, folder);
    prefs.setString("ui.shell_test_marker", "y");
    EXPECT_FALSE(prefs.flush());
    ASSERT_TRUE(settle([&] { return line().find("链接绕成了一个圈") != std::string::npos; })) << line();
    EXPECT_EQ(line().find("另有"), std::string::npos) << "one store, one failure: " << line();
    fs::remove(folder);
    fs::rename(moved, folder);
    prefs.setString("ui.shell_test_marker", "z");
    ASSERT_TRUE(prefs.flush());
    shell->labels().setProgressText("状态：识别中");
    EXPECT_TRUE(settle([&] { return line() == "状态：识别中"; })) << line();
    prefs.remove("ui.shell_test_marker");
}

// Several sources failing at once (a full disk at login: the saved login,
// the plan's record and the preferences): the line shows the newest and how
// many more hold; an answer shows for its two seconds, then the failures
// are back; each goes when its own source recovers. What reaches the line
// is words: a technical reason is cut to the log.
TEST_F(ShellGui, SeveralFailuresShowTheNewestAndHowManyMore)
{
    manualClock = true;
    build();
    showAndSettle();
    clock.advance(std::chrono::hours(1)); // what the start said is long read
    auto& labels = shell->labels();
    auto shows = [&](const std::string& want) {
        return settle([&] { return shell->console().statusLabel->text() == want; });
    };
    const auto login = ui::statusSource::store("/h/.simulTalk/billing_session.json");
    const auto plan = ui::statusSource::store("/h/.simulTalk/meeting_plan.json");
    const auto prefs = ui::statusSource::store("/h/.config/com.simultalk/preferences.json");
    labels.fail(login, "状态：登录信息没有记住 - 磁盘已满");
    labels.fail(plan, "状态：会议方案「方案1」的记录无法保存，没有按它设置：磁盘已满");
    labels.fail(prefs, "状态：偏好设置保存失败 - 磁盘已满");
    EXPECT_TRUE(shows("状态：偏好设置保存失败 - 磁盘已满（另有 2 项问题未解决）")) << shell->console().statusLabel->text();
    labels.setStatusText("状态：已清屏");
    labels.fail(prefs, "状态：偏好设置保存失败 - 磁盘已满");
    EXPECT_TRUE(shows("状态：已清屏")) << "told again, it does not cut the answer short";
    clock.advance(ui::operatorStatusReadable);
    EXPECT_TRUE(shows("状态：偏好设置保存失败 - 磁盘已满（另有 2 项问题未解决）")) << shell->console().statusLabel->text();
    labels.recover(prefs);
    labels.recover(plan);
    EXPECT_TRUE(shows("状态：登录信息没有记住 - 磁盘已满")) << shell->console().statusLabel->text();
    labels.setProgressText("状态：识别中");
    EXPECT_TRUE(shows("状态：登录信息没有记住 - 磁盘已满")) << "progress never covers a failure";
    labels.recover(login);
    EXPECT_TRUE(shows("状态：识别中")) << shell->console().statusLabel->text();

    labels.setStatusText("状态：读取背景图失败 - image decode failed: \x1b[31mboom");
    EXPECT_TRUE(shows("状态：读取背景图失败（原因已写入诊断日志）")) << shell->console().statusLabel->text();
}

TEST_F(ShellGui, QuitSavesTheGeometryStopsEveryTaskAndASecondQuitDoesNothing)
{
    build();
    showAndSettle();
    win().requestClose(); // the close intercept is the quit
    EXPECT_TRUE(shell->shutdown().started());
    EXPECT_TRUE(td().app().preferences().contains("main.window.width"));
    EXPECT_TRUE(ctx->queue().stopped()) << "no UI task runs after the quit";
    shell->shutdown().quitApplication();
    shell->stopTasks();
    EXPECT_TRUE(logged.empty() || logged.back().find("did not end") == std::string::npos) << logged.back();
}

// ---- the console windows and the translation panel ----

// The shown window of that title, among every window the driver runs.
std::shared_ptr<toolkit::Window> shownWindowTitled(TestDriver& td, std::string_view title)
{
    for (const auto& w : td.driver().windows())
        if (w && !w->closed() && w->visible() && w->title() == title)
            return w;
    return nullptr;
}

struct ConsoleJoinGui : ShellFixture {
    // Qwen realtime on (no key: nothing connects until recognition starts),
    // so the recognition windows have an engine to configure.
    void buildWithQwen()
    {
        std::ofstream(dir / "home/.simulTalk/asr_qwen.json") << R"({"enabled": true})";
        build();
        showAndSettle();
    }
};

TEST_F(ConsoleJoinGui, EachSettingsButtonOpensItsWindowAndASecondTapClosesIt)
{
    buildWithQwen();
    const struct {
        const char* button;
        const char* title;
    } cases[] = {
        { "ASR识别配置", "ASR识别配置 (Qwen3-ASR)" },
        { "热词识别优化", "热词配置" },
        { "敏感词配置", "敏感词配置" },
        { "替换词配置", "替换词配置" },
        { "讲稿模式", "讲稿模式" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(td().tapCaption(win(), c.button));
        td().runFrames(2);
        auto w = shownWindowTitled(td(), c.title);
        ASSERT_TRUE(w) << "no window titled " << c.title;
        ASSERT_TRUE(td().tapCaption(win(), c.button));
        td().runFrames(2);
        EXPECT_FALSE(shownWindowTitled(td(), c.title)) << "the second tap closes it";
    }
}

TEST_F(ConsoleJoinGui, TheQuitClosesEverySettingsWindowWhileWhatItShowsIsHere)
{
    buildWithQwen();
    const struct {
        const char* button;
        const char* title;
    } cases[] = {
        { "颜色设置", "颜色设置" },
        { "字幕设置", "字幕设置" },
        { "ASR识别配置", "ASR识别配置 (Qwen3-ASR)" },
        { "热词识别优化", "热词配置" },
        { "敏感词配置", "敏感词配置" },
        { "替换词配置", "替换词配置" },
    };
    std::vector<std::shared_ptr<toolkit::Window>> open;
    for (const auto& c : cases) {
        ASSERT_TRUE(td().tapCaption(win(), c.button)) << c.button;
        td().runFrames(2);
        auto w = shownWindowTitled(td(), c.title);
        ASSERT_TRUE(w) << "no window titled " << c.title;
        open.push_back(w);
    }
    win().requestClose();
    ASSERT_TRUE(shell->shutdown().started());
    for (std::size_t i = 0; i < open.size(); ++i)
        EXPECT_TRUE(open[i]->closed()) << cases[i].title << " is still open after the quit";
    // The look they followed changes on: none of them hears it.
    shell->display().styles().setTextSize(40);
}

TEST_F(ShellGui, TheFileDialogSpeaksChinese)
{
    build();
    showAndSettle();
    ASSERT_TRUE(td().tapCaption(win(), "选择背景图"));
    td().runFrames(2);
    EXPECT_TRUE(td().findByText(win(), "打开文件"));
    EXPECT_TRUE(td().findByCaption(win(), "取消"));
    EXPECT_TRUE(td().findByCaption(win(), "打开"));
    for (const char* english : { "Open File", "Cancel", "Open" })
        EXPECT_FALSE(td().findByCaption(win(), english) || td().findByText(win(), english)) << english;
    ASSERT_TRUE(td().tapCaption(win(), "取消"));
}

TEST_F(ConsoleJoinGui, WithoutAnEngineTheRecognitionWindowsRefuseOnTheStatusLine)
{
    build(); // every engine off
    showAndSettle();
    ASSERT_TRUE(td().tapCaption(win(), "ASR识别配置"));
    td().runFrames(2);
    EXPECT_FALSE(shownWindowTitled(td(), "ASR识别配置 (Qwen3-ASR)"));
    EXPECT_EQ(shell->console().statusLabel->text(), "状态：Qwen3 ASR 未启用，识别配置不可用");
    ASSERT_TRUE(td().tapCaption(win(), "热词识别优化"));
    td().runFrames(2);
    EXPECT_FALSE(shownWindowTitled(td(), "热词配置"));
    EXPECT_EQ(shell->console().statusLabel->text(), "状态：当前没有已启用的 ASR 引擎，热词配置不可用");
}

TEST_F(ConsoleJoinGui, ThePickerOpensFromMultiSelectAndConfirmingTwoTargetsChangesTheSummary)
{
    build();
    showAndSettle();
    auto& panel = shell->translationPanel();
    auto& c = shell->console();
    // The panel's widgets are the ones the window shows.
    for (const toolkit::ObjectPtr& o : { toolkit::ObjectPtr(panel.multiSelectButton()), toolkit::ObjectPtr(panel.selectedTargetsLabel()),
             toolkit::ObjectPtr(panel.providerSelect()) })
        EXPECT_TRUE(TestDriver::isShowing(*o));
    EXPECT_EQ(c.selectedTargetsLine, panel.selectedTargetsLabel());
    EXPECT_EQ(c.translationToggle, panel.translationToggleButton());
    EXPECT_EQ(c.providerSelect, panel.providerSelect());
    const std::string before = c.selectedTargetsLine->text();

    ASSERT_TRUE(td().tapCaption(win(), "多选"));
    td().runFrames(2);
    ASSERT_TRUE(panel.pickerShown());
    for (const auto& box : panel.pickerBoxes()) {
        const bool want = box->text() == "日语" || box->text() == "德语";
        if (box->checked() != want)
            td().tap(box);
    }
    ASSERT_TRUE(td().tapCaption(win(), "确定"));
    td().runFrames(2);
    EXPECT_FALSE(panel.pickerShown());
    const auto chosen = shell->joint().translation().languages.selectedTargetLanguages();
    // The speaker's language stays among the targets.
    EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()), (std::set<std::string> { "中文", "日语", "德语" }));
    const std::string after = c.selectedTargetsLine->text();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, "目前选择翻译语言：日语/德语");
    EXPECT_TRUE(td().findByText(win(), after)) << "the summary the window shows";
}

TEST_F(ConsoleJoinGui, TheBystanderSelectChangesTheRoadsCell)
{
    td().app().preferences().remove("ui.bystander_filter");
    buildWithQwen();
    auto cell = shell->joint().recognition().bystanderMode;
    ASSERT_TRUE(cell);
    ASSERT_TRUE(td().tapCaption(win(), "ASR识别配置"));
    td().runFrames(2);
    auto w = shownWindowTitled(td(), "ASR识别配置 (Qwen3-ASR)");
    ASSERT_TRUE(w);
    auto select = td().find<toolkit::Select>(*w);
    ASSERT_TRUE(select);
    ASSERT_TRUE(td().pickOption(*select, "严格：比讲者平时小声 6dB 以上的短句不显示"));
    td().runFrames(2);
    EXPECT_EQ(cell->get(), "strict");
    EXPECT_EQ(td().app().preferences().string("ui.bystander_filter"), "strict");
    ASSERT_TRUE(td().tapCaption(win(), "ASR识别配置"));
    td().runFrames(2);
}

TEST_F(ConsoleJoinGui, AWordAddedInItsWindowIsTheOneTranslationFilters)
{
    td().app().preferences().remove("ui.sensitive_words");
    build();
    showAndSettle();
    ASSERT_TRUE(td().tapCaption(win(), "敏感词配置"));
    td().runFrames(2);
    auto w = shownWindowTitled(td(), "敏感词配置");
    ASSERT_TRUE(w);
    auto entry = td().find<toolkit::Entry>(*w, [](toolkit::Entry& e) { return e.placeholder().rfind("每行输入一个敏感词", 0) == 0; });
    ASSERT_TRUE(entry);
    td().typeInto(*entry, "机密");
    ASSERT_TRUE(td().tapCaption(*w, "添加敏感词"));
    td().runFrames(2);
    const auto* lists = shell->joint().translation().seams.protection;
    ASSERT_TRUE(lists) << "translation filters with the shell's lists";
    const auto words = *lists->sensitiveWords();
    EXPECT_EQ(words, (std::vector<std::string> { "机密" }));
    ASSERT_TRUE(td().tapCaption(win(), "敏感词配置"));
    td().runFrames(2);
}

// The ticker reads the live figures into the diagnostics label on its
// 5-second step, and a press of a listed control is logged before its own
// handler runs.
// The operator's answer on the control window's status line, on the
// context's clock: the state changes the action sets off behind it (idle or
// recognising) do not replace it; two seconds on, the run's progress does.
TEST_F(ShellGui, AnOperatorsAnswerStaysOnTheStatusLineOverTheRunsProgress)
{
    using namespace std::chrono_literals;
    manualClock = true;
    build();
    showAndSettle();
    auto status = [&] { return shell->console().statusLabel->text(); };
    auto& scheduler = shell->joint().translation().scheduler;
    struct Action {
        const char* name;
        std::vector<const char*> taps;
        const char* answer;
    };
    const Action actions[] = {
        { "清屏, idle", { "清屏" }, "状态：已清屏" },
        { "清屏, recognising", { "清屏" }, "状态：已清屏" },
        { "切换识别语言, recognising", { "切换识别语言", "确定" }, "状态：识别语言已切换为 英语" },
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        const bool recognising = std::string_view(a.name).ends_with("recognising");
        // The run's progress shows, two seconds after anything else.
        clock.advance(2s);
        scheduler.SetState(ui::TranslationStateTranslating);
        scheduler.SetState(recognising ? ui::TranslationStateRecognizing : ui::TranslationStateIdle);
        const std::string before = recognising ? "状态：识别中" : "状态：等待输入";
        ASSERT_TRUE(settle([&] { return status() == before; })) << status();
        for (const char* tap : a.taps) {
            ASSERT_TRUE(td().tapCaption(win(), tap)) << tap;
            td().runFrames(2);
        }
        drainWindowOps();
        td().runFrames(3);
        EXPECT_EQ(status(), a.answer);
        clock.advance(1999ms);
        td().runFrames(3);
        EXPECT_EQ(status(), a.answer);
        clock.advance(1ms);
        scheduler.SetState(ui::TranslationStateTranslating);
        EXPECT_TRUE(settle([&] { return status() == "状态：翻译中..."; })) << status();
        scheduler.SetState(ui::TranslationStateIdle);
    }
}

TEST_F(ShellGui, TheTickerFillsTheLabelAndPressesAreLogged)
{
    ui::AppContextOptions co;
    co.clock = &clock;
    co.environment = env.with("SIMULTALK_DIAG", "1");
    ctx = std::make_unique<ui::AppContext>(std::move(co));
    build([](ui::ShellOptions& o) { o.allowDiagnostics = true; });
    showAndSettle();
    auto& c = shell->console();
    const std::string prefix = "诊断日志：";
    ASSERT_EQ(c.diagnosticsLabel->text().rfind(prefix, 0), 0u) << c.diagnosticsLabel->text();
    const fs::path logFile = c.diagnosticsLabel->text().substr(prefix.size());

    // Time moves a second per frame until the first tick's text arrives.
    ASSERT_TRUE(td().runUntil([&] {
        clock.advance(std::chrono::seconds(1));
        return c.diagnosticsLabel->text().rfind("UI queue ", 0) == 0;
    })) << c.diagnosticsLabel->text();
    EXPECT_NE(c.diagnosticsLabel->text().find(" | SLO看板"), std::string::npos) << c.diagnosticsLabel->text();

    // The stand-in behind the hot-word button opens nothing; its press is
    // logged all the same; the speaker language's is logged and still switches.
    ASSERT_TRUE(c.hotwordButton->tapHandler());
    c.hotwordButton->tapHandler()();
    c.sourceLanguageSelect->changeHandler()("英语");
    EXPECT_EQ(c.sourceLanguageButton->text(), "英语");
    shell.reset();
    ctx.reset();
    auto text = core::readFile(logFile);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_NE(text->find("slo_window_enabled window_s=60"), std::string::npos);
    EXPECT_NE(text->find("ui_queue depth="), std::string::npos);
    EXPECT_NE(text->find("ui_action button=\"热词识别优化\""), std::string::npos);
    EXPECT_NE(text->find("ui_action select=\"识别语言\" value=\"英语\""), std::string::npos);
}


// ---- the subtitle display, joined ----

TEST_F(ShellGui, TheProjectionToggleShowsTheSpeakerAndTheSelectedLanguageWindows)
{
    build();
    showAndSettle();
    shell->joint().translation().languages.replaceSelection({ "英语", "泰语" });
    auto& w = shell->display().windows();
    ASSERT_FALSE(w.speakerToolkitWindow()->visible());
    ASSERT_TRUE(td().tapCaption(win(), "字幕投屏：隐藏"));
    auto shown = [&](const char* language) {
        auto lw = w.languageWindow(language);
        return lw && lw->visible();
    };
    ASSERT_TRUE(settle([&] {
        return w.speakerToolkitWindow()->visible() && shown("英语") && shown("泰语") && w.projectionVisible();
    }));
    EXPECT_FALSE(w.languageWindow("中文")) << "the speaker's own language gets no translation window";
    ASSERT_TRUE(settle([&] { return td().findByCaption(win(), "字幕投屏：显示") != nullptr; }));

    // Tapped again: every subtitle window hidden.
    ASSERT_TRUE(td().tapCaption(win(), "字幕投屏：显示"));
    ASSERT_TRUE(settle([&] {
        return !w.speakerToolkitWindow()->visible() && !shown("英语") && !shown("泰语");
    }));
}

TEST_F(ShellGui, ARecognisedSentenceReachesTheSourceBoxAndTheSpeakerWindow)
{
    build();
    showAndSettle();
    ASSERT_TRUE(td().tapCaption(win(), "字幕投屏：隐藏"));
    auto& windows = shell->display().windows();
    ASSERT_TRUE(settle([&] { return windows.speakerToolkitWindow()->visible(); }));
    auto model = [&]() -> const ui::SourceStreamModel& { return windows.speakerDisplay()->model(); };
    auto& recognised = shell->joint().text();
    recognised.applyASRResult("dashscope", "中文", "大家好", false);
    ASSERT_TRUE(settle([&] { return model().committed() + model().live() == "大家好"; }))
        << model().committed() << "|" << model().live() << " / " << shell->console().sourceEntry->text();
    recognised.applyASRResult("dashscope", "中文", "大家好，会议开始。", true);
    ASSERT_TRUE(settle([&] { return model().committed().find("大家好，会议开始。") != std::string::npos; }))
        << model().committed() << "|" << model().live();
    EXPECT_TRUE(model().live().empty()) << model().live();
    EXPECT_NE(shell->console().sourceEntry->text().find("大家好，会议开始。"), std::string::npos)
        << shell->console().sourceEntry->text();
    // The audience sees it: the window shows the sentence and paints it.
    auto& speaker = *windows.speakerToolkitWindow();
    auto shown = [&] {
        std::string all;
        for (const auto& t : td().shownTexts(speaker))
            all += t;
        return all;
    };
    ASSERT_TRUE(settle([&] { return shown().find("大家好，会议开始") != std::string::npos; })) << shown();
    const auto img = td().capture(speaker);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const auto* p = img.at(x, y);
            colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 2u) << "the text is painted, not only the background";
}

} // namespace

// ---- the look's windows and the background image, placed ----

namespace {

TEST_F(ConsoleJoinGui, EachStyleOpenerOpensItsWindowAndASecondTapClosesIt)
{
    build();
    showAndSettle();
    auto& c = shell->console();
    const struct {
        std::shared_ptr<Button> button;
        const char* title;
    } cases[] = {
        { c.colorSettingsButton, "颜色设置" },
        { c.subtitleSettingsButton, "字幕设置" },
        { c.displayStyleButton, "显示样式" }, // kept off the window: tapped by its handler
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.title);
        ASSERT_TRUE(k.button->tapHandler());
        k.button->tapHandler()();
        td().runFrames(2);
        ASSERT_TRUE(shownWindowTitled(td(), k.title));
        k.button->tapHandler()();
        td().runFrames(2);
        EXPECT_FALSE(shownWindowTitled(td(), k.title)) << "the second tap closes it";
    }
}

TEST_F(ConsoleJoinGui, TheDisplayModeSelectChangesTheRoadsMode)
{
    td().app().preferences().remove("ui.display_mode");
    build();
    showAndSettle();
    shell->console().displayStyleButton->tapHandler()();
    td().runFrames(2);
    auto w = shownWindowTitled(td(), "显示样式");
    ASSERT_TRUE(w);
    auto select = td().find<toolkit::Select>(*w, [](toolkit::Select& s) {
        const auto& o = s.options();
        return std::find(o.begin(), o.end(), "跟读") != o.end();
    });
    ASSERT_TRUE(select);
    for (const auto& [label, mode] : { std::pair { "跟读", ui::DisplayMode::FollowRead }, std::pair { "投屏", ui::DisplayMode::Projection } }) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(td().pickOption(*select, label));
        td().runFrames(1);
        EXPECT_EQ(shell->display().road().displayMode(), mode);
        EXPECT_EQ(td().app().preferences().string("ui.display_mode"), ui::displayModeText(mode));
    }
    shell->console().displayStyleButton->tapHandler()();
    td().runFrames(2);
}

TEST_F(ConsoleJoinGui, TheBackgroundControlsDriveTheImageWindow)
{
    auto& prefs = td().app().preferences();
    for (auto k : { "ui.background_image_window_visible", "ui.background_image_window_path", "ui.background_image_window_mode" })
        prefs.remove(k);
    build();
    showAndSettle();
    auto& c = shell->console();
    auto& bg = shell->displayConsole().background();
    ASSERT_TRUE(bg.host() && bg.host()->toolkitWindow());
    // Without a picture the window stays hidden and says why.
    ASSERT_TRUE(td().tapCaption(win(), "背景图窗口：隐藏"));
    EXPECT_EQ(c.statusLabel->text(), "状态：请先选择背景图窗口图片");
    EXPECT_FALSE(bg.visible());
    ASSERT_TRUE(td().pickOption(*c.backgroundModeSelect, "平铺"));
    EXPECT_EQ(bg.mode(), "平铺");
    EXPECT_EQ(prefs.string("ui.background_image_window_mode"), "平铺");

    // A picture chosen: the console's label follows, the toggle shows it.
    const auto picture = dir / "bg.png";
    std::ofstream(picture, std::ios::binary) << kPng;
    bg.onBackgroundImageChosen(std::optional<fs::path>(picture));
    // Read off the UI thread: the label follows once it is read.
    EXPECT_TRUE(settle([&] { return c.backgroundImageLabel->text() == "背景图窗口图片：" + picture.string(); }))
        << c.backgroundImageLabel->text();
    ASSERT_TRUE(td().tapCaption(win(), "背景图窗口：隐藏"));
    EXPECT_TRUE(bg.visible());
    EXPECT_EQ(c.backgroundWindowButton->text(), "背景图窗口：显示");
    EXPECT_EQ(c.backgroundWindowButton->importance(), Importance::High);
    EXPECT_TRUE(bg.host()->toolkitWindow()->visible());
    ASSERT_TRUE(td().tapCaption(win(), "清除背景图"));
    EXPECT_EQ(c.backgroundImageLabel->text(), "背景图窗口图片：未设置");
    EXPECT_EQ(c.statusLabel->text(), "状态：背景图窗口图片已清除");
    ASSERT_TRUE(td().tapCaption(win(), "背景图窗口：显示"));
    EXPECT_FALSE(bg.visible());
    EXPECT_EQ(c.backgroundWindowButton->text(), "背景图窗口：隐藏");
}

} // namespace
// The region drop-down over a probe fake, and the speaker drop-down.
struct RecognitionConsoleGui : ShellFixture { };

TEST_F(RecognitionConsoleGui, TheProbeLabelsTheRegionDropDownAndAChoiceSwitches)
{
    build([](ui::ShellOptions& o) {
        o.regionProbe = [](const core::Context&, const std::map<dashscope::Region, std::string>& keys) {
            EXPECT_TRUE(keys.empty()) << "no web service: no keys";
            dashscope::ProbeResult sg, bj;
            sg.region = "singapore";
            sg.reachable = true;
            sg.latency = std::chrono::milliseconds(120);
            bj.region = "beijing";
            bj.reachable = true;
            bj.latency = std::chrono::milliseconds(40);
            return std::vector<dashscope::ProbeResult> { bj, sg };
        };
    });
    showAndSettle();
    auto& region = *shell->console().regionSelect;
    ASSERT_TRUE(settle([&] { return !region.options().empty() && region.options()[0] == "新加坡 (120ms)"; }));
    EXPECT_EQ(region.options(), (std::vector<std::string> { "新加坡 (120ms)", "北京 (40ms)" }));
    EXPECT_EQ(region.selected(), "新加坡 (120ms)");
    region.setSelected("北京 (40ms)");
    EXPECT_EQ(shell->recognitionConsole().region().currentRegion(), "beijing");
    EXPECT_EQ(shell->console().statusLabel->text(), "状态：翻译服务器区域已切换至 北京");
}

TEST_F(RecognitionConsoleGui, TheSpeakerDropDownMovesTheSpeakerAndItsTargets)
{
    build();
    showAndSettle();
    auto& languages = shell->joint().translation().languages;
    ASSERT_EQ(languages.sourceLanguage(), "中文");
    shell->console().sourceLanguageSelect->setSelected("英语");
    ASSERT_TRUE(settle([&] { return languages.sourceLanguage() == "英语"; }));
    EXPECT_EQ(languages.targetsForSource("英语"), (std::vector<std::string> { "中文", "泰语" }));
    EXPECT_EQ(shell->console().sourceLanguageButton->text(), "英语");
    // The line of the targets says what the windows show, without a 多选.
    EXPECT_EQ(shell->console().selectedTargetsLine->text(), "目前选择翻译语言：中文/泰语");
    shell->console().sourceLanguageSelect->setSelected("中文");
    ASSERT_TRUE(settle([&] { return languages.sourceLanguage() == "中文"; }));
    EXPECT_EQ(shell->console().selectedTargetsLine->text(), "目前选择翻译语言：英语/泰语");
}

// ---- the subtitle windows follow the language choices ----

namespace {

struct LanguageWindowsGui : ShellFixture {
    bool windowShown(const std::string& language)
    {
        auto w = shell->display().windows().languageWindow(language);
        return w && w->visible();
    }
    // The projection on, with the windows of the first start's targets shown.
    void projectEnglishAndThai()
    {
        build();
        showAndSettle();
        ASSERT_TRUE(td().tapCaption(win(), "字幕投屏：隐藏"));
        ASSERT_TRUE(settle([&] { return windowShown("英语") && windowShown("泰语"); }));
    }
    // "多选", the boxes of `wanted` ticked and no other, "确定".
    void confirmPicker(const std::set<std::string>& wanted)
    {
        ASSERT_TRUE(td().tapCaption(win(), "多选"));
        td().runFrames(2);
        ASSERT_TRUE(shell->translationPanel().pickerShown());
        for (const auto& box : shell->translationPanel().pickerBoxes())
            if (box->checked() != wanted.contains(box->text()))
                td().tap(box);
        ASSERT_TRUE(td().tapCaption(win(), "确定"));
    }
};

TEST_F(LanguageWindowsGui, EachLanguageChangeBringsTheWindowsInLineAndTitlesTheSpeakerWindow)
{
    projectEnglishAndThai();
    auto& speaker = *shell->display().windows().speakerToolkitWindow();
    ASSERT_EQ(speaker.title(), "原文窗口（流式）");
    // One after the other, each from where the step before left the windows.
    const struct {
        const char* name;
        std::function<void(LanguageWindowsGui&)> change;
        std::vector<std::string> shown, hidden;
    } steps[] = {
        { "the picker adds 日语 and drops 泰语", [](LanguageWindowsGui& t) { t.confirmPicker({ "英语", "日语" }); },
            { "英语", "日语" }, { "泰语" } },
        { "the speaker becomes 英语",
            [](LanguageWindowsGui& t) { t.shell->console().sourceLanguageSelect->setSelected("英语"); },
            { "中文", "日语" }, { "英语", "泰语" } },
        { "the selection is cleared", [](LanguageWindowsGui& t) { t.shell->startStop().clearSelectedTargetLanguages(); },
            {}, { "中文", "英语", "日语", "泰语" } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        speaker.setTitle("原文窗口（流式）");
        step.change(*this);
        const bool inLine = settle([&] {
            return std::ranges::all_of(step.shown, [&](const auto& l) { return windowShown(l); })
                && std::ranges::none_of(step.hidden, [&](const auto& l) { return windowShown(l); });
        });
        for (const auto& l : step.shown)
            EXPECT_TRUE(windowShown(l)) << l << " has no window shown";
        for (const auto& l : step.hidden)
            EXPECT_FALSE(windowShown(l)) << l << "'s window still shows";
        ASSERT_TRUE(inLine);
        EXPECT_EQ(speaker.title(), "原文窗口");
    }
}

// The operator's display font, stored by an earlier run, draws the subtitle
// lines from the start: the speaker window paints its sentence in it, and
// differently once the default font is chosen, and as before once it is
// chosen again.
TEST_F(ShellGui, TheStoredDisplayFontDrawsTheSubtitlesFromTheStart)
{
    const fs::path serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    if (!fs::exists(serif))
        GTEST_SKIP() << "no " << serif;
    auto& prefs = td().app().preferences();
    prefs.setString("ui.display_font", "DejaVuSerif.ttf");
    fs::create_directories(dir / "work/assets/disFonts");
    fs::copy_file(serif, dir / "work/assets/disFonts/DejaVuSerif.ttf");
    build([&](ui::ShellOptions& o) {
        ui::FontFolderRoots roots = ui::defaultFontFolderRoots();
        roots.programDir.reset();
        roots.workingDir = dir / "work";
        o.fontRoots = roots;
    });
    showAndSettle();
    auto& styles = shell->display().styles();
    EXPECT_EQ(styles.displayFontLabel(), "DejaVuSerif");
    ASSERT_TRUE(td().tapCaption(win(), "字幕投屏：隐藏"));
    auto& windows = shell->display().windows();
    ASSERT_TRUE(settle([&] { return windows.speakerToolkitWindow()->visible(); }));
    shell->joint().text().applyASRResult("dashscope", "中文", "Hello World.", true);
    auto& speaker = *windows.speakerToolkitWindow();
    ASSERT_TRUE(settle([&] {
        for (const auto& t : td().shownTexts(speaker))
            if (t.find("Hello World.") != std::string::npos)
                return true;
        return false;
    }));
    // The frames after the reveal paint the same picture.
    auto steady = [&] {
        auto last = td().capture(speaker).pixels;
        for (int i = 0; i < 600; ++i) {
            td().runFrames(3);
            auto now = td().capture(speaker).pixels;
            if (now == last)
                return now;
            last = std::move(now);
        }
        return last;
    };
    const auto stored = steady();
    ASSERT_FALSE(speaker.canvas().needsLayout());
    styles.onDisplayFontSelected("默认");
    EXPECT_TRUE(speaker.canvas().needsLayout()) << "a new display font lays the open window out again";
    const auto fallback = steady();
    EXPECT_NE(fallback, stored) << "the stored font was not the one drawn";
    styles.onDisplayFontSelected("DejaVuSerif");
    EXPECT_EQ(steady(), stored);
    prefs.remove("ui.display_font");
}

TEST_F(LanguageWindowsGui, TheHiddenTranslationCountFollowsThePicker)
{
    td().app().preferences().remove("ui.proj_hidden_trans_langs");
    projectEnglishAndThai();
    shell->display().switches().setTranslationWindowHidden("泰语", true);
    ASSERT_TRUE(settle([&] { return !windowShown("泰语"); }));
    EXPECT_EQ(shell->console().hideTranslationButton->text(), "隐藏译文窗口(1)");
    // 泰语 is no target any more: nothing hidden is counted.
    confirmPicker({ "英语" });
    EXPECT_EQ(shell->console().hideTranslationButton->text(), "隐藏译文窗口");
    shell->display().switches().setTranslationWindowHidden("泰语", false);
    drainWindowOps();
}

} // namespace
