// The shell's capture controls and voice-output rows under Xvfb, over the
// fake sound system: the input drop-down's entries and choices, the level
// throttle and the meter's fall, the clip warning, the capture button,
// capture restarted onto the chosen input for recognition, capture with a
// test audio file, capture after the quit, both voice rows and the speech
// rate with their preferences.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/Shell.h"
#include "tests/fakes/FakeServices.h"
#include "toolkit/testing/TestDriver.h"

#include "ShellFrames.h"
#include "tests/ui/UITestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::AudioSystem;
using toolkit::test::TestDriver;

using uitest::input;

struct AudioControlsGui : ::testing::Test {
    fs::path dir;
    core::ManualClock clock;
    core::Environment env;
    std::unique_ptr<ui::AppContext> ctx;
    std::shared_ptr<platform::FakeWindowControl> native = std::make_shared<platform::FakeWindowControl>();
    std::shared_ptr<platform::FakeAudio> audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    std::unique_ptr<ui::Shell> shell;
    ui::LoginSuccessFn login; // kept by the gate that never signs in by itself

    toolkit::Preferences& prefs() { return TestDriver::instance().app().preferences(); }

    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        char tmpl[] = "/tmp/audio-controls-gui-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(dir / "home/.simulTalk");
        // The shell's variables: its own home and settings folder, and no
        // credentials and no test audio file, so no engine may reach a real service.
        env = core::Environment { { "HOME", (dir / "home").string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "cfg").string() } };
        for (auto k : { "ui.source_lang", "ui.target_langs", "ui.audio_input_device_id", "ui.voice_output_rate" })
            prefs().remove(k);
        for (int n = 0; n < 2; ++n)
            for (auto f : { "lang", "gender", "device", "volume" })
                prefs().remove(ui::voiceOutputSlotPrefKey(n, f));
        audio->setEndpoints(AudioSystem::Direction::Capture, { { "mic1", "Mic A" }, { "mic2", "Mic B" } }, "mic1");
        audio->setEndpoints(AudioSystem::Direction::Render,
            { { "spk0", "Main" }, { "spk1", "Speaker" }, { "spk2", "Speaker" } }, "spk0");
        for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
            std::ofstream(dir / "home/.simulTalk" / n) << R"({"enabled": false})";
    }

    void build()
    {
        ui::AppContextOptions co;
        co.clock = &clock;
        co.environment = env;
        ctx = std::make_unique<ui::AppContext>(std::move(co));
        ui::ShellOptions o = shelltest::shellOptions(*ctx, dir / "home/.simulTalk", audio, native);
        o.iconFolders = { dir / "icons" };
        o.setupLoginWindow = [this](toolkit::Window&, ui::EnqueueUIFn, ui::LoginSuccessFn success) {
            login = std::move(success);
            return std::shared_ptr<ui::LoginPagePort>();
        };
        shell = std::make_unique<ui::Shell>(std::move(o));
        shelltest::registerShellWindows(*native, *shell);
        shell->show();
        td().runFrames(2);
    }

    void TearDown() override
    {
        if (shell)
            shelltest::stopShellOnManualClock(*shell, clock);
        shell.reset();
        ctx.reset();
        if (!dir.empty())
            fs::remove_all(dir);
    }

    TestDriver& td() { return TestDriver::instance(); }
    ui::CaptureControls& capture() { return shell->capture(); }
    audio::State& state() { return capture().recorder().state(); }
    std::string status() { return shell->console().statusLabel->text(); }
    // Frames until `done`; only a hang guard bounds the wait.
    bool settle(const std::function<bool()>& done) { return shelltest::settleFrames(done); }
    // Every snapshot seen and every posted update applied.
    bool quiet(int seen)
    {
        return settle([&] { return capture().seenSnapshots() >= seen && capture().appliedUpdates() == capture().postedUpdates(); });
    }
    void signIn()
    {
        ASSERT_TRUE(login);
        login(ui::LoginIdentity { "本地用户" });
        ASSERT_TRUE(settle([&] { return capture().captureRunning() && !capture().captureBusy(); }));
    }
};

// ---- capture ----

TEST_F(AudioControlsGui, InputEntriesDifferAndEachPicksItsDevice)
{
    build();
    struct Case {
        const char* name;
        std::vector<audio::Device> devices;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases {
        { "two microphones of one name whose ids share their first bytes",
            { input("alsa_input.usb-A1", "USB Mic"), input("alsa_input.usb-B2", "USB Mic"), input("mic1", "Mic A") },
            { "USB Mic (alsa_input.usb-A)", "USB Mic (alsa_input.usb-B)", "Mic A" } },
        { "nameless inputs by position", { input("x1", ""), input("mic1", "Mic A"), input("x2", " ") },
            { "麦克风 1", "Mic A", "麦克风 3" } },
    };
    auto& select = *shell->console().inputDeviceSelect;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state().UpdateDevices(c.devices);
        ASSERT_TRUE(settle([&] { return select.options() == c.labels; }));
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            select.setSelected(c.labels[i]);
            EXPECT_EQ(capture().chosenInputDevice(), c.devices[i].DeviceID);
            EXPECT_EQ(prefs().string("ui.audio_input_device_id"), c.devices[i].DeviceID);
            // The same entry again: no preference written, nothing switched.
            prefs().setString("ui.audio_input_device_id", "untouched");
            select.changeHandler()(c.labels[i]);
            EXPECT_EQ(prefs().string("ui.audio_input_device_id"), "untouched");
        }
        EXPECT_EQ(status(), "状态：已切换音频输入设备");
    }
}

TEST_F(AudioControlsGui, LevelUpdatesWaitFortyMillisecondsOtherChangesGoAtOnce)
{
    build();
    int seen = 0;
    ASSERT_TRUE(settle([&] { return capture().appliedUpdates() > 0; }));
    seen = capture().seenSnapshots();
    ASSERT_TRUE(quiet(seen));
    const int before = capture().postedUpdates();
    // A snapshot every 10 ms for 200 ms.
    for (int i = 1; i <= 20; ++i) {
        clock.advance(10ms);
        state().UpdateLevel(0.5 + 0.01 * i);
        ASSERT_TRUE(quiet(++seen));
    }
    EXPECT_EQ(capture().postedUpdates() - before, 5);

    // Clipping right after: posted at once, the warning and the stroke show.
    state().UpdateClipping(true);
    ASSERT_TRUE(quiet(++seen));
    EXPECT_EQ(capture().postedUpdates() - before, 6);
    auto& c = shell->console();
    EXPECT_TRUE(c.clipWarning->visible());
    ASSERT_TRUE(c.levelMeterBack);
    EXPECT_EQ(c.levelMeterBack->strokeWidth, 2);
    EXPECT_EQ(c.levelMeterBack->strokeColor, (toolkit::Color { 255, 64, 64, 255 }));
    state().UpdateClipping(false);
    ASSERT_TRUE(quiet(++seen));
    EXPECT_FALSE(c.clipWarning->visible());
    EXPECT_EQ(c.levelMeterBack->strokeWidth, 0);
}

TEST_F(AudioControlsGui, TheMeterRisesAtOnceAndFallsTwoHundredthsPerUpdate)
{
    build();
    ASSERT_TRUE(settle([&] { return capture().appliedUpdates() > 0; }));
    auto& c = shell->console();
    auto snap = state().Snapshot();
    const auto sig = ui::deviceListSignature(snap.Devices);
    snap.Level = 0.8;
    capture().applyAudioState(snap, sig);
    EXPECT_EQ(c.levelPercentLabel->text(), "拾音强度：80%");
    EXPECT_EQ(capture().lastRedrawnCells(), 40);
    EXPECT_EQ(c.levelBars[0]->fillColor, ui::levelBarColor(0));
    EXPECT_EQ(c.levelBars[39]->fillColor, ui::levelBarColor(39));
    EXPECT_EQ(c.levelBars[40]->fillColor, ui::LevelBarUnlit);
    snap.Level = 0;
    int updates = 0, redrawn = 0;
    while (c.levelPercentLabel->text() != "拾音强度：0%" && updates < 100) {
        capture().applyAudioState(snap, sig);
        redrawn += capture().lastRedrawnCells();
        EXPECT_LE(capture().lastRedrawnCells(), 1) << "only the cells whose colour changes";
        ++updates;
    }
    EXPECT_EQ(updates, 40);
    EXPECT_EQ(redrawn, 40);
    EXPECT_EQ(c.levelBars[0]->fillColor, ui::LevelBarUnlit);
}

TEST_F(AudioControlsGui, CaptureFollowsLoginTheButtonAndRecognitionStart)
{
    build();
    EXPECT_FALSE(capture().captureRunning()) << "no capture before login";
    EXPECT_EQ(status(), "状态：登录后自动开始拾音");
    signIn();
    EXPECT_EQ(capture().recorder().CaptureDeviceID(), "mic1");
    const auto beforeStop = state().Snapshot();

    // Two quick taps: the second lands on the disabled button, one toggle runs.
    auto& button = *shell->console().captureButton.Button;
    button.tap();
    EXPECT_TRUE(button.disabled());
    button.tap();
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_FALSE(capture().captureRunning());
    EXPECT_TRUE(capture().recorder().CaptureDeviceID().empty());
    EXPECT_EQ(status(), "状态：本地音频采集已停止");
    // A snapshot from before the stop, reaching the window late, does not
    // bring the running flag back.
    capture().applyAudioState(beforeStop, ui::deviceListSignature(beforeStop.Devices));
    EXPECT_FALSE(capture().captureRunning());
    ASSERT_TRUE(settle([&] { return button.text() == "开始采集" && !button.disabled(); }));

    // The armed monitor brings it back at its next tick.
    clock.advance(2500ms);
    ASSERT_TRUE(settle([&] { return capture().captureRunning() && !capture().captureBusy(); }));

    // Capture runs on another input than the chosen one: recognition start
    // restarts it on the chosen input, then starts recognition again.
    auto& select = *shell->console().inputDeviceSelect;
    ASSERT_TRUE(settle([&] { return select.options().size() == 2; }));
    select.setSelected("Mic B");
    ASSERT_EQ(capture().chosenInputDevice(), "mic2");
    ASSERT_TRUE(settle([&] { return capture().recorder().CaptureDeviceID() == "mic2"; })) << "switched live";
    capture().recorder().SwitchDevice("mic1");
    EXPECT_FALSE(capture().ensureCaptureForASR());
    EXPECT_EQ(status(), "状态：正在切换音频输入设备...");
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_EQ(capture().recorder().CaptureDeviceID(), "mic2");
    EXPECT_TRUE(capture().ensureCaptureForASR()) << "right after the restart";
    EXPECT_TRUE(capture().ensureCaptureForASR()) << "on the chosen input";
}

// With a test audio file the monitor leaves capture alone (login and its
// ticks start nothing); the button and recognition start still start it,
// and the file plays without the input being opened.
TEST_F(AudioControlsGui, WithATestAudioFileOnlyTheButtonAndRecognitionStartCapture)
{
    const auto wav = dir / "speech.wav";
    std::ofstream(wav, std::ios::binary) << fakes::sampleSpeechWAV();
    env = env.with("SIMULTALK_TEST_AUDIO", wav.string());
    build();
    ASSERT_TRUE(login);
    login(ui::LoginIdentity { "本地用户" });
    auto monitorLeftItAlone = [&] {
        capture().ensureCaptureRunning(); // what each tick of the device refresh does
        return !capture().captureBusy() && !capture().captureRunning();
    };
    EXPECT_TRUE(monitorLeftItAlone()) << "after login";

    auto& button = *shell->console().captureButton.Button;
    button.tap();
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_TRUE(capture().captureRunning());
    EXPECT_EQ(status(), "状态：本地音频采集已启动");
    button.tap();
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_EQ(status(), "状态：本地音频采集已停止");
    EXPECT_TRUE(monitorLeftItAlone()) << "after the button stopped it";

    EXPECT_FALSE(capture().ensureCaptureForASR());
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_TRUE(capture().captureRunning());
    EXPECT_EQ(capture().recorder().CaptureDeviceID(), "mic1");
    EXPECT_EQ(audio->openAttempts("mic1"), 0) << "the file stands in for the input";
}

// The quit has the last word on capture: the device refresh still ticks
// until the shell's tasks stop, and its monitor starts nothing after it.
// A capture failure comes on its own: it stays on the status line over the
// live run's progress until capture works again.
TEST_F(AudioControlsGui, ACaptureFailureStaysOnTheStatusLineUntilCaptureWorks)
{
    build();
    signIn();
    // In the operator's words; "device gone" goes to the log.
    const std::string failed = "状态：本地音频采集出错，正在自动重试；一直出错请换一个音频输入设备";
    clock.advance(ui::operatorStatusReadable); // the start's answer is read
    state().UpdateLastError("device gone");
    ASSERT_TRUE(settle([&] { return status() == failed; })) << status();
    // An answer shows for its time; the failure, still true, comes back.
    shell->labels().setStatusText("状态：已清屏");
    td().runFrames(2);
    EXPECT_EQ(status(), "状态：已清屏");
    clock.advance(ui::operatorStatusReadable);
    ASSERT_TRUE(settle([&] { return status() == failed; })) << status();
    clock.advance(10s);
    auto& scheduler = shell->joint().translation().scheduler;
    scheduler.SetState(ui::TranslationStateRecognizing);
    scheduler.SetState(ui::TranslationStateTranslating);
    ASSERT_TRUE(settle([&] { return ctx->queue().depth() == 0; }));
    td().runFrames(3);
    EXPECT_EQ(status(), failed);
    state().UpdateLastError("");
    ASSERT_TRUE(settle([&] { return status() == "状态：音频输入已恢复"; })) << status();
}

TEST_F(AudioControlsGui, NoTickStartsCaptureAfterTheQuit)
{
    build();
    signIn();
    // Stopped through the button, and the quit comes before the next tick.
    shell->console().captureButton.Button->tap();
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    ASSERT_FALSE(capture().captureRunning());
    shell->shutdown().quitApplication();
    capture().ensureCaptureRunning();
    EXPECT_FALSE(capture().captureBusy());
    EXPECT_TRUE(capture().recorder().CaptureDeviceID().empty());
    // A start that slipped through ends here rather than in the teardown.
    capture().endCaptureForQuit();
    (void)capture().recorder().Stop(core::Context::background());
}

TEST_F(AudioControlsGui, RecognitionStartBringsUpStoppedCapture)
{
    build();
    EXPECT_FALSE(capture().ensureCaptureForASR());
    EXPECT_EQ(status(), "状态：正在启动本地音频采集...");
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_TRUE(capture().captureRunning());
    EXPECT_NE(status(), "状态：正在启动本地音频采集...") << "recognition start ran again";
    EXPECT_TRUE(capture().ensureCaptureForASR());
}

// A recognition start while the login's own capture start still waits for
// the sound server: the start is kept, and once capture runs recognition is
// started again (without an engine it says so), instead of being dropped
// while the line promises it.
TEST_F(AudioControlsGui, ARecognitionStartDuringTheLoginsCaptureStartIsKept)
{
    build();
    audio->holdListings(true);
    ASSERT_TRUE(login);
    login(ui::LoginIdentity { "本地用户" });
    ASSERT_TRUE(settle([&] { return capture().captureBusy(); }));
    EXPECT_FALSE(capture().ensureCaptureForASR());
    EXPECT_TRUE(capture().recognitionRequested());
    audio->holdListings(false);
    ASSERT_TRUE(settle([&] { return capture().captureRunning() && !capture().recognitionRequested(); }));
    EXPECT_TRUE(settle([&] { return status() == "状态：ASR 未配置，请检查配置文件"; })) << status();
}

// A request that waits is dropped at the logout, its promise withdrawn in
// words; and a capture start that fails says so instead of recognition
// starting.
TEST_F(AudioControlsGui, AWaitingRecognitionStartEndsInWords)
{
    build();
    audio->holdListings(true);
    login(ui::LoginIdentity { "本地用户" });
    ASSERT_TRUE(settle([&] { return capture().captureBusy(); }));
    EXPECT_FALSE(capture().ensureCaptureForASR());
    capture().stopCaptureMonitor();
    EXPECT_FALSE(capture().recognitionRequested()) << "the logout drops it";
    EXPECT_TRUE(settle([&] { return status() == "状态：已退出登录，不再等音频采集就绪后开启 ASR"; }))
        << "and withdraws the promise in words: " << status();
    audio->holdListings(false);
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_FALSE(capture().recognitionRequested());
}

TEST_F(AudioControlsGui, ARecognitionStartWhoseCaptureCannotStartSaysSo)
{
    build();
    audio->failListing(AudioSystem::Direction::Capture, core::Error("pa_context_get_source_info_list failed: Timeout"));
    EXPECT_FALSE(capture().ensureCaptureForASR());
    ASSERT_TRUE(settle([&] { return !capture().captureBusy(); }));
    EXPECT_FALSE(capture().recognitionRequested());
    EXPECT_TRUE(settle([&] { return status() == "状态：启动 ASR 失败，本地音频采集未启动"; })) << status();
    audio->failListing(AudioSystem::Direction::Capture, std::nullopt);
}

// ---- voice output ----

TEST_F(AudioControlsGui, VoiceRowsOfferVoicedTargetsAndStoreTheirSlots)
{
    prefs().setString(ui::voiceOutputSlotPrefKey(1, "lang"), "法语");
    prefs().setFloat("ui.voice_output_rate", 3);
    build();
    EXPECT_EQ(prefs().floating("ui.voice_output_rate"), 2) << "start-up writes the clamped rate back";
    ASSERT_TRUE(shell->voiceOutput().rateSelect());
    EXPECT_EQ(shell->voiceOutput().rateSelect()->selected(), "2.0 倍");

    shell->joint().translation().languages.replaceSelection({ "英语", "缅甸语", "泰语" });
    shell->voiceOutput().refreshVoiceOutputPanel();
    const auto& rows = shell->voiceOutput().panel().rows;
    // The outputs are listed off the window's thread; the rows offer them
    // once the listing is in.
    ASSERT_TRUE(settle([&] { return rows.size() == 2 && rows[0]->device->options().size() == 4; }));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->language->options(), (std::vector<std::string> { "英语", "泰语" }));
    EXPECT_EQ(rows[0]->device->options(),
        (std::vector<std::string> { "（系统默认输出设备）", "默认输出设备 - Main", "Speaker", "Speaker (spk2)" }));
    EXPECT_EQ(rows[0]->device->selected(), "（系统默认输出设备）");
    EXPECT_FALSE(rows[0]->on);

    // On without touching anything else.
    rows[0]->toggle.Button->tap();
    EXPECT_EQ(shell->voiceOutput().panel().rows[0]->toggle.Button->text(), "启用");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "lang")), "英语");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "gender")), "female");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "device")), "");
    EXPECT_EQ(prefs().floating(ui::voiceOutputSlotPrefKey(0, "volume")), 1);
    ASSERT_TRUE(settle([&] { return status() == "状态：同传翻译语音输出第 1 路已设置为 英语 / 女声"; })) << status();

    // The second output device of a shared name is its own choice.
    rows[0]->device->setSelected("Speaker (spk2)");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "device")), "spk2");

    // Off.
    rows[0]->toggle.Button->tap();
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "lang")), "");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "gender")), "");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "device")), "");
    EXPECT_EQ(prefs().floating(ui::voiceOutputSlotPrefKey(0, "volume")), 1);

    // Row 2 is on with a language no longer offered: a voice change turns it off.
    EXPECT_TRUE(rows[1]->on);
    EXPECT_EQ(rows[1]->language->selected(), "");
    rows[1]->voice->setSelected("男声");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(1, "lang")), "");
    ASSERT_TRUE(settle([&] { return status() == "状态：同传翻译语音输出第 2 路已关闭"; })) << status();
}

// An output that disappeared since it was chosen shows as the system
// default, while the stored choice stays until the row is applied again.
TEST_F(AudioControlsGui, AVanishedOutputShowsAsTheSystemDefault)
{
    prefs().setString(ui::voiceOutputSlotPrefKey(0, "lang"), "英语");
    prefs().setString(ui::voiceOutputSlotPrefKey(0, "device"), "spk9");
    build();
    shell->joint().translation().languages.replaceSelection({ "英语" });
    shell->voiceOutput().refreshVoiceOutputPanel();
    const auto& rows = shell->voiceOutput().panel().rows;
    ASSERT_TRUE(settle([&] { return rows.size() == 2 && rows[0]->device->options().size() == 4; }));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->on);
    EXPECT_EQ(rows[0]->language->selected(), "英语");
    EXPECT_EQ(rows[0]->device->selected(), "（系统默认输出设备）");
    EXPECT_EQ(prefs().string(ui::voiceOutputSlotPrefKey(0, "device")), "spk9");
}

// The sound system cannot list its outputs (a server that does not
// answer): the rows offer the system default, and the line says why until a
// listing succeeds.
TEST_F(AudioControlsGui, AnOutputListThatCannotBeReadIsHeldUntilOneIs)
{
    audio->failListing(AudioSystem::Direction::Render, core::wrap("pa_context_connect failed", platform::ErrAudioTimeout));
    build();
    clock.advance(ui::operatorStatusReadable); // the start's answer is read
    const std::string failed
        = "状态：声音系统没有应答，读不到输出设备列表，语音输出先用系统默认输出设备；它恢复后会自动重新读取";
    ASSERT_TRUE(settle([&] { return status() == failed; })) << status();
    const auto& rows = shell->voiceOutput().panel().rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->device->options(), std::vector<std::string> { "（系统默认输出设备）" });
    clock.advance(10s);
    shell->joint().translation().scheduler.SetState(ui::TranslationStateTranslating);
    ASSERT_TRUE(settle([&] { return ctx->queue().depth() == 0; }));
    EXPECT_EQ(status(), failed) << "held over the run's progress";

    audio->failListing(AudioSystem::Direction::Render, std::nullopt);
    shell->voiceOutput().refreshVoiceOutputPanel();
    ASSERT_TRUE(settle([&] { return rows.size() == 2 && rows[0]->device->options().size() == 4; }));
    shell->joint().translation().scheduler.SetState(ui::TranslationStateIdle);
    ASSERT_TRUE(settle([&] { return status() == "状态：等待输入"; })) << status();
}

// A listing that fails is tried again on the clock: once the sound server
// answers, the failure is over without the operator doing anything.
TEST_F(AudioControlsGui, AnOutputListFailureEndsOnceTheServerAnswersAgain)
{
    audio->failListing(AudioSystem::Direction::Render, core::wrap("pa_context_connect failed", platform::ErrAudioTimeout));
    build();
    clock.advance(ui::operatorStatusReadable); // the start's answer is read
    const std::string failed
        = "状态：声音系统没有应答，读不到输出设备列表，语音输出先用系统默认输出设备；它恢复后会自动重新读取";
    ASSERT_TRUE(settle([&] { return status() == failed; })) << status();
    audio->failListing(AudioSystem::Direction::Render, std::nullopt);
    clock.advance(5s);
    const auto& rows = shell->voiceOutput().panel().rows;
    ASSERT_TRUE(settle([&] { return status() != failed && rows.size() == 2 && rows[0]->device->options().size() == 4; }))
        << status();
}

TEST_F(AudioControlsGui, TheRateRowShowsTheNearestRate)
{
    struct Case {
        double stored;
        const char* shown;
    };
    for (const auto& c : { Case { 1.6, "1.5 倍" }, Case { 0.9, "0.8 倍" }, Case { 3, "2.0 倍" }, Case { 1, "1.0 倍（默认）" },
             Case { -1, "1.0 倍（默认）" } }) {
        struct Rate final : ui::VoiceOutputRatePort {
            double stored = 0, set = 0;
            double currentRate() const override { return stored; }
            void setRate(double r) override { set = r; }
            void showStatus(const std::string&) override { }
        } rate;
        rate.stored = c.stored;
        std::shared_ptr<toolkit::Select> select;
        auto row = ui::buildVoiceOutputRateRow(rate, &select);
        ASSERT_TRUE(select);
        EXPECT_EQ(select->selected(), c.shown) << c.stored;
        EXPECT_EQ(rate.set, 0) << "preselection fires nothing";
    }
    build();
    auto select = shell->voiceOutput().rateSelect();
    select->setSelected("1.8 倍");
    EXPECT_EQ(prefs().floating("ui.voice_output_rate"), 1.8);
    EXPECT_EQ(status(), "状态：语音播报语速已设置为 1.8 倍");
}

} // namespace
