/*
 * Tests the loops that keep a Qwen, DashScope or Azure recognition session alive: they start a
 * session on the engine, pass its results to the recognised text, show its errors and reconnect
 * after a wait. Each loop runs on a task of its own, posts its labels to the UI queue and sleeps
 * on the fixture's clock. The test offers results or closes a session, waits until the loop
 * sleeps, and only then moves the clock. Some tests leave the loop out and call the reconnect
 * helpers or the DashScope result step directly.
 */
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/recognition/FakeASREngines.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "internal/core/Task.h"
#include "internal/ui/recognition/AzureASRSession.h"
#include "internal/ui/recognition/DashScopeASRSession.h"
#include "internal/ui/recognition/QwenASRSession.h"
#include "internal/ui/recognition/QwenReconnect.h"

namespace {

using namespace std::chrono_literals;

// Sentence 0, the default, stands for a result without a sentence id.
asr::QwenRealtimeResult result(std::string text, bool final, std::int64_t sentence = 0)
{
    return { std::move(text), {}, "zh", "", final, sentence };
}

// Runs one session loop against recorded labels. Labels fills the lists and counters while pump()
// runs the UI tasks on the test's thread, so they need no lock; the ended flag is atomic because
// the session's task sets it.
struct SessionFixture : RecognizedTextFixture {
    std::vector<std::string> recog;
    std::vector<std::string> status;
    // The statuses given as recognition's failures (routine progress may
    // not replace them), as progress, and how often the failure ended.
    std::vector<std::string> held, progress;
    int recovered = 0;
    int stopCalls = 0;
    bool running = true;

    // Records what the sessions' UI tasks show.
    struct Labels final : ui::ASRSessionStatusPort {
        SessionFixture& f;
        explicit Labels(SessionFixture& fixture)
            : f(fixture)
        {
        }
        void setRecognitionStatus(const std::string& s) override { f.recog.push_back(s); }
        void setStatus(const std::string& s) override { f.status.push_back(s); }
        // Goes into both lists: status keeps all the lines in order, while progress and held tell
        // the two kinds apart.
        void setProgress(const std::string& s) override
        {
            f.status.push_back(s);
            f.progress.push_back(s);
        }
        void fail(const std::string& s) override
        {
            f.status.push_back(s);
            f.held.push_back(s);
        }
        void recover() override { ++f.recovered; }
        // Only counts. It leaves the running flag as it is, so a test that needs recognition
        // stopped sets the flag itself.
        void stopASR() override { ++f.stopCalls; }
        void updateASRToggleCaption() override { }
        bool asrRunning() const override { return f.running; }
        std::string clockText() const override { return "09:08:07"; }
    } labels { *this };
    core::Context ctx = core::Context::background(clock).withCancel();
    ui::ASRSessionParts env;
    core::Task task;
    std::atomic<bool> ended { false };

    void SetUp() override
    {
        env.ctx = ctx;
        env.queue = &queue;
        env.text = text;
        // Not owned: the fixture outlives every session task.
        env.status = std::shared_ptr<ui::ASRSessionStatusPort>(std::shared_ptr<void>(), &labels);
    }
    void TearDown() override
    {
        // Cancelling comes first because it ends even a session asleep in its backoff, for which
        // nobody moves the clock any more.
        ctx.cancel();
        task = {};
    }
    void run(std::function<void()> body)
    {
        task = core::goNamed("session_under_test", [this, body = std::move(body)] {
            body();
            // Set before the notify, so that a waiter woken by it finds the flag true.
            ended = true;
            signal->notify();
        });
    }
    // Pumps first, so that labels already posted count; empty when none was shown yet.
    std::string lastRecog()
    {
        pump();
        return recog.empty() ? std::string() : recog.back();
    }
};

struct QwenSessionFixture : SessionFixture {
    std::shared_ptr<FakeQwenEngine> engine = std::make_shared<FakeQwenEngine>();
    ui::QwenSessionParts deps;

    // Fills in the rest of deps only now, so a test can set its own fields, such as the script,
    // before the call.
    void start()
    {
        deps.facts = rec.facts.facts();
        deps.regionLabel = "北京";
        engine->signal = signal;
        run([this] { ui::runQwenASRSession(env, engine, deps); });
    }
};

struct DashScopeSessionFixture : SessionFixture {
    std::shared_ptr<FakeDashScopeEngine> engine = std::make_shared<FakeDashScopeEngine>();
    ui::DashScopeSessionParts deps;
    // A plain int, so tests read it only after they have seen the ended flag.
    int exits = 0;

    void start()
    {
        deps.shortName = "FunASR";
        deps.speakerLanguage = [] { return std::string("英语"); };
        deps.onExit = [this] { ++exits; };
        engine->signal = signal;
        run([this] { ui::runDashScopeASRSession(env, engine, deps); });
    }
};

} // namespace

TEST_F(QwenSessionFixture, BackoffDoublesToFifteenSeconds)
{
    start();
    // The wait doubles from 500 ms; 8 s would become 16 s, so it is cut to 15 s and stays there.
    const core::Duration waits[] = { 500ms, 1s, 2s, 4s, 8s, 15s, 15s };
    const char* shown[] = { "500ms", "1s", "2s", "4s", "8s", "15s", "15s" };
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        ASSERT_TRUE(engine->waitSessions(i + 1));
        engine->closeSession(i + 1);
        // The loop must be asleep before the clock moves, or its sleep would be counted from the
        // later time and the steps below would not end it.
        ASSERT_TRUE(waitForSleepers(1));
        EXPECT_EQ(lastRecog(), std::string("Qwen3 ASR：连接中断，") + shown[i] + " 后重连...");
        EXPECT_EQ(status.back(), "状态：Qwen3 ASR 连接中断，正在自动重连...");
        // A failure on its own: held while the reconnects last.
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held.back(), "状态：Qwen3 ASR 连接中断，正在自动重连...");
        // Stops 1 ms short of the wait to show that the next session does not start early.
        clock.advance(waits[i] - 1ms);
        EXPECT_EQ(engine->sessions(), i + 1);
        clock.advance(1ms);
    }
    // Seven breaks bring the eighth session.
    ASSERT_TRUE(engine->waitSessions(std::size(waits) + 1));
    EXPECT_EQ(engine->languages().back(), "中文");
    // From the second session on the reconnect is confirmed once connected.
    EXPECT_TRUE(pumpUntil([&] {
        return std::find(status.begin(), status.end(), "状态：Qwen3 ASR 已自动重连 09:08:07") != status.end();
    }));
    EXPECT_NE(std::find(recog.begin(), recog.end(), "Qwen3 ASR：运行中"), recog.end());
}

TEST_F(QwenSessionFixture, ResultOrLongSessionBringsTheWaitBack)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->closeSession(1);
    ASSERT_TRUE(waitForSleepers(1));
    clock.advance(500ms);
    ASSERT_TRUE(engine->waitSessions(2));
    engine->closeSession(2);
    ASSERT_TRUE(waitForSleepers(1));
    // Neither session gave a result, so the second break doubles the wait.
    EXPECT_EQ(lastRecog(), "Qwen3 ASR：连接中断，1s 后重连...");
    clock.advance(1s);

    // A result resets the wait.
    ASSERT_TRUE(engine->waitSessions(3));
    // An interim result is enough; it need not be final.
    engine->session(3).results->offer(result("你好", false));
    engine->closeSession(3);
    ASSERT_TRUE(waitForSleepers(1));
    EXPECT_EQ(lastRecog(), "Qwen3 ASR：连接中断，500ms 后重连...");
    clock.advance(500ms);

    // So does a session of 40 s without any result.
    ASSERT_TRUE(engine->waitSessions(4));
    // Closed at once and without a result, so the wait doubles to 1 s again. The 500 ms shown
    // after session 5 can then come only from that session's length.
    engine->closeSession(4);
    ASSERT_TRUE(waitForSleepers(1));
    // Taken while the loop sleeps, before session 5 exists, so that a higher count shows session 5
    // at work.
    const std::size_t checked = engine->checks();
    clock.advance(1s);
    ASSERT_TRUE(engine->waitSessions(5));
    // The session has taken its start time once it asks whether the new
    // connection takes audio.
    ASSERT_TRUE(signal->waitFor([&] { return engine->checks() > checked; }));
    clock.advance(40s);
    engine->closeSession(5);
    ASSERT_TRUE(waitForSleepers(1));
    EXPECT_EQ(lastRecog(), "Qwen3 ASR：连接中断，500ms 后重连...");
}

TEST_F(QwenSessionFixture, AuthFailureStopsWithoutReconnecting)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).errors->offer(core::wrap("qwen realtime handshake status=401", fakeAuthFailed));
    // The clock has not moved: an authentication failure ends the loop without a backoff.
    ASSERT_TRUE(signal->waitFor([&] { return ended.load(); }));
    pump();
    EXPECT_EQ(stopCalls, 1);
    EXPECT_EQ(recog.back(), "Qwen3 ASR：鉴权失败");
    EXPECT_EQ(status.back(),
        "状态：Qwen3 ASR 鉴权失败（区域：北京）——该区域的 API Key 无效或未开通所用模型，已停止重连。请在设置中改用可用区域，或更新该区域的 API Key。");
    EXPECT_EQ(held, std::vector<std::string> { status.back() }) << "the translation state that follows must not hide it";
    // Longer than the longest wait of 15 s, so a reconnect still planned would show up.
    clock.advance(1min);
    EXPECT_EQ(engine->sessions(), 1u);
}

TEST_F(QwenSessionFixture, OtherErrorIsShownAndTheSessionReconnects)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).errors->offer(core::Error("read tcp: connection reset"));
    ASSERT_TRUE(waitForSleepers(1));
    pump();
    // In the operator's words; the error's own text is in the log.
    EXPECT_NE(std::find(status.begin(), status.end(), ui::asrErrorWords("Qwen3 ASR")), status.end());
    EXPECT_EQ(engine->stops, 1); // the old session was ended
    clock.advance(500ms);
    EXPECT_TRUE(engine->waitSessions(2));
}

TEST_F(QwenSessionFixture, FinalBeforeTheBreakIsStillCommitted)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    // The final and the error can both be waiting when the loop looks. Whichever it sees first,
    // the final has to reach the text.
    engine->session(1).results->offer(result("最后一句话。", true));
    engine->session(1).errors->offer(core::Error("connection lost"));
    ASSERT_TRUE(waitForSleepers(1));
    pump();
    EXPECT_EQ(text->sourceCommitted(), "最后一句话。");
}

TEST_F(QwenSessionFixture, StoppingDuringTheBackoffEndsAtOnce)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->closeSession(1);
    ASSERT_TRUE(waitForSleepers(1));
    // The 500 ms never pass; cancelling alone has to wake the sleeping loop.
    ctx.cancel();
    EXPECT_TRUE(signal->waitFor([&] { return ended.load(); }));
    EXPECT_EQ(engine->sessions(), 1u);
}

TEST_F(QwenSessionFixture, ScriptInSeveralLanguagesAsksForDetection)
{
    struct Script : ui::SpeechScriptPort {
        std::vector<std::string> multiLanguageSpeech() const override { return { "中文", "英语" }; }
    } script;
    deps.script = &script;
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    // Without a script the engine is asked for the speaker's "中文", as the backoff test shows; two
    // script languages replace it with "自动".
    EXPECT_EQ(engine->languages().front(), "自动");
}

TEST(QwenReconnect, OldSessionThatNeverEndsIsLeftAfterFiveSeconds)
{
    auto signal = std::make_shared<StateSignal>();
    SignalledClock clock { signal };
    LogCapture log;
    FakeQwenEngine engine;
    engine.signal = signal;
    // Stopping leaves the queues open, so the helper never sees the old session end and has to
    // give up by time.
    engine.stopClosesQueues = false;
    auto q = engine.Start(core::Context::background(clock), "中文");
    q.results->offer(result("stale", false));
    std::atomic<bool> done { false };
    auto t = core::goNamed("drain", [&] {
        ui::endQwenSessionForReconnect(engine, q, clock);
        done = true;
        signal->notify();
    });
    // Once the helper sleeps it has already emptied the results, so the size can be checked
    // without a race.
    ASSERT_TRUE(signal->waitFor([&] { return clock.sleepers() >= 1; }));
    EXPECT_EQ(q.results->size(), 0u); // discarded
    clock.advance(4900ms);
    EXPECT_FALSE(done.load());
    // 4900 + 100 ms make the full 5 s.
    clock.advance(100ms);
    ASSERT_TRUE(signal->waitFor([&] { return done.load(); }));
    EXPECT_EQ(log.grep("[qwen-asr] reconnect_old_session_not_ended").size(), 1u);
    EXPECT_EQ(engine.stops, 1);
}

TEST(QwenReconnect, ConnectionConfirmedOrGivenUpAfterTwentySeconds)
{
    auto signal = std::make_shared<StateSignal>();
    SignalledClock clock { signal };
    FakeQwenEngine engine;
    engine.signal = signal;
    // No task reads it yet; later changes take the engine's lock because the waiter polls from its
    // own task.
    engine.connected = false;
    int confirmed = 0;
    auto ctx = core::Context::background(clock).withCancel();
    std::atomic<bool> done { false };
    auto waiter = [&] {
        ui::waitQwenConnected(ctx, engine, [&] { ++confirmed; });
        done = true;
        signal->notify();
    };
    auto t = core::goNamed("wait", waiter);
    // Each poll of the waiter is one sleep on the clock: the clock moves only
    // once the next sleep has begun, so no poll is skipped.
    std::uint64_t slept = 0;
    // Ends the waiter's next sleep; false when the waiter ended instead.
    auto endNextSleep = [&] {
        if (!signal->waitFor([&] { return done.load() || clock.sleepsStarted() > slept; }) || done.load())
            return false;
        ++slept;
        clock.advance(100ms);
        return true;
    };
    auto driveUntilDone = [&] {
        while (endNextSleep()) {
        }
        // False means the wait on the signal ran out while the waiter was still going.
        return done.load();
    };
    // 500 ms pass unconnected, so the confirmation has to come from a later poll and not from the
    // first look.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(endNextSleep());
    {
        std::lock_guard lk(engine.m_mu);
        engine.connected = true;
    }
    // Lets a stuck waiter end, so the test fails at the check below instead of hanging on the
    // task.
    if (!driveUntilDone())
        ctx.cancel();
    ASSERT_TRUE(done.load());
    EXPECT_EQ(confirmed, 1);

    // Never connected: silent after 20 s.
    {
        std::lock_guard lk(engine.m_mu);
        engine.connected = false;
    }
    // The first waiter has ended, so the flag can be used again. The count of sleeps is not reset,
    // because the clock goes on counting over both waits.
    done = false;
    const auto started = clock.now();
    t = core::goNamed("wait", waiter);
    if (!driveUntilDone())
        ctx.cancel();
    ASSERT_TRUE(done.load());
    EXPECT_EQ(confirmed, 1);
    // At 100 ms a poll this takes about 200 rounds of the loop. A lower bound is enough, as the
    // last poll may go past 20 s.
    EXPECT_GE(clock.now() - started, 20s);
}

// --- DashScope inference ---

TEST_F(DashScopeSessionFixture, ReconnectsEveryHalfSecond)
{
    start();
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(engine->waitSessions(i));
        engine->closeSession(i);
        ASSERT_TRUE(waitForSleepers(1));
        // The same wait after each break, where the Qwen loop would show 500 ms, 1 s and 2 s.
        EXPECT_EQ(lastRecog(), "FunASR：连接中断，500ms 后重连...");
        clock.advance(500ms);
    }
    ASSERT_TRUE(engine->waitSessions(4));
    // The speaker's language is passed anew with each of the four sessions.
    EXPECT_EQ(engine->languages(), (std::vector<std::string> { "英语", "英语", "英语", "英语" }));
    // Posted once the session has started: the run's routine, which leaves
    // the answer of the start (or switch) that connected it readable.
    ASSERT_TRUE(pumpUntil([&] { return !recog.empty() && recog.back() == "FunASR：识别中"; }));
    EXPECT_EQ(status.back(), "状态：FunASR 已连接");
    EXPECT_EQ(progress.back(), "状态：FunASR 已连接");
    ctx.cancel();
    ASSERT_TRUE(signal->waitFor([&] { return ended.load(); }));
    EXPECT_EQ(exits, 1);
    running = false;
    // Stopped from outside: the stop says so; the session's own last word
    // is not shown after it.
    EXPECT_EQ(lastRecog(), "FunASR：识别中");
}

// A session's error is a failure on its own: it stays on the line until the
// next session connects.
TEST_F(DashScopeSessionFixture, AnErrorIsHeldUntilTheNextSessionConnects)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).errors->offer(core::Error("inference socket reset"));
    ASSERT_TRUE(waitForSleepers(1));
    const std::string failed = ui::asrErrorWords("FunASR");
    ASSERT_TRUE(pumpUntil([&] { return !held.empty(); }));
    EXPECT_EQ(held.back(), failed);
    // The first session's connecting may have counted already, so only a rise from here on shows
    // that the second one connected.
    const int before = recovered;
    clock.advance(500ms);
    ASSERT_TRUE(engine->waitSessions(2));
    ASSERT_TRUE(pumpUntil([&] { return recovered > before; }));
    EXPECT_EQ(progress.back(), "状态：FunASR 已连接");
    ctx.cancel();
    ASSERT_TRUE(signal->waitFor([&] { return ended.load(); }));
}

TEST_F(DashScopeSessionFixture, AuthFailureStopsAndClearsTheRunningFlag)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).errors->offer(core::wrap("inference handshake status=403", fakeAuthFailed));
    ASSERT_TRUE(signal->waitFor([&] { return ended.load(); }));
    // Set before the pump, because the task with the session's last word looks at the flag only
    // when it runs.
    running = false;
    pump();
    EXPECT_EQ(stopCalls, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(held, std::vector<std::string> { "状态：FunASR 鉴权失败——该区域的 API Key 无效或未开通此模型，已停止重连。" });
    EXPECT_EQ(recog.back(), "FunASR：已停止");
}

// A session stopped before its tasks ran: none of them shows anything after
// the stop, so a session started since keeps its own label.
TEST_F(DashScopeSessionFixture, AStoppedSessionsTasksShowNothing)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    // Nothing has pumped since the start, so the labels the session posted are still in the queue
    // when it is stopped.
    ctx.cancel();
    ASSERT_TRUE(signal->waitFor([&] { return ended.load(); }));
    running = false;
    EXPECT_EQ(lastRecog(), "");
    EXPECT_TRUE(status.empty());
}

// A session that ends on its own (its key refused) says it stopped unless a
// newer session runs by then.
TEST_F(DashScopeSessionFixture, StoppedLabelLeavesANewerSessionAlone)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).errors->offer(core::wrap("inference handshake status=403", fakeAuthFailed));
    ASSERT_TRUE(signal->waitFor([&] { return ended.load(); }));
    running = true; // a new session started meanwhile
    // With the flag true the last word "已停止" is left out, and the label before it stays.
    EXPECT_EQ(lastRecog(), "FunASR：鉴权失败");
}

namespace {

// Drives the result step without a session loop. Each result is handled on the test's thread at a
// time given as an offset from t0, so the guard and cut times can be met to the millisecond.
struct DashScopeStepFixture : RecognizedTextFixture {
    FakeDashScopeEngine engine;
    ui::DashScopeSessionParts deps;
    ui::ASRSessionParts env;
    std::unique_ptr<ui::DashScopeResultStep> step;
    core::TimePoint t0 = clock.now();

    void SetUp() override
    {
        deps.shortName = "QwenAudio3";
        deps.contextEnabled = true;
        deps.contextMaxSentences = 3;
        deps.cutoff = { true, 2, 600 };
        deps.startGuardHoldMS = 180;
        env.queue = &queue;
        env.text = text;
        step = std::make_unique<ui::DashScopeResultStep>(env, engine, deps);
        step->startSession("中文");
    }
    void at(core::Duration d, const asr::QwenRealtimeResult& r)
    {
        // The pump follows because a commit is applied by a UI task, not by handle() itself.
        step->handle(r, t0 + d);
        pump();
    }
};

} // namespace

TEST_F(DashScopeStepFixture, FinalCommitsAndFeedsTheContext)
{
    at(0ms, result("今天开会。", true, 1));
    EXPECT_EQ(text->sourceCommitted(), "今天开会。");
    EXPECT_EQ(engine.noted, std::vector<std::string> { "今天开会。" });
    EXPECT_EQ(engine.notedMax, 3);
    EXPECT_EQ(step->finishedSentence(), 1);
    EXPECT_EQ(text->commitsApplied(), 1u);
}

TEST_F(DashScopeStepFixture, StartGuardHoldsTheFirstInterimOfASentence)
{
    at(0ms, result("大家", false, 1));
    EXPECT_EQ(text->sourceLive(), "");
    at(100ms, result("大家好", false, 1));
    EXPECT_EQ(text->sourceLive(), "");
    // 180 ms after the sentence's first interim the hold is over. Later interims of the same
    // sentence show at once, as the one at 200 ms does.
    at(180ms, result("大家好各位", false, 1));
    EXPECT_EQ(text->sourceLive(), "大家好各位");
    at(200ms, result("大家好各位来宾", false, 1));
    EXPECT_EQ(text->sourceLive(), "大家好各位来宾");
}

TEST_F(DashScopeStepFixture, LateInterimOfAFinishedSentenceIsIgnored)
{
    at(0ms, result("第三句。", true, 3));
    at(10ms, result("第三句迟到", false, 3));
    // 290 ms after the first late interim, so the 180 ms start guard no longer explains the empty
    // line: the finished sentence 3 does.
    at(300ms, result("第三句迟到的", false, 3));
    EXPECT_EQ(text->sourceLive(), "");
    // An interim without a sentence id is always handled.
    at(400ms, result("新的话", false, 0));
    // 200 ms after the first interim, past the start guard.
    at(600ms, result("新的话语", false, 0));
    EXPECT_EQ(text->sourceLive(), "新的话语");
}

TEST_F(DashScopeStepFixture, PunctuationCutCommitsTheFrontAndKeepsTheRestLive)
{
    at(0ms, result("第一，第二，第三", false, 1));
    at(300ms, result("第一，第二，第三", false, 1));
    EXPECT_EQ(text->sourceCommitted(), "");
    // 600 ms after the first interim the cutoff is reached: the text is cut behind its second
    // comma, "第一，第二，" is committed and "第三" stays live.
    at(600ms, result("第一，第二，第三", false, 1));
    EXPECT_EQ(text->sourceCommitted(), "第一，第二，");
    EXPECT_EQ(text->sourceLive(), "第三");
    EXPECT_EQ(engine.noted.back(), "第一，第二，");
    EXPECT_EQ(text->commitsIssued(), 1u);
    EXPECT_EQ(text->commitsApplied(), 1u);
    // The engine repeats the whole sentence, the committed front included. Only what follows that
    // front may show, or the front would appear twice.
    at(700ms, result("第一，第二，第三个问题", false, 1));
    EXPECT_EQ(text->sourceLive(), "第三个问题");
}

TEST_F(DashScopeStepFixture, EchoOnlyFinalEndsTheSentence)
{
    auto ctx = std::make_shared<asr::ASREchoContext>();
    ctx->hotwords = { "泰国", "曼谷", "清迈" };
    // The step was built from env in SetUp, so this test relies on it reading env anew for each
    // result and not keeping a copy.
    env.echoContext = [ctx] { return ctx; };
    at(0ms, result("泰国，曼谷，清迈", true, 4));
    EXPECT_EQ(text->sourceCommitted(), "");
    // Nothing is committed, yet sentence 4 counts as finished, so a late interim of it would be
    // ignored like any other.
    EXPECT_EQ(step->finishedSentence(), 4);
}

TEST_F(DashScopeStepFixture, FloodOfLowLaneTasksDoesNotDelayACommit)
{
    int low = 0;
    for (int i = 0; i < 500; ++i)
        queue.enqueueUI("audio_state", [&low] { ++low; });
    // Not through at(), whose pump() may run more than the single frame this test allows.
    step->handle(result("马上提交。", true, 1), t0);
    queue.pumpUITasks(); // one frame
    EXPECT_EQ(text->sourceCommitted(), "马上提交。");
    // Low tasks are left over, so the commit overtook tasks queued before it and did not merely
    // wait for all of them.
    EXPECT_LT(low, 500);
}

// --- Azure through Ketterlin ---

namespace {

struct AzureSessionFixture : SessionFixture {
    std::shared_ptr<FakeAzureEngine> engine = std::make_shared<FakeAzureEngine>();
    void start()
    {
        engine->signal = signal;
        run([this] { ui::runAzureASRSession(env, engine, "英语", nullptr); });
    }
    // Ends session n, counted from 1. Results and errors offered before the close can still be
    // read.
    void close(std::size_t n)
    {
        engine->session(n).results->close();
        engine->session(n).errors->close();
    }
};

asr::AzureSidecarResult azure(std::string text, bool final)
{
    return { std::move(text), "en-US", final };
}

} // namespace

TEST_F(AzureSessionFixture, ResultsReachTheRecognisedText)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).results->offer(azure("Good morning", false));
    ASSERT_TRUE(pumpUntil([&] {
        return text->sourceLive() == "Good morning";
    }));
    engine->session(1).results->offer(azure("Good morning everyone.", true));
    ASSERT_TRUE(pumpUntil([&] {
        return text->sourceCommitted() == "Good morning everyone.";
    }));
    // The final replaces the interim, so the same words do not stand in both places.
    EXPECT_EQ(text->sourceLive(), "");
    EXPECT_EQ(engine->primaries(), std::vector<std::string> { "英语" });
}

TEST_F(AzureSessionFixture, ErrorsAfterTheSessionThenBackoff)
{
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).errors->offer(core::Error("ketterlin exited with status 3"));
    engine->session(1).errors->offer(core::Error("stderr: quota"));
    close(1);
    ASSERT_TRUE(waitForSleepers(1));
    EXPECT_EQ(lastRecog(), "Azure ASR：连接中断，500ms 后重连...");
    // One line for each of the two errors, then the break. The errors' own texts are not shown.
    EXPECT_EQ(status, (std::vector<std::string> { ui::asrErrorWords("Azure ASR"), ui::asrErrorWords("Azure ASR"),
                          "状态：Azure ASR 连接中断，正在自动重连..." }));
    EXPECT_EQ(held, status) << "failures on their own, held while they last";
    clock.advance(500ms);
    ASSERT_TRUE(engine->waitSessions(2));
    close(2);
    ASSERT_TRUE(waitForSleepers(1));
    // Session 2 gave no result, so the wait has doubled.
    EXPECT_EQ(lastRecog(), "Azure ASR：连接中断，1s 后重连...");
    clock.advance(1s);
    // A result brings the wait back to 500 ms, and ends what was held.
    ASSERT_TRUE(engine->waitSessions(3));
    engine->session(3).results->offer(azure("Hello", false));
    ASSERT_TRUE(pumpUntil([&] { return recovered == 1; })) << recovered;
    close(3);
    ASSERT_TRUE(waitForSleepers(1));
    EXPECT_EQ(lastRecog(), "Azure ASR：连接中断，500ms 后重连...");
    ctx.cancel();
    EXPECT_TRUE(signal->waitFor([&] { return ended.load(); }));
    EXPECT_EQ(engine->primaries(), (std::vector<std::string> { "英语", "英语", "英语" }));
}

TEST_F(AzureSessionFixture, BystanderDropKeepsThePreCommitter)
{
    // Set before start(), since the session's task uses env from then on.
    env.judgeBystander = [](std::string_view t, std::string_view, bool) {
        ui::BystanderJudgement j;
        j.drop = t.starts_with("quiet");
        return j;
    };
    start();
    ASSERT_TRUE(engine->waitSessions(1));
    engine->session(1).results->offer(azure("quiet words", true));
    engine->session(1).results->offer(azure("Loud words.", true));
    ASSERT_TRUE(pumpUntil([&] {
        // Exact equality shows both halves: the dropped final left nothing behind, and the one
        // after it was still committed.
        return text->sourceCommitted() == "Loud words.";
    }));
}
