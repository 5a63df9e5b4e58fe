/*
 * Drives DashScopeInferenceEngine over TLS against a fake server that plays scripted scenarios and
 * logs what each connection received. A test configures the engine, calls Start, waits until it is
 * running, feeds PCM and reads results from the returned queue. It then ends the session by Stop
 * or by cancelling the context and drains the queues. Where two scenarios are given, they serve
 * successive connections. The log is filled while the test runs, so tests wait for the expected
 * entry before they take a snapshot.
 */
#include <gtest/gtest.h>

#include "tests/asr/EngineTestUtil.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/dashscope/Region.h"
#include "tests/fakes/DashScopeFakes.h"

namespace {

using engine_test::drain;
using engine_test::eventually;

using namespace asr;
using namespace std::chrono_literals;
using fakes::InferenceScenario;
using nlohmann::json;
using engine_test::repeat;

// Start can return before the connection is up, so tests poll here before they feed audio.
bool waitRunning(DashScopeInferenceEngine& e)
{
    return eventually([&] { return e.running(); });
}

// Picks the logged events whose header carries this action, in the order they were logged. The
// object and key checks come first because a lookup in any other JSON value would fail.
std::vector<json> actions(const fakes::DashScopeConnectionLog& log, std::string_view action)
{
    std::vector<json> out;
    for (const auto& e : log.events)
        if (e.is_object() && e.contains("header") && e["header"].value("action", "") == action)
            out.push_back(e);
    return out;
}

// The run-task that connection `index` received, once it arrived.
json runTaskOf(const fakes::DashScopeInferenceFake& fake, std::size_t index)
{
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is
    // recorded here and the same condition is tested again below before indexing.
    EXPECT_TRUE(fake.logs().waitFor([&](const auto& l) { return l.size() > index && !actions(l[index], "run-task").empty(); }));
    auto logs = fake.logs().snapshot();
    if (logs.size() <= index || actions(logs[index], "run-task").empty())
        return json::object();
    return actions(logs[index], "run-task")[0];
}

// The engine as the embedded asr_dashscope.json configures it, on the fake.
DashScopeInferenceConfig defaults(const std::string& url)
{
    DashScopeInferenceFileConfig f;
    f.enabled = true;
    f.maxSentenceSilence = 300;
    f.multiThresholdModeEnabled = true;
    f.speechNoiseThreshold = -0.2;
    f.apiKey = "sk-inference";
    auto c = f.Runtime();
    // Set after Runtime() so that the fake's address is the one in the finished configuration.
    c.baseURL = url;
    return c;
}

// Makes the engine accept the fake's certificate and cuts the reading time after a cancellation to
// 50 ms, so that tests which end by cancelling finish quickly.
InferenceEngineOptions options(const std::string& ca)
{
    InferenceEngineOptions o;
    o.extraCaPem = ca;
    o.timeouts.afterCancel = 50ms;
    return o;
}

TEST(InferenceEngine, DefaultRunTaskOverTLS)
{
    fakes::DashScopeInferenceFake fake({ InferenceScenario {} });
    DashScopeInferenceEngine e(defaults(fake.url()), options(fake.caPem()));
    // Audio is refused until a session is running.
    EXPECT_FALSE(e.Feed(std::vector<std::uint8_t>(4)));
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(waitRunning(e));
    // An empty chunk is refused even while running, unlike in the Azure engine.
    EXPECT_FALSE(e.Feed({}));
    std::vector<std::uint8_t> pcm(2560);
    // Multiplying by 7 gives 0, 7, 14 and so on, wrapping at 256 (37 * 7 = 259 becomes 3), so
    // shifted or swapped bytes would show in the comparison.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(e.Feed(pcm));
    // Feed returning true does not mean the server has the bytes yet, so the test waits for the
    // count.
    ASSERT_TRUE(fake.logs().waitFor([](const auto& l) { return l.size() == 1 && l[0].audioBytes == 2560; }));

    auto log = fake.logs().snapshot()[0];
    EXPECT_EQ(log.upgrade.header("Authorization"), "Bearer sk-inference");
    EXPECT_EQ(log.upgrade.header("X-DashScope-WorkSpace"), dashscope::DefaultWorkspaceID("singapore"));
    EXPECT_EQ(log.audioChunks[0], std::string(pcm.begin(), pcm.end()));
    auto run = actions(log, "run-task").at(0);
    EXPECT_EQ(run["header"]["streaming"], "duplex");
    // 36 characters is the length of a UUID written with its hyphens.
    EXPECT_EQ(run["header"]["task_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(run["payload"]["model"], "qwen-audio-3.0-asr-flash-streaming");
    EXPECT_EQ(run["payload"]["task_group"], "audio");
    EXPECT_EQ(run["payload"]["task"], "asr");
    EXPECT_EQ(run["payload"]["function"], "recognition");
    // Compares the whole object, so an extra key fails as well as a missing one. The language 中文
    // appears as the hint "zh".
    EXPECT_EQ(run["payload"]["parameters"], json::parse(R"({"format":"pcm","sample_rate":16000,"heartbeat":true,
        "multi_threshold_mode_enabled":true,"max_sentence_silence":300,"speech_noise_threshold":-0.2,"language_hints":["zh"]})"));
    // Without hot words, scene or sentences the input is an empty object, not a missing key.
    EXPECT_EQ(run["payload"]["input"], json::object());

    ctx.cancel();
    drain(*q.results);
    EXPECT_TRUE(drain(*q.errors).empty());
}

// Sets everything through the engine's setters and checks the run-task that results, then changes
// settings and starts again. The second connection has index 1 in the log.
TEST(InferenceEngine, ParameterCasesAndContext)
{
    fakes::DashScopeInferenceFake fake({ InferenceScenario {} });
    DashScopeInferenceEngine e(defaults(fake.url()), options(fake.caPem()));
    e.SetSemanticPunctuation(true);
    e.SetSpeechNoiseThreshold(1.5);
    e.SetModel("  ");
    e.SetModel(" fun-asr-realtime ");
    // The entries fall on both sides of the vocabulary limits: eight words and sixteen non-ASCII
    // characters are too long, the blank is dropped, and two entries remain. The reference text
    // has looser rules and keeps all four that are not blank.
    std::vector<std::string> words = { " ", "Machine Learning", repeat("字", 10), "one two three four five six seven eight", repeat("长", 16) };
    e.UpdateHotwords(words);
    e.UpdateSceneContext(" 峰会 ");
    for (auto s : { "一", "一", "二", "三", "四", "五", "六" })
        e.NoteRecognizedSentence(s, 9);
    // The engine keeps the five newest sentences, so 一 has fallen out.
    EXPECT_EQ(e.config().contextTexts, (std::vector<std::string> { "二", "三", "四", "五", "六" }));
    EXPECT_EQ(e.Model(), "fun-asr-realtime");
    EXPECT_TRUE(e.SemanticPunctuationEnabled());

    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "粤语");
    ASSERT_TRUE(waitRunning(e));
    auto run = runTaskOf(fake, 0);
    auto p = run["payload"]["parameters"];
    EXPECT_EQ(run["payload"]["model"], "fun-asr-realtime");
    EXPECT_TRUE(p["semantic_punctuation_enabled"].get<bool>());
    // Semantic punctuation takes both silence-based settings out of the request, although the
    // configuration still holds them.
    EXPECT_FALSE(p.contains("multi_threshold_mode_enabled"));
    EXPECT_FALSE(p.contains("max_sentence_silence"));
    // 1.5 is above the range and is sent as 1.0.
    EXPECT_EQ(p["speech_noise_threshold"], 1.0);
    EXPECT_EQ(p["language_hints"], json::array({ "zh" }));
    // The initialiser makes a JSON object, since each inner pair starts with a string. Every
    // accepted word gets the weight 4.
    EXPECT_EQ(p["vocabulary"], (json { { "Machine Learning", 4 }, { repeat("字", 10), 4 } }));

    auto context = run["payload"]["input"]["context"];
    // The context has room for five entries. The reference text takes the first, which leaves four
    // for sentences: 三 to 六, while 二 is left out although the engine still holds it.
    ASSERT_EQ(context.size(), 5u);
    auto text = [&](int i) { return context[i]["content"][0]["text"].get<std::string>(); };
    EXPECT_EQ(text(0), "热词/专有名词参考：Machine Learning、" + repeat("字", 10) + "、one two three four five six seven eight、" + repeat("长", 16)
            + "。会议场景：峰会。");
    EXPECT_EQ(text(1), "三");
    EXPECT_EQ(text(4), "六");
    ctx.cancel();
    drain(*q.results);

    // A setting changed now applies at the next start only.
    e.SetSemanticPunctuation(false);
    e.SetMaxSentenceSilenceMS(150);
    e.SetSpeechNoiseThreshold(std::nullopt);
    auto ctx2 = core::Context::background().withCancel();
    q = e.Start(ctx2, "缅甸语");
    p = runTaskOf(fake, 1)["payload"]["parameters"];
    // 150 is below the minimum and is raised to 200. The key is back because semantic punctuation
    // is now off.
    EXPECT_EQ(p["max_sentence_silence"], 200);
    EXPECT_FALSE(p.contains("speech_noise_threshold"));
    // 缅甸语 has no language code here, so the key is left out rather than sent empty.
    EXPECT_FALSE(p.contains("language_hints"));
    ctx2.cancel();
    drain(*q.results);
}

TEST(InferenceEngine, LongContextIsLeftOut)
{
    fakes::DashScopeInferenceFake fake({ InferenceScenario {} });
    DashScopeInferenceEngine e(defaults(fake.url()), options(fake.caPem()));
    e.NoteRecognizedSentence("short", 5);
    // Sentences are taken from the newest back and must fit in 400 characters. This one has 401,
    // so selection stops at once and "short" is not sent either.
    e.NoteRecognizedSentence(repeat("长", 401), 5);
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(waitRunning(e));
    EXPECT_EQ(runTaskOf(fake, 0)["payload"]["input"], json::object());
    ctx.cancel();
    drain(*q.results);
}

TEST(InferenceEngine, ResultsAndTaskFailure)
{
    InferenceScenario sc;
    // Each step holds the amount of audio to wait for, the text, the sentence-end flag, the
    // heartbeat flag and the sentence number. The last step stays back until 2560 bytes have
    // arrived.
    sc.steps = {
        { 0, "", false, true, 0 },      // heartbeat
        { 0, "   ", false, false, 1 },  // blank
        { 0, "你", false, false, 1 },
        { 2560, " 你好。 ", true, false, 1 },
    };
    InferenceScenario failing;
    failing.failCode = "InvalidParameter";
    failing.failMessage = "bad sample rate";
    fakes::DashScopeInferenceFake fake({ sc, failing });
    DashScopeInferenceEngine e(defaults(fake.url()), options(fake.caPem()));

    auto q = e.Start(core::Context::background(), "中文");
    auto r = q.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r);
    // The first result is the third step: the heartbeat and the blank text give none.
    EXPECT_EQ(r->Text, "你");
    EXPECT_FALSE(r->IsFinal);
    ASSERT_TRUE(e.Feed(std::vector<std::uint8_t>(2560, 1)));
    r = q.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Text, "你好。");
    EXPECT_TRUE(r->IsFinal);
    EXPECT_EQ(r->SentenceID, 1);
    EXPECT_EQ(r->Stash, "");

    // Stop asks to finish; the task ends with task-finished, and the
    // session sends finish-task once more on its way out.
    e.Stop();
    // Feed is refused as soon as Stop has returned, even if the task is still finishing.
    EXPECT_FALSE(e.Feed(std::vector<std::uint8_t>(2560, 1)));
    EXPECT_TRUE(drain(*q.results).empty());
    EXPECT_TRUE(drain(*q.errors).empty());
    ASSERT_TRUE(fake.logs().waitFor([](const auto& l) { return actions(l[0], "finish-task").size() == 2; }));
    auto finish = actions(fake.logs().snapshot()[0], "finish-task")[0];
    EXPECT_EQ(finish["payload"], json::parse(R"({"input":{}})"));
    // The finish-task has to name the task that the run-task opened.
    EXPECT_EQ(finish["header"]["task_id"], actions(fake.logs().snapshot()[0], "run-task")[0]["header"]["task_id"]);

    // The same engine can start again after a finished session; this connection gets the failing
    // scenario.
    q = e.Start(core::Context::background(), "中文");
    drain(*q.results);
    auto errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].message(), "识别任务失败: InvalidParameter / bad sample rate");
}

// A refused upgrade ends the session with one error. Status 401 is marked as errQwenAuthFailed and
// its message carries region, model and the server's reply; 502 gives a plain connection error
// with the status.
TEST(InferenceEngine, RefusedHandshake)
{
    InferenceScenario refused;
    refused.refuseStatus = 401;
    refused.refuseBody = R"({"code":"InvalidApiKey"})";
    InferenceScenario broken;
    broken.refuseStatus = 502;
    fakes::DashScopeInferenceFake fake({ refused, broken });
    DashScopeInferenceEngine e(defaults(fake.url()), options(fake.caPem()));
    auto q = e.Start(core::Context::background(), "中文");
    auto errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_TRUE(errs[0].is(errQwenAuthFailed));
    EXPECT_EQ(errs[0].message(), "qwen asr 鉴权失败: HTTP 401，区域=singapore，模型=qwen-audio-3.0-asr-flash-streaming（服务端返回：{\"code\":\"InvalidApiKey\"}）");
    q = e.Start(core::Context::background(), "中文");
    errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_FALSE(errs[0].is(errQwenAuthFailed));
    // Only the beginning is fixed by this test; the text after the status is left open.
    EXPECT_TRUE(errs[0].message().starts_with("dashscope inference 连接失败 (HTTP 502): ")) << errs[0].message();
}

TEST(InferenceEngine, InterimsAreDroppedWhenFullFinalsWait)
{
    InferenceScenario sc;
    // The result queue holds 64 entries. Interims 0 to 63 fill it, number 64 finds no room and is
    // dropped, and the final has to wait for a free place.
    for (int i = 0; i < 65; ++i)
        sc.steps.push_back({ 0, "interim " + std::to_string(i), false, false, 1 });
    sc.steps.push_back({ 0, "final", true, false, 1 });
    fakes::DashScopeInferenceFake fake({ sc });
    DashScopeInferenceEngine e(defaults(fake.url()), options(fake.caPem()));
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(eventually([&] { return q.results->size() == 64; }));
    // Give the reader time to drop the 65th interim and block on the final.
    std::this_thread::sleep_for(300ms);
    std::vector<QwenRealtimeResult> got;
    // The empty check comes first because back() needs at least one element.
    while (got.empty() || !got.back().IsFinal) {
        auto r = q.results->popUntil(std::chrono::steady_clock::now() + 10s);
        ASSERT_TRUE(r);
        got.push_back(*r);
    }
    // 64 queued interims and the final; with interim 64 kept there would be 66.
    ASSERT_EQ(got.size(), 65u);
    EXPECT_EQ(got[63].Text, "interim 63");
    EXPECT_EQ(got[64].Text, "final");
    ctx.cancel();
    drain(*q.results);
}

// A second Start replaces the running session here, where the Azure engine refuses it. Each call
// returns its own queues, so the result must turn up in the second pair.
TEST(InferenceEngine, TwoQuickStartsDoNotCrossTalk)
{
    InferenceScenario sc;
    sc.steps = { { 2560, "结果", true, false, 1 } };
    fakes::DashScopeInferenceFake fake({ sc });
    DashScopeInferenceEngine e(defaults(fake.url()), options(fake.caPem()));
    auto first = e.Start(core::Context::background(), "中文");
    auto second = e.Start(core::Context::background(), "中文");
    // The first session yields to the second: it ends without an error and
    // without clearing the second one's state.
    EXPECT_TRUE(drain(*first.results).empty());
    EXPECT_TRUE(drain(*first.errors).empty());
    ASSERT_TRUE(waitRunning(e));
    ASSERT_TRUE(e.Feed(std::vector<std::uint8_t>(2560, 3)));
    auto r = second.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Text, "结果");
    // Still true after the first session has ended, which shows that its clean-up left the newer
    // session alone.
    EXPECT_TRUE(e.running());
    e.Stop();
    drain(*second.results);
    EXPECT_TRUE(drain(*second.errors).empty());
}

TEST(InferenceEngine, CancelKeepsReadingForTwoSeconds)
{
    InferenceScenario sc;
    sc.steps = { { 2560, "迟到的结果", true, false, 2 } };
    // With finish-task unanswered, the server does not end the task, and the session has to run
    // out its time after the cancellation.
    sc.answerFinish = false;
    fakes::DashScopeInferenceFake fake({ sc });
    auto o = options(fake.caPem());
    // Replaces the 50 ms from options(), which would leave no clear window for the late result.
    o.timeouts.afterCancel = 2s;
    DashScopeInferenceEngine e(defaults(fake.url()), o);
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(waitRunning(e));
    ctx.cancel();
    // Audio sent just before the cancellation still gets its result.
    ASSERT_TRUE(e.Feed(std::vector<std::uint8_t>(2560, 5)));
    auto r = q.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Text, "迟到的结果");
    EXPECT_FALSE(q.results->closed());
    // The session must already be sleeping on the manual clock. Time advanced before that would
    // not count towards its wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    // 1999 ms is one short of the limit and leaves the queue open; the next millisecond reaches
    // 2000 and lets the session end.
    clock.advance(1999ms);
    EXPECT_FALSE(q.results->closed());
    clock.advance(1ms);
    drain(*q.results);
    EXPECT_TRUE(drain(*q.errors).empty());
    ASSERT_TRUE(fake.logs().waitFor([](const auto& l) { return l[0].ended; }));
    // One finish-task after a cancellation, against two when Stop has already sent one.
    EXPECT_EQ(actions(fake.logs().snapshot()[0], "finish-task").size(), 1u);
    // The session clears the engine's state right after closing its queues.
    EXPECT_TRUE(eventually([&] { return !e.running(); }));
}

TEST(InferenceEngine, UpdateCredentialsKeepsBlankFields)
{
    DashScopeInferenceConfig c;
    c.apiKey = "old";
    DashScopeInferenceEngine e(c);
    // The constructor fills in a blank region, and the address then follows from that region and
    // its default workspace.
    EXPECT_EQ(e.config().region, "singapore");
    EXPECT_EQ(e.config().baseURL, dashscope::InferenceBaseURLForWorkspace("singapore", dashscope::DefaultWorkspaceID("singapore")));
    // The third argument is the model, so the address-like text lands there, trimmed. The blank
    // address and key come before it, and the old key survives.
    e.UpdateCredentials("", "  ", " wss://x/y ", "beijing", "");
    EXPECT_EQ(e.config().apiKey, "old");
    EXPECT_EQ(e.config().model, "wss://x/y");
    EXPECT_EQ(e.config().region, "beijing");
    // A reset takes blanks too.
    e.ResetCredentials(" wss://own ", "", "m", " singapore ", "");
    EXPECT_EQ(e.config().apiKey, "");
    EXPECT_EQ(e.config().baseURL, "wss://own");
    EXPECT_EQ(e.config().model, "m");
    EXPECT_EQ(e.config().region, "singapore");
    EXPECT_EQ(e.config().workspaceID, "");
}

} // namespace
