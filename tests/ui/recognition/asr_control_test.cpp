/*
 * Drives the recognition control through starts, stops, restarts and engine switches, with fakes
 * for the engines, the selects, the sessions and the windows. A test calls the control on its own
 * thread and reads what the fakes recorded, while the fake sessions run on theirs until they are
 * stopped. Whatever happens there notifies one shared signal, so a test waits for a condition
 * instead of sleeping. Time comes from a fake clock that the test advances. Work posted to the UI
 * queue runs when the test pumps it, which lets a test place a stop between a post and its effect.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/audio/SpeechGate.h"

#include "tests/ui/recognition/FakeASREngines.h"
#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "tests/ui/TestPrefs.h"
#include "internal/ui/recognition/ASRControl.h"

namespace {

using namespace std::chrono_literals;

// A select without a window. A choice made through setSelected calls the change handler at once,
// on the caller's thread, as if the operator had made it.
class FakeSelect : public ui::ASRSelectPort {
public:
    std::vector<std::string> options() const override { return m_options; }
    void setOptions(std::vector<std::string> options) override
    {
        m_options = std::move(options);
        // A choice that the new list no longer holds is cleared, without telling the handler.
        if (std::find(m_options.begin(), m_options.end(), m_selected) == m_options.end())
            m_selected.clear();
    }
    std::string selected() const override { return m_selected; }
    void setSelected(const std::string& label) override
    {
        // An unknown label leaves the choice as it is and does not reach the handler, so a test
        // that picks a label also proves it was offered.
        if (std::find(m_options.begin(), m_options.end(), label) == m_options.end())
            return;
        m_selected = label;
        // Called after the choice is stored, so a handler that asks for selected() gets the new
        // label. It also runs when the label was already chosen.
        if (m_handler)
            m_handler(label);
    }
    // Takes the label without looking at the options and without calling the handler.
    void setSelectedQuietly(const std::string& label) override { m_selected = label; }
    void setChangeHandler(std::function<void(const std::string&)> fn) override { m_handler = std::move(fn); }
    void setEnabled(bool on) override { enabled = on; }
    void refresh() override { ++refreshes; }

    bool enabled = true;
    int refreshes = 0;

private:
    std::vector<std::string> m_options;
    std::string m_selected;
    std::function<void(const std::string&)> m_handler;
};

// Sessions that run until their context ends and record how they started.
// Each start and end notifies the signal the test waits on.
struct SessionLog {
    std::shared_ptr<StateSignal> signal;
    std::mutex mu;
    std::vector<std::string> started; // "qwen", "ds", "azure:<start language>"
    std::atomic<int> running { 0 };

    // Writes the entry before it raises `running`, so a test that has seen the count finds the
    // entry in list().
    void begin(std::string s)
    {
        {
            std::lock_guard lk(mu);
            started.push_back(std::move(s));
        }
        ++running;
        signal->notify();
    }
    void end()
    {
        --running;
        signal->notify();
    }
    std::vector<std::string> list()
    {
        std::lock_guard lk(mu);
        return started;
    }
    // Blocks until the context's stop is requested. The predicate stays false and nobody else
    // knows the condition variable, so the stop token is the one way out; if the stop came
    // earlier, the wait returns at once.
    static void waitForEnd(const ui::ASRSessionParts& env)
    {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lk(m);
        cv.wait(lk, env.ctx.token(), [] { return false; });
    }
};

// Builds a control on top of the recognised-text fixture. The members before the control are its
// engines, its settings and the records that the tests compare; test bodies change plain members
// such as `speaker` or `captureReady` to alter what the ports answer next.
struct ControlFixture : RecognizedTextFixture {
    MapPrefs prefs;
    std::shared_ptr<FakeQwenEngine> qwen = std::make_shared<FakeQwenEngine>();
    std::shared_ptr<FakeDashScopeEngine> ds = std::make_shared<FakeDashScopeEngine>();
    std::shared_ptr<FakeAzureEngine> azure = std::make_shared<FakeAzureEngine>();
    std::shared_ptr<ui::BystanderFilter> bystanders = ui::newBystanderFilter();
    FakeSelect engineSelect;
    FakeSelect cutSelect;
    SessionLog sessions { signal };

    std::vector<std::string> recog;
    // Filled by the callback that build() installs. Status lines of the recognised-text state go
    // to `rec.statuses` instead.
    std::vector<std::string> status;
    FakeLiveFacts facts;
    std::vector<std::pair<std::string, bool>> toggles;
    std::vector<std::string> engineStatus;
    std::string speaker = "中文";
    bool captureReady = true;
    int lastTranslations = 0;
    // Runs inside translateAfterRecognitionStop, so a test can look at the state at the very
    // moment the last translation is asked for.
    std::function<void()> lastTranslationCheck;
    std::vector<std::string> recorderDevices;
    bool remoteApplied = false;
    std::vector<bool> remoteNotices;
    std::string missingKeyReason;

    std::shared_ptr<ui::ASRControl> control;
    // The last Qwen session's environment, to post as it would.
    std::mutex envMu;
    // Written on the session's thread, so copy it under envMu.
    std::optional<ui::ASRSessionParts> qwenEnv;
    // These flags are read in the waits of a session thread. Change them with set(), because a
    // bare store would not wake the waiter.
    std::atomic<bool> holdDashScopeExit { false };
    std::atomic<bool> endDashScopeNow { false };
    std::atomic<int> dashScopeExits { 0 };

    // Sessions that only log their start and end and wait for their stop;
    // the DashScope one can be held before its exit or ended early.
    struct Sessions final : ui::ASRSessionRunner {
        explicit Sessions(ControlFixture& f)
            : f(f)
        {
        }
        void runQwen(const ui::ASRSessionParts& env, std::shared_ptr<asr::QwenEngine>) override
        {
            {
                // Stored before the session counts as running, so after waitRunning(1) the
                // environment is there to copy.
                std::lock_guard lk(f.envMu);
                f.qwenEnv = env;
            }
            f.sessions.begin("qwen");
            SessionLog::waitForEnd(env);
            f.sessions.end();
        }
        void runDashScope(const ui::ASRSessionParts& env, std::shared_ptr<asr::DashScopeEngine>,
            std::function<void()> onExit) override
        {
            f.sessions.begin("ds");
            {
                // The wait below listens to the signal and not to the stop token; this callback
                // turns a stop request into a notification. Without it a stopped session could
                // sleep on.
                std::stop_callback wake(env.ctx.token(), [this] { f.signal->notify(); });
                f.signal->waitFor([&] { return env.ctx.done() || f.endDashScopeNow.load(); });
                // The second wait holds a session that has already been told to end, so that a
                // test can start another one before the first reports its exit.
                f.signal->waitFor([this] { return !f.holdDashScopeExit.load(); });
            }
            f.sessions.end();
            onExit();
            // Counted after onExit has returned, so a test that has seen the count can check what
            // onExit did.
            ++f.dashScopeExits;
            f.signal->notify();
        }
        void runAzure(const ui::ASRSessionParts& env, std::shared_ptr<asr::AzureEngine>, std::string start) override
        {
            // The start language becomes part of the entry, for example "azure:英语".
            f.sessions.begin("azure:" + start);
            SessionLog::waitForEnd(env);
            f.sessions.end();
        }
        ControlFixture& f;
    };

    // The control window, capture, translation and the service settings.
    struct Ports final : ui::ASRConsolePort, ui::ASRCapturePort, ui::ASRTranslationPort, ui::ASRServicePort {
        explicit Ports(ControlFixture& f)
            : f(f)
        {
        }
        void setRecognitionStatus(const std::string& s) override { f.recog.push_back(s); }
        void setToggleButton(const std::string& c, bool r) override { f.toggles.emplace_back(c, r); }
        void updateStartStopButtons() override { }
        void setEngineStatusLabel(const std::string& s) override { f.engineStatus.push_back(s); }
        std::string selectedInputDevice() const override { return "mic-1"; }
        void setRecorderDevice(const std::string& d) override { f.recorderDevices.push_back(d); }
        bool ensureCaptureForASR() override { return f.captureReady; }
        // Counts the request first, then lets the test look around.
        void translateAfterRecognitionStop() override
        {
            ++f.lastTranslations;
            if (f.lastTranslationCheck)
                f.lastTranslationCheck();
        }
        std::string translatorName() const override { return "Qwen3.5-Flash"; }
        std::string translatorProvider() const override { return "qwen35_flash"; }
        void applyRemoteASRProviderConfig(std::string_view, bool notice) override { f.remoteNotices.push_back(notice); }
        std::string currentRegion() const override { return "beijing"; }
        std::string currentRegionLabel() const override { return "北京"; }
        bool remoteConfigApplied() const override { return f.remoteApplied; }
        std::string missingKey(std::string_view) const override { return f.missingKeyReason; }
        ControlFixture& f;
    };
    // Azure settings that make a new fake engine on each request, so a test can tell the engine
    // the control asked for from the fixture's own `azure`.
    struct Azure final : ui::AzureSettingsPort {
        core::Result<std::string> sidecarPath() const override { return core::Result<std::string>("/opt/ketterlin"); }
        std::shared_ptr<asr::AzureEngine> makeEngine(const std::vector<std::string>& locales) const override
        {
            return std::make_shared<FakeAzureEngine>(locales);
        }
        // An empty key is the one thing refused; region and endpoint are not looked at.
        core::Result<> validateCredentials(std::string_view key, std::string_view, std::string_view) const override
        {
            if (key.empty())
                return core::fail("azure api_key 未配置");
            return {};
        }
        std::shared_ptr<asr::AzureEngine> adoptCredentials(std::string_view, std::string_view, std::string_view) override
        {
            return std::make_shared<FakeAzureEngine>();
        }
    };
    Ports ports { *this };
    // The first duration, 80 ms, equals the length of one loudChunk.
    std::shared_ptr<audio::SpeechGate> gate = std::make_shared<audio::SpeechGate>(std::chrono::milliseconds(80),
        std::chrono::milliseconds(900));

    // Loud audio opens the gate; a start closes it again.
    void openGate()
    {
        (void)gate->Filter(loudChunk(0));
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(gate->isOpen());
    }

    // One object serves as console, capture, translation and service. The control gets plain
    // pointers to it, so `ports` has to outlive the control.
    ui::ASRControlPorts controlPorts()
    {
        ui::ASRControlPorts p;
        p.console = &ports;
        p.capture = &ports;
        p.translation = &ports;
        p.service = &ports;
        p.azure = std::make_shared<Azure>();
        p.gate = gate;
        return p;
    }

    // Builds the control with the given engines, as start-up does.
    void build(bool withQwen, bool withDS, bool withAzure)
    {
        // The callbacks read the fixture's members when called, so a test may change `speaker`
        // after build() and the control sees the new language.
        facts.onStatus = [this](const std::string& s) { status.push_back(s); };
        facts.speaker = [this] { return speaker; };
        control = std::make_shared<ui::ASRControl>(clock, queue, text, bystanders, nullptr, &prefs, nullptr, controlPorts(),
            facts.facts());
        // Set before a test can start anything, so that sessions go to the logging runner.
        control->setSessionRunner(std::make_shared<Sessions>(*this));
        if (withQwen)
            control->setQwenEngine(qwen);
        if (withDS)
            control->setDashScopeEngine(ds, {});
        if (withAzure)
            control->setAzureEngine(azure);
        // Comes after the engines are set, since the options depend on them: with no engine the
        // list stays empty.
        control->buildEngineSelects(&engineSelect, &cutSelect);
        control->attachRecognitionControls();
    }
    // The control goes first by hand. `ports` is declared after it and would otherwise be
    // destroyed before it, leaving the control with pointers to a dead object.
    void TearDown() override
    {
        control.reset();
    }
    // Waits for exactly n. When one session follows another at once, a count of 1 may still be the
    // old one, so such tests wait for the length of sessions.list() instead.
    bool waitRunning(int n) { return signal->waitFor([&] { return sessions.running.load() == n; }); }
    // Sets a flag a fake session waits on.
    void set(std::atomic<bool>& flag, bool on)
    {
        flag = on;
        signal->notify();
    }
};

} // namespace

TEST_F(ControlFixture, StartStopQwen)
{
    build(true, false, false);
    EXPECT_EQ(control->engineID(), "qwen");
    EXPECT_EQ(engineSelect.selected(), "Qwen3-ASR");
    EXPECT_EQ(recog.back(), "Qwen3-ASR：就绪");
    EXPECT_EQ(toggles.back(), std::make_pair(std::string("启动Qwen3ASR"), false));

    openGate();
    control->startASR();
    EXPECT_TRUE(control->asrRunning());
    EXPECT_EQ(recog.back(), "Qwen3 ASR：运行中");
    EXPECT_EQ(status.back(), "状态：Qwen3 ASR 已启动");
    EXPECT_EQ(toggles.back(), std::make_pair(std::string("停止Qwen3ASR"), true));
    EXPECT_EQ(recorderDevices, std::vector<std::string> { "mic-1" });
    EXPECT_FALSE(gate->isOpen());
    ASSERT_TRUE(waitRunning(1));
    EXPECT_EQ(control->feedTarget()->engineID, "qwen");
    EXPECT_EQ(control->feedTarget()->sink, qwen);

    control->startASR();
    // A second start does no more than report; the single "qwen" entry at the end shows that no
    // other session was opened.
    EXPECT_EQ(status.back(), "状态：Qwen3 ASR 已在运行");

    control->stopASR();
    EXPECT_FALSE(control->asrRunning());
    // The control reports the stop at once, but the session ends on its own thread and has to be
    // waited for.
    ASSERT_TRUE(waitRunning(0));
    EXPECT_EQ(recog.back(), "Qwen3 ASR：已停止");
    EXPECT_EQ(status.back(), "状态：Qwen3 ASR 已停止");
    EXPECT_EQ(lastTranslations, 1);
    EXPECT_EQ(sessions.list(), std::vector<std::string> { "qwen" });
}

TEST_F(ControlFixture, StartWaitsForCapture)
{
    build(true, false, false);
    captureReady = false;
    control->startASR();
    // Without capture the start is put off with a message and the running flag stays off.
    EXPECT_FALSE(control->asrRunning());
    EXPECT_EQ(status.back(), "状态：正在启动音频采集，就绪后将自动开启 Qwen3 ASR");
    captureReady = true;
    control->startASR(); // capture calls it again once it runs
    EXPECT_TRUE(control->asrRunning());
}

TEST_F(ControlFixture, EngineWithoutKeyOpensNoSession)
{
    build(true, false, false);
    missingKeyReason = "Qwen3-ASR 没有 API Key";
    control->startASR();
    EXPECT_EQ(status.back(), "状态：ASR 未配置，请检查配置文件 - Qwen3-ASR 没有 API Key");
    EXPECT_FALSE(control->asrRunning());
    EXPECT_TRUE(recorderDevices.empty()) << "capture is not even asked for";
    EXPECT_TRUE(sessions.list().empty());

    missingKeyReason.clear();
    control->startASR();
    EXPECT_TRUE(control->asrRunning());
    ASSERT_TRUE(waitRunning(1));
    control->stopASR();
    ASSERT_TRUE(waitRunning(0));
}

TEST_F(ControlFixture, MissingEngineIsNotConfigured)
{
    build(false, false, false);
    EXPECT_EQ(control->engineID(), "none");
    EXPECT_TRUE(engineSelect.options().empty());
    control->startASR();
    EXPECT_EQ(status.back(), "状态：ASR 未配置，请检查配置文件");
    EXPECT_FALSE(control->asrRunning());
    // A stop with no engine is allowed and reports under the plain name "ASR".
    control->stopASR();
    EXPECT_EQ(recog.back(), "ASR：已停止");
}

TEST_F(ControlFixture, StopCommitsTheLiveTextBeforeTheLastTranslation)
{
    build(true, false, false);
    control->startASR();
    text->applyASRResult("qwen_asr_result", "zh", "最后一句还没说完", false);
    // Stays -1 if the translation is never asked for, so that case fails as well.
    int committedWhenAsked = -1;
    lastTranslationCheck = [&] { committedWhenAsked = static_cast<int>(store->LatestID()); };
    control->stopASR();
    EXPECT_EQ(text->sourceCommitted(), "最后一句还没说完");
    // The one cue was already stored when the translation was asked for. In the other order the
    // last words would miss it.
    EXPECT_EQ(committedWhenAsked, 1);
    EXPECT_EQ(text->sourceLive(), "");
    EXPECT_EQ(text->lastAppliedASRText(), "");
}

TEST_F(ControlFixture, SavedDashScopeChoiceNeedsBothAzureAndQwen)
{
    prefs.values["ui.asr_engine"] = "fun_asr";
    build(true, true, false);
    // The saved choice is passed over while Azure is absent, though Fun-ASR is listed; with all
    // three engines, below, it is taken.
    EXPECT_EQ(control->engineID(), "qwen");
    EXPECT_EQ(engineSelect.options(),
        (std::vector<std::string> { "Qwen3-ASR", "Qwen-Audio-3.0（语义断句/热词/上下文）", "Fun-ASR（语义断句/上下文）" }));

    // Drops the first control so that build() can run again on the same settings and engines.
    ControlFixture::TearDown();
    build(true, true, true);
    EXPECT_EQ(control->engineID(), "fun_asr");
    EXPECT_EQ(engineSelect.selected(), "Fun-ASR（语义断句/上下文）");
    EXPECT_EQ(ds->Model(), "fun-asr-realtime");
    EXPECT_TRUE(cutSelect.enabled);
}

TEST_F(ControlFixture, OnlyDashScopeSelectsQwenAudio)
{
    // Starts from the other model, so the check below shows that the selection itself sets the
    // engine's model.
    ds->SetModel("fun-asr-realtime");
    build(false, true, false);
    EXPECT_EQ(engineSelect.selected(), "Qwen-Audio-3.0（语义断句/热词/上下文）");
    EXPECT_EQ(control->engineID(), "qwen_audio3");
    EXPECT_EQ(ds->Model(), "qwen-audio-3.0-asr-flash-streaming");
    EXPECT_EQ(recog.back(), "Qwen-Audio-3.0（语义断句/热词/上下文）：就绪");
    EXPECT_EQ(cutSelect.selected(), "断句：VAD（出句快，连续讲话推荐）");
    EXPECT_TRUE(cutSelect.enabled);
}

TEST_F(ControlFixture, ChoosingAnotherEngineStopsAndSaves)
{
    build(true, true, false);
    // The sentence cut belongs to the DashScope engines, so its select is off while Qwen is
    // chosen.
    EXPECT_FALSE(cutSelect.enabled);
    control->startASR();
    ASSERT_TRUE(waitRunning(1));
    // The handler runs inside this call, so the checks that follow need no wait; the old session's
    // end, further down, does.
    engineSelect.setSelected("Fun-ASR（语义断句/上下文）");
    EXPECT_FALSE(control->asrRunning());
    EXPECT_EQ(control->engineID(), "fun_asr");
    EXPECT_EQ(prefs.values["ui.asr_engine"], "fun_asr");
    EXPECT_EQ(prefs.values["ui.ds_model"], "fun-asr-realtime");
    EXPECT_EQ(status.back(), "状态：已切换 ASR 引擎，请重新启动 ASR");
    EXPECT_EQ(remoteNotices.back(), true);
    EXPECT_TRUE(cutSelect.enabled);
    EXPECT_EQ(control->feedTarget()->sink, ds);
    ASSERT_TRUE(waitRunning(0));
    // The switch stops recognition and leaves the new start to the operator.
    EXPECT_EQ(sessions.list().size(), 1u);
    // An unknown or unavailable label changes nothing.
    control->onASREngineSelected("Azure Speech");
    EXPECT_EQ(control->engineID(), "fun_asr");
}

// Two sessions overlap here: the first is held at its exit while the second starts. The late exit
// of the first must not clear the running flag, which by then belongs to the second.
TEST_F(ControlFixture, DashScopeStartAndTheRunningFlagOfAnEndedSession)
{
    build(false, true, false);
    control->startASR();
    EXPECT_EQ(recog.back(), "QwenAudio3：连接中...");
    EXPECT_EQ(status.back(), "状态：正在连接 QwenAudio3");
    ASSERT_TRUE(waitRunning(1));
    set(holdDashScopeExit, true);
    control->stopASR();
    EXPECT_EQ(ds->stops, 1);
    EXPECT_EQ(recog.back(), "QwenAudio3：已停止");
    // A start at once after the stop; the old task ends after it.
    control->startASR();
    // Waits for the second entry, because the held session still counts as running.
    ASSERT_TRUE(signal->waitFor([&] { return sessions.list().size() == 2; }));
    set(holdDashScopeExit, false);
    ASSERT_TRUE(signal->waitFor([&] { return dashScopeExits.load() == 1; }));
    // onExit of the first session has run by now, and the flag still stands.
    EXPECT_TRUE(control->asrRunning());
    // The running session's own end (an authentication failure) does clear it.
    set(endDashScopeNow, true);
    // This session ended without a stop, and its own exit does clear the flag.
    ASSERT_TRUE(signal->waitFor([&] { return dashScopeExits.load() == 2; }));
    EXPECT_FALSE(control->asrRunning());
}

TEST_F(ControlFixture, RestartBringsRecognitionBackAfter200ms)
{
    build(true, false, false);
    control->restartASR(true); // idle: nothing
    // With nothing running, a restart sets no timer.
    EXPECT_EQ(clock.pendingTimers(), 0);
    control->startASR();
    ASSERT_TRUE(waitRunning(1));
    control->restartASR(true);
    EXPECT_FALSE(control->asrRunning());
    ASSERT_TRUE(waitRunning(0));
    // The clock may move only once the delayed start is asleep on it; an advance made earlier
    // would not count towards its 200 ms.
    ASSERT_TRUE(waitForSleepers(1));
    clock.advance(199ms);
    // At 199 ms the pump would run a start that was posted too early.
    pump();
    EXPECT_FALSE(control->asrRunning());
    clock.advance(1ms);
    // The delay ends on another thread, which posts the start to the UI queue; it takes effect
    // with the pump.
    ASSERT_TRUE(signal->waitFor([&] { return queue.depth() == 1; }));
    pump(); // "capture_ready_start_asr"
    EXPECT_TRUE(control->asrRunning());
    EXPECT_TRUE(signal->waitFor([&] { return sessions.list().size() == 2; }));
}

// A restart an operator's action asks for (a speaker switch, saved
// settings) starts recognition again behind that action's answer: what the
// start says is progress of the action, and the answer stays readable; a
// start that cannot go on is recognition's failure, shown once the answer's
// time is over and held until a start works.
TEST_F(ControlFixture, ARestartsStartLeavesTheAnswerOfTheActionThatAskedForIt)
{
    // Put into the facts before build() hands them to the control, so that the status lines go
    // through the rule from the first start on.
    ui::StatusRule rule(clock);
    facts.rule = &rule;
    build(true, false, false);
    control->startASR();
    ASSERT_TRUE(waitRunning(1));
    EXPECT_EQ(rule.line(), "状态：Qwen3 ASR 已启动") << "the operator's own start answers";

    // Plays one whole restart: the action's answer is shown, the restart is asked for, its 200 ms
    // pass and the queued start runs.
    auto restartBehind = [&](const std::string& answer) {
        facts.setStatusText(answer);
        control->restartASR(true);
        ASSERT_TRUE(waitForSleepers(1));
        clock.advance(200ms);
        ASSERT_TRUE(signal->waitFor([&] { return queue.depth() == 1; }));
        pump(); // "capture_ready_start_asr"
    };
    restartBehind("状态：识别语言已切换为 英语");
    EXPECT_TRUE(control->asrRunning());
    EXPECT_EQ(rule.line(), "状态：识别语言已切换为 英语");

    // Recognition is still running here; the key goes missing between the stop and the start of
    // the next restart.
    missingKeyReason = "Qwen3-ASR 没有 API Key";
    restartBehind("状态：识别语言已切换为 日语");
    EXPECT_FALSE(control->asrRunning());
    EXPECT_EQ(rule.line(), "状态：识别语言已切换为 日语") << "the answer keeps its time";
    clock.advance(10s);
    // The 10 s have outlasted the answer. A progress line would now be free to show, but the
    // failure takes the line instead.
    rule.progress("状态：等待输入");
    EXPECT_EQ(rule.line(), "状态：ASR 未配置，请检查配置文件 - Qwen3-ASR 没有 API Key") << "held while it lasts";

    missingKeyReason.clear();
    control->startASR();
    ASSERT_TRUE(waitRunning(1));
    // Lets the answer of the new start run out too; this time the progress line gets through, so
    // the failure is no longer held.
    clock.advance(10s);
    rule.progress("状态：等待输入");
    EXPECT_EQ(rule.line(), "状态：等待输入") << "a start that works ends it";
}

// Results the session posted just before the operator's stop, still waiting
// in the UI queue when the stop comes, are never applied: the recognition
// line says it stopped, and the stopped session's words show nowhere.
TEST_F(ControlFixture, AResultOfAStoppedSessionNeverReachesTheWindows)
{
    build(true, false, false);
    control->startASR();
    ASSERT_TRUE(waitRunning(1));
    // Empties the queue, so that it holds nothing from the start when the posts below are made.
    pump();
    // With a copy of the session's environment the test can post in its name while the session's
    // thread just waits.
    ui::ASRSessionParts env;
    {
        std::lock_guard lk(envMu);
        ASSERT_TRUE(qwenEnv);
        env = *qwenEnv;
    }
    // A final result, a live text and a plain task: each way of posting has to be dropped after
    // the stop.
    env.postFinal("qwen_asr_result_final", "qwen_asr_result_final", "中文", "停止之后才到的一句。");
    env.queueLive("qwen_asr_result", "中文", "停止之后才到");
    env.post("qwen_asr_error", [status = env.status] { status->setRecognitionStatus("Qwen3 ASR：异常"); });
    control->stopASR();
    // The posts come up for their turn here, after the stop.
    pump();
    EXPECT_EQ(recog.back(), "Qwen3 ASR：已停止");
    // Looks through all recorded rows, because a row that was shown and then overwritten would not
    // be seen in back().
    EXPECT_EQ(std::count(recog.begin(), recog.end(), "Qwen3 ASR：识别中"), 0);
    EXPECT_EQ(text->sourceCommitted().find("停止之后"), std::string::npos) << text->sourceCommitted();
    EXPECT_EQ(text->sourceLive(), "");
    EXPECT_EQ(status.back(), "状态：Qwen3 ASR 已停止");
}

TEST_F(ControlFixture, AzureOnlyLanguageSwitchesToAzureAndBack)
{
    build(true, false, true);
    EXPECT_EQ(control->engineID(), "qwen");
    control->startASR();
    ASSERT_TRUE(waitRunning(1));

    // No rebuild is needed; the control asks for the speaker language when it checks the
    // languages.
    speaker = "缅甸语";
    EXPECT_TRUE(control->ensureAzureForLanguages("source_lang"));
    EXPECT_EQ(control->engineID(), "azure");
    EXPECT_EQ(engineSelect.selected(), "Azure Speech");
    // Remembers the engine the switch came from, which is the one the control returns to below.
    EXPECT_EQ(control->azureForcedFrom(), "qwen");
    EXPECT_EQ(status.back(), "状态：缅甸语只有 Azure 语音能识别，已自动切换到 Azure Speech");
    EXPECT_TRUE(control->asrRunning());
    // Counts starts, since the Qwen session may still be ending; the wait for one running session
    // comes after it.
    ASSERT_TRUE(signal->waitFor([&] { return sessions.list().size() == 2; }));
    EXPECT_EQ(sessions.list()[1], "azure:英语"); // my-MM has no mapping of its own
    ASSERT_TRUE(waitRunning(1));
    // The audio goes to an engine made for this switch, not to the fixture's `azure`, whose locale
    // list is empty.
    auto fresh = std::dynamic_pointer_cast<FakeAzureEngine>(control->feedTarget()->sink);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->locales, std::vector<std::string> { "my-MM" });

    speaker = "中文";
    EXPECT_TRUE(control->ensureAzureForLanguages("source_lang"));
    EXPECT_EQ(control->engineID(), "qwen");
    EXPECT_EQ(status.back(), "状态：不再需要 Azure 语音识别，已切回 Qwen3-ASR");
    ASSERT_TRUE(signal->waitFor([&] { return sessions.list().size() == 3; }));
    EXPECT_EQ(sessions.list()[2], "qwen");
    // The language and the engine already agree, so nothing is switched and the answer is false.
    EXPECT_FALSE(control->ensureAzureForLanguages("source_lang"));
}

TEST_F(ControlFixture, AzureNeededButNotConfigured)
{
    build(true, false, false);
    speaker = "柬埔寨语";
    // Cleared so that the check for an empty list proves the next call says nothing.
    status.clear();
    EXPECT_FALSE(control->ensureAzureForLanguages("source_lang"));
    EXPECT_TRUE(status.empty());
    // Once the service settings have been applied, the missing engine is reported; before that the
    // same need stays silent.
    remoteApplied = true;
    EXPECT_FALSE(control->ensureAzureForLanguages("api_config"));
    EXPECT_EQ(status.back(), "状态：柬埔寨语只有 Azure 语音能识别，当前账号还没有开通 Azure 语音识别，请联系客服（现在只识别演讲者语言）");
    // Choosing Qwen anyway tells what it will miss.
    control->onASREngineSelected("Qwen3-ASR");
    EXPECT_EQ(status.back(), "状态：柬埔寨语只有 Azure 语音能识别；换成 Qwen3-ASR 后只识别演讲者语言（柬埔寨语），其它语言的段落请点「显示下一段」");
}

TEST_F(ControlFixture, EnableAzureSpeechListsTheOptionOnce)
{
    build(true, false, false);
    control->enableAzureSpeech("", "eastasia", "");
    // The empty key fails validateCredentials, so the option is not added.
    EXPECT_EQ(engineSelect.options().size(), 1u); // invalid settings
    control->enableAzureSpeech(" key ", "eastasia", "");
    control->enableAzureSpeech("key", "eastasia", "");
    // Two calls with a valid key, one of them with blanks around it, add a single option.
    EXPECT_EQ(engineSelect.options(), (std::vector<std::string> { "Qwen3-ASR", "Azure Speech" }));
    EXPECT_EQ(engineSelect.selected(), "Qwen3-ASR");
    EXPECT_EQ(control->engineID(), "qwen"); // the id does not change
    EXPECT_TRUE(control->isASREngineAvailable("azure"));
}

TEST_F(ControlFixture, SentenceCutModeAndEngineLabel)
{
    build(true, true, false);
    control->updateEngineStatusLabel();
    EXPECT_EQ(engineStatus.back(), "ASR: Qwen3-ASR (北京) | Translator: Qwen3.5-Flash (北京)");
    control->onASREngineSelected("Fun-ASR（语义断句/上下文）");
    EXPECT_EQ(engineStatus.back(), "ASR: 未配置 | Translator: Qwen3.5-Flash (北京)");
    // Goes through the select's handler, so this also shows that the control offered the label and
    // is listening.
    cutSelect.setSelected("断句：语义（标点更准，出句慢）");
    EXPECT_TRUE(ds->SemanticPunctuationEnabled());
    EXPECT_EQ(prefs.values["ui.ds_punctuation_mode"], "semantic");
    EXPECT_EQ(status.back(),
        "状态：已切换为「断句：语义（标点更准，出句慢）」，若 ASR 正在运行请重启一次生效；注意：语义断句要等模型判断句子说完整，连续讲话时可能十几秒才出一句");
}
