// The console's settings windows with the whole shell running under Xvfb:
// the recognition settings of both engines saved into the user's files (and
// a refused entry that leaves the file alone), hot words saved from their
// window, and the sensitive words and replacement rules reaching the
// speaker's subtitle.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/ui/recognition/ASREngineLabels.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"

#include "ShellFrames.h"

namespace {

namespace fs = std::filesystem;
using toolkit::test::TestDriver;

// Each test drives a complete shell, built by the fixture in a fresh temporary home, the way an
// operator would: tap a console button, type into the entries, tap save, and run frames until the
// status line or subtitle shows the expected text. Only then does it read back the settings file,
// the preferences or the reopened window. Settings files and cleared preferences must be in place
// before the shell is built, because they set its starting state. Files are read as raw bytes, so
// a refused save can be compared with the earlier content exactly.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Members are destroyed in reverse order, so the shell goes before the fakes, the context and the
// clock. Keep the clock declared above the context, which is given a pointer to it.
struct ConsoleSettingsGui : ::testing::Test {
    fs::path dir;
    core::ManualClock clock;
    std::unique_ptr<ui::AppContext> ctx;
    std::shared_ptr<platform::FakeWindowControl> native = std::make_shared<platform::FakeWindowControl>();
    std::shared_ptr<platform::FakeAudio> audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    std::unique_ptr<ui::Shell> shell;

    fs::path home() const { return dir / "home/.simulTalk"; }
    TestDriver& td() { return TestDriver::instance(); }
    toolkit::Window& win() { return shell->mainWindow(); }
    // Reads the label again on every call, so a condition polled by settle sees the newest text.
    std::string status() { return shell->console().statusLabel->text(); }
    bool settle(const std::function<bool()>& done) { return shelltest::settleFrames(done); }

    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        // mkdtemp writes the generated name over the X's, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/console-settings-gui-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(home());
        // The preferences belong to the driver's single app and outlive a test. Without this the
        // Fun-ASR test would leave "fun_asr" as the engine, and the Qwen test would then open the
        // wrong settings window.
        auto& prefs = td().app().preferences();
        for (auto k : { "ui.source_lang", "ui.target_langs", "ui.translate_enabled", "ui.asr_engine", "ui.ds_model",
                 "ui.bystander_filter", "ui.sensitive_words", "ui.replacement_rules" })
            prefs.remove(k);
        audio->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
        // Both cloud engines on without a key: nothing connects, since no
        // test starts recognition; Azure off.
        std::ofstream(home() / "asr_qwen.json") << R"({"enabled": true})";
        std::ofstream(home() / "asr_dashscope.json") << R"({"enabled": true})";
        std::ofstream(home() / "asr_azure.json") << R"({"enabled": false})";

        ui::AppContextOptions co;
        co.clock = &clock;
        // HOME is the parent of home(): the settings files sit in its .simulTalk subfolder.
        co.environment = core::Environment { { "HOME", (dir / "home").string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "cfg").string() } };
        ctx = std::make_unique<ui::AppContext>(std::move(co));
        ui::ShellOptions o = shelltest::shellOptions(*ctx, home(), audio, native);
        o.iconFolders = { dir / "icons" };
        // Replaces the region probe with one that reports no results, whatever keys it is handed.
        o.regionProbe = [](const core::Context&, const std::map<dashscope::Region, std::string>&) {
            return std::vector<dashscope::ProbeResult> {};
        };
        shell = std::make_unique<ui::Shell>(std::move(o));
        shelltest::registerShellWindows(*native, *shell);
        shell->show();
        // The tests tap buttons of the console page, so setup is complete only once the login page
        // has gone.
        ASSERT_TRUE(settle([&] { return !shell->loginPageShown(); }));
        td().runFrames(2);
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so the shell may be null and the folder
        // name empty. An empty name must not reach remove_all.
        if (shell) {
            // Tool windows a test left open are closed while the shell that manages them is still
            // alive. A manager with no open window returns null and is passed over.
            auto& rc = shell->consoleWindows().recognition();
            auto& wf = shell->consoleWindows().wordFilters();
            for (auto* m : { &rc.asrConfigWindows(), &rc.hotwordWindows(), &wf.sensitiveWordsWindows(), &wf.replacementRulesWindows() })
                if (auto w = m->window())
                    ui::closeTrackedWindow(*w);
            shelltest::stopShellOnManualClock(*shell, clock);
        }
        // The shell was built from options that refer to the context, so it is freed first. The
        // folder goes last, after its users.
        shell.reset();
        ctx.reset();
        if (!dir.empty())
            fs::remove_all(dir);
    }

    // Taps a console button and returns the window its manager now holds.
    std::shared_ptr<toolkit::Window> open(const char* caption, ui::ToggleWindowManager& manager)
    {
        // Null here means the caption could not be tapped. The console buttons toggle, so call
        // this only while the window is closed: a tap on an open one closes it.
        if (!td().tapCaption(win(), caption))
            return nullptr;
        td().runFrames(2);
        return manager.window();
    }
    std::shared_ptr<toolkit::Entry> entry(toolkit::Window& w, std::string_view placeholder)
    {
        // Entries are told apart by their placeholder, which must match character for character,
        // full-width punctuation included. No match gives null, which callers check before typing.
        return td().find<toolkit::Entry>(w, [&](toolkit::Entry& e) { return e.placeholder() == placeholder; });
    }
    // Parses the file from disk at each call. A missing file reads as empty text, which makes
    // parse throw and fails the test.
    nlohmann::json file(const char* name) { return nlohmann::json::parse(readText(home() / name)); }
};

// One refused entry per rule of the window's validation: the status line
// says why and the settings file keeps its bytes.
struct RefusedEntry {
    // A label used by the test's own loop to pick the entry, not a widget name. A label the loop
    // does not compare against falls through to its last entry.
    const char* field;
    const char* typed;
    const char* status;
};

TEST_F(ConsoleSettingsGui, QwenSettingsSaveIntoTheFileAndRefusedEntriesLeaveIt)
{
    auto& rc = shell->consoleWindows().recognition();
    auto w = open("ASR识别配置", rc.asrConfigWindows());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), "ASR识别配置 (Qwen3-ASR)");
    auto threshold = entry(*w, "例如：0.3（范围 0.0 - 1.0）");
    auto duration = entry(*w, "例如：350（单位：毫秒）");
    ASSERT_TRUE(threshold && duration);

    // The spaces are deliberate: " 0.4 " must be accepted, stored as the number 0.4, reported as
    // 0.40 and shown as "0.4" when the window is reopened.
    threshold->setText(" 0.4 ");
    duration->setText("900");
    ASSERT_TRUE(td().tapCaption(*w, "保存配置"));
    ASSERT_TRUE(settle([&] { return status() == "状态：ASR识别配置已保存 (阈值 0.40, 静音 900ms)，正在应用到当前识别会话"; }))
        << status();
    auto saved = file("asr_qwen.json");
    EXPECT_DOUBLE_EQ(saved["vad_threshold"].get<double>(), 0.4);
    EXPECT_EQ(saved["silence_duration_ms"], 900);
    // This key came from the file SetUp wrote and is not typed here, so its survival shows that
    // saving keeps settings already in the file.
    EXPECT_EQ(saved["enabled"], true);
    EXPECT_FALSE(shell->joint().recognition().control->asrRunning()) << "a stopped session is not restarted";

    // Taken after the good save, so the reference bytes hold 0.4 and 900.
    const std::string before = readText(home() / "asr_qwen.json");
    const RefusedEntry cases[] = {
        { "threshold", "abc", "状态：ASR识别配置保存失败 - 语音活动检测阈值格式无效" },
        { "threshold", "1.5", "状态：ASR识别配置保存失败 - 语音活动检测阈值需在 0 到 1 之间" },
        { "duration", "0", "状态：ASR识别配置保存失败 - 静音判定时长需为正整数" },
        { "duration", "3.5", "状态：ASR识别配置保存失败 - 静音判定时长需为正整数" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.typed);
        // Both entries go back to valid values first, so just one is wrong per round. Otherwise
        // the "1.5" of the second case would still be in the threshold when the duration "0" is
        // tried.
        threshold->setText("0.4");
        duration->setText("900");
        (std::string_view(c.field) == "threshold" ? threshold : duration)->setText(c.typed);
        ASSERT_TRUE(td().tapCaption(*w, "保存配置"));
        ASSERT_TRUE(settle([&] { return status() == c.status; })) << status();
        EXPECT_EQ(readText(home() / "asr_qwen.json"), before);
    }

    // The second tap closes the window; the next one shows the saved values.
    ASSERT_TRUE(td().tapCaption(win(), "ASR识别配置"));
    td().runFrames(2);
    // The shared pointer keeps the window object alive after closing, so its state can still be
    // asked.
    EXPECT_TRUE(w->closed());
    w = open("ASR识别配置", rc.asrConfigWindows());
    ASSERT_TRUE(w);
    // The entries are looked up again because the earlier pointers belong to the closed window.
    EXPECT_EQ(entry(*w, "例如：0.3（范围 0.0 - 1.0）")->text(), "0.4");
    EXPECT_EQ(entry(*w, "例如：350（单位：毫秒）")->text(), "900");
}

TEST_F(ConsoleSettingsGui, ChoosingFunASROpensTheDashScopeWindowWhichSavesItsFile)
{
    auto& rc = shell->consoleWindows().recognition();
    auto& engines = *shell->console().engineSelect;
    // The same button and window manager serve both engines; the engine chosen here decides which
    // settings window opens, as the title check below confirms.
    ASSERT_TRUE(td().pickOption(engines, ui::asrLabelFunASR));
    td().runFrames(2);
    EXPECT_EQ(shell->joint().recognition().control->engineID(), "fun_asr");
    EXPECT_EQ(td().app().preferences().string("ui.asr_engine"), "fun_asr");

    auto w = open("ASR识别配置", rc.asrConfigWindows());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), "ASR识别配置 (Qwen-Audio-3.0 / Fun-ASR)");
    auto silence = entry(*w, "例如：300（单位：毫秒，范围 200-6000）");
    auto noise = entry(*w, "例如：-0.2（范围 -1.0 到 1.0，留空表示不下发该参数）");
    auto sentences = entry(*w, "例如：5（最多保留几句，服务端上限 5 句）");
    ASSERT_TRUE(silence && noise && sentences);

    // Refused rows first: the file stays as the operator wrote it.
    const std::string before = readText(home() / "asr_dashscope.json");
    // 199 and 6001 lie one step outside the accepted range of 200 to 6000, so they pin both of its
    // ends.
    const RefusedEntry cases[] = {
        { "silence", "199", "状态：ASR识别配置保存失败 - 静音判定时长需为 200-6000 之间的整数" },
        { "silence", "6001", "状态：ASR识别配置保存失败 - 静音判定时长需为 200-6000 之间的整数" },
        { "noise", "-1.5", "状态：ASR识别配置保存失败 - 人声/噪音判定阈值需在 -1.0 到 1.0 之间，或留空" },
        { "sentences", "0", "状态：ASR识别配置保存失败 - 上下文保留句数需为正整数" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.typed);
        // Resetting all three keeps a bad value from leaking into the next round: "6001" would
        // otherwise still be in the silence entry when the noise value "-1.5" is tried.
        silence->setText("1200");
        noise->setText("");
        sentences->setText("");
        // A string_view compares characters; comparing the two char pointers would compare
        // addresses.
        const std::string_view f = c.field;
        (f == "silence" ? silence : f == "noise" ? noise : sentences)->setText(c.typed);
        ASSERT_TRUE(td().tapCaption(*w, "保存配置"));
        ASSERT_TRUE(settle([&] { return status() == c.status; })) << status();
        EXPECT_EQ(readText(home() / "asr_dashscope.json"), before);
    }

    silence->setText("1200");
    noise->setText("-0.2");
    sentences->setText("4");
    auto multi = td().findByCaption<toolkit::Check>(*w, "多阈值模式（防止 VAD 把句子切得过长）");
    ASSERT_TRUE(multi);
    // The starting state is read, not assumed, so the later check holds whichever way the box is
    // set by default.
    const bool wasMulti = multi->checked();
    td().tap(multi);
    ASSERT_TRUE(td().tapCaption(*w, "保存配置"));
    // rfind with position 0 tests for a prefix, so whatever follows the silence part of the
    // message is left open.
    ASSERT_TRUE(settle([&] { return status().rfind("状态：ASR识别配置已保存 (静音 1200ms)", 0) == 0; })) << status();
    auto saved = file("asr_dashscope.json");
    EXPECT_EQ(saved["max_sentence_silence"], 1200);
    EXPECT_EQ(saved["multi_threshold_mode_enabled"], !wasMulti);
    EXPECT_DOUBLE_EQ(saved["speech_noise_threshold"].get<double>(), -0.2);
    EXPECT_EQ(saved["context_max_sentences"], 4);
}

TEST_F(ConsoleSettingsGui, HotWordsSavedInTheirWindowAreTheUsersFileAndShowAgain)
{
    auto& rc = shell->consoleWindows().recognition();
    auto w = open("热词识别优化", rc.hotwordWindows());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), "热词配置");
    // Without a condition the search accepts any entry in the window, so a second entry added
    // there would call for a more exact lookup.
    auto words = td().find<toolkit::Entry>(*w);
    ASSERT_TRUE(words);
    words->setText(" 曼谷 \n\n湄南河\n曼谷");
    ASSERT_TRUE(td().tapCaption(*w, "保存热词"));
    ASSERT_TRUE(settle([&] { return status() == "状态：热词已保存，下次识别会话生效"; })) << status();
    // Trimmed, blank lines dropped, repeats kept: the operator's list as typed.
    EXPECT_EQ(file("asr_qwen.json")["hotwords"], (nlohmann::json { "曼谷", "湄南河", "曼谷" }));
    // The count includes repeats: two different words, one of them typed twice, give 3.
    EXPECT_TRUE(td().find<toolkit::Label>(*w, [](toolkit::Label& l) { return l.text() == "当前热词数：3"; }));

    // Closed and opened again, the window reads the list back.
    ASSERT_TRUE(td().tapCaption(win(), "热词识别优化"));
    td().runFrames(2);
    w = open("热词识别优化", rc.hotwordWindows());
    ASSERT_TRUE(w);
    EXPECT_EQ(td().find<toolkit::Entry>(*w)->text(), "曼谷\n湄南河\n曼谷");
}

TEST_F(ConsoleSettingsGui, WordFiltersAddedInTheirWindowsChangeTheSpeakersSubtitleAtOnce)
{
    auto& windows = shell->display().windows();
    ASSERT_TRUE(windows.speakerDisplay());
    auto committed = [&] { return windows.speakerDisplay()->model().committed(); };
    // The sentence is handed straight to the text side, so no recognition session has to run.
    shell->joint().text().applyASRResult("dashscope", "中文", "大家好，会议开始。", true);
    ASSERT_TRUE(settle([&] { return committed().find("大家好，会议开始。") != std::string::npos; })) << committed();

    auto& wf = shell->consoleWindows().wordFilters();
    auto words = open("敏感词配置", wf.sensitiveWordsWindows());
    ASSERT_TRUE(words);
    auto wordEntry = entry(*words, "每行输入一个敏感词，点击添加敏感词保存");
    ASSERT_TRUE(wordEntry);
    wordEntry->setText("大家好");
    ASSERT_TRUE(td().tapCaption(*words, "添加敏感词"));
    // The sentence was committed before the word was added, so this shows that text already on
    // display is filtered again.
    ASSERT_TRUE(settle([&] { return committed().find("大家好") == std::string::npos; })) << committed();
    // Guards against a false pass: an emptied subtitle would also lack the sensitive word.
    EXPECT_NE(committed().find("会议开始。"), std::string::npos) << committed();
    EXPECT_EQ(status(), "状态：已保存 1 个敏感词");
    EXPECT_EQ(td().app().preferences().string(std::string(translate::sensitiveWordsPrefKey)), "大家好");

    auto rules = open("替换词配置", wf.replacementRulesWindows());
    ASSERT_TRUE(rules);
    auto from = entry(*rules, "原词");
    auto to = entry(*rules, "替换后词");
    ASSERT_TRUE(from && to);
    from->setText("会议");
    to->setText("大会");
    ASSERT_TRUE(td().tapCaption(*rules, "添加替换词"));
    // The rule turns "会议开始。" into "大会开始。" in the same committed sentence, with no new recognition
    // result.
    ASSERT_TRUE(settle([&] { return committed().find("大会开始。") != std::string::npos; })) << committed();
    EXPECT_EQ(committed().find("大家好"), std::string::npos) << "the sensitive word stays filtered: " << committed();
    EXPECT_EQ(status(), "状态：已保存 1 条替换规则");
    // Checks only that something was stored, leaving the format of the saved rules open.
    EXPECT_FALSE(td().app().preferences().string(std::string(translate::replacementRulesPrefKey)).empty());
    // The translation side filters with the same lists.
    const auto* lists = shell->joint().translation().seams.protection;
    ASSERT_TRUE(lists);
    EXPECT_EQ(*lists->sensitiveWords(), std::vector<std::string> { "大家好" });
    EXPECT_EQ(*lists->replacementRules(), (std::vector<translate::ReplacementRule> { { "会议", "大会" } }));
}

} // namespace
