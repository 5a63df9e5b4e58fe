/*
 * Runs the realtime engine against a scripted WebSocket server on loopback and checks both sides
 * of the conversation. A typical test builds a config, calls Start, polls until the session is
 * connected, feeds PCM, and then reads the result and error queues that Start returned. What the
 * engine sent is read from the fake's log, which has one entry per connection in the order they
 * arrived. Since messages travel asynchronously, tests wait for a log condition before they take a
 * snapshot of it. Time limits run on the real clock unless a test installs a manual one.
 */
#include <gtest/gtest.h>

#include "tests/asr/EngineTestUtil.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/core/Utf8.h"
#include "internal/dashscope/Region.h"
#include "tests/fakes/DashScopeFakes.h"

namespace {

using engine_test::drain;
using engine_test::eventually;

using namespace asr;
using namespace std::chrono_literals;
using fakes::RealtimeScenario;
using nlohmann::json;

// Polls Feed with an empty chunk, as the console does, until connected.
bool waitConnected(QwenRealtimeEngine& e)
{
    // Polling must leave no trace on the wire: the tests that count appends after this call expect
    // only the chunks they fed themselves.
    return eventually([&] { return e.Feed({}); });
}

// Builds a square wave of little-endian 16-bit samples that alternate between -amplitude and
// +amplitude, so its RMS is exactly amplitude / 32768. 2560 bytes are 1280 samples, or 80 ms at 16
// kHz. With an odd byte count the last byte stays zero.
std::vector<std::uint8_t> tone(std::size_t bytes, std::int16_t amplitude)
{
    std::vector<std::uint8_t> pcm(bytes);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        auto s = static_cast<std::uint16_t>((i / 2) % 2 ? amplitude : -amplitude);
        pcm[i] = static_cast<std::uint8_t>(s);
        pcm[i + 1] = static_cast<std::uint8_t>(s >> 8);
    }
    return pcm;
}

// Keeps the order of arrival, so index 0 is the first event of that type on the connection. The
// is_object check has to come first because value() throws on any other JSON type.
std::vector<json> eventsOfType(const fakes::DashScopeConnectionLog& log, std::string_view type)
{
    std::vector<json> out;
    for (const auto& e : log.events)
        if (e.is_object() && e.value("type", "") == type)
            out.push_back(e);
    return out;
}

// Supplies a valid baseline that each test changes only where it matters, so a failure points at
// the changed field.
struct QwenEngineTest : ::testing::Test {
    QwenRealtimeConfig config(const std::string& url)
    {
        QwenRealtimeConfig c;
        c.enabled = true;
        c.region = "singapore";
        c.workspaceID = "ws-test";
        // The spaces are deliberate: the handshake must send the trimmed key, while config() still
        // returns it as stored.
        c.apiKey = " sk-test ";
        c.model = "qwen3-asr-flash-realtime";
        c.baseURL = url;
        c.format = "pcm";
        c.sampleRate = 16000;
        c.language = "auto";
        // With no hotwords and no scene, the session update carries no corpus member, which the
        // parameter cases below rely on.
        c.hotwords = std::vector<std::string> {};
        c.vadThreshold = 0.3;
        c.silenceDurationMS = 350;
        return c;
    }
    QwenEngineOptions options(const std::string& ca)
    {
        QwenEngineOptions o;
        // The fake serves its own certificate, so the engine has to be given the CA that signed
        // it.
        o.extraCaPem = ca;
        o.clock = &core::Clock::steady();
        // Long enough for session.finished to come back over loopback.
        o.timeouts.stopWait = 300ms;
        return o;
    }
};

TEST_F(QwenEngineTest, HandshakeSessionUpdateAndResults)
{
    RealtimeScenario sc;
    // The number is the amount of audio that releases a step. All seven steps share 2560, so a
    // single chunk triggers the whole script: two results, three errors, and two transcripts that
    // are dropped for being too short or blank.
    sc.steps = {
        { 2560, fakes::realtimeInterim("a", "") }, // under two bytes: no result
        { 2560, fakes::realtimeInterim("你", "好") },
        { 2560, fakes::realtimeFinal("   ") },
        { 2560, fakes::realtimeFinal(" 你好。 ") },
        { 2560, fakes::realtimeError("InvalidParameter", "bad frame") },
        { 2560, R"({"type":"conversation.item.input_audio_transcription.failed","error":{"message":"no speech"}})" },
        { 2560, "not json" },
    };
    fakes::DashScopeRealtimeFake fake({ sc });
    // The extra slash must not end up in the request target, which is compared exactly further
    // down.
    auto cfg = config(fake.url() + "/");
    cfg.hotwords = std::vector<std::string> { " 泰国 ", "", "曼谷" };
    QwenRealtimeEngine e(cfg, options(fake.caPem()));
    // Set before Start so that the very first session.update already includes the scene.
    e.UpdateSceneContext("  东盟峰会 ");
    EXPECT_FALSE(e.Feed({}));

    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "粤语");
    ASSERT_TRUE(waitConnected(e));

    auto pcm = tone(2560, 1000);
    ASSERT_TRUE(e.Feed(pcm));
    auto r1 = q.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->Text, "你");
    EXPECT_EQ(r1->Stash, "好");
    EXPECT_EQ(r1->Language, "zh");
    EXPECT_EQ(r1->Emotion, "neutral");
    EXPECT_FALSE(r1->IsFinal);
    // The full text is the confirmed part followed by the provisional stash, 你 + 好.
    EXPECT_EQ(r1->FullText(), "你好");
    auto r2 = q.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->Text, "你好。");
    EXPECT_TRUE(r2->IsFinal);

    // Wait for the audio to be logged before copying the log, or the snapshot could miss the
    // append.
    ASSERT_TRUE(fake.logs().waitFor([](const auto& l) { return l.size() == 1 && l[0].audioBytes == 2560; }));
    auto log = fake.logs().snapshot()[0];
    EXPECT_EQ(log.upgrade.target, "/api-ws/v1/realtime?model=qwen3-asr-flash-realtime");
    EXPECT_EQ(log.upgrade.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(log.upgrade.header("OpenAI-Beta"), "realtime=v1");
    EXPECT_EQ(log.upgrade.header("X-DashScope-WorkSpace"), "ws-test");
    EXPECT_EQ(log.upgrade.header("Sec-WebSocket-Protocol"), "");
    EXPECT_EQ(log.upgrade.header("Sec-WebSocket-Extensions"), "");

    ASSERT_FALSE(log.events.empty());
    auto update = log.events[0];
    EXPECT_EQ(update["type"], "session.update");
    // Event ids end in a counter shared by all message types of the session: the update takes 1
    // and the first append takes 2.
    EXPECT_TRUE(update["event_id"].get<std::string>().ends_with("_1")) << update["event_id"];
    EXPECT_EQ(update["session"], json::parse(R"({"modalities":["text"],"input_audio_format":"pcm","sample_rate":16000,
        "input_audio_transcription":{"language":"yue","corpus":{"text":"本场会议的专有名词：泰国、曼谷。会议场景：东盟峰会。"}},
        "turn_detection":{"type":"server_vad","threshold":0.3,"silence_duration_ms":350}})"));
    auto appends = eventsOfType(log, "input_audio_buffer.append");
    ASSERT_EQ(appends.size(), 1u);
    EXPECT_TRUE(appends[0]["event_id"].get<std::string>().ends_with("_2"));
    EXPECT_EQ(log.audioChunks[0], std::string(pcm.begin(), pcm.end()));

    // Server-reported errors and unreadable messages do not end a session. It stays open until
    // Stop, which still sends session.finish, and the three errors are then found in the queue in
    // script order.
    e.Stop();
    EXPECT_TRUE(drain(*q.results).empty());
    std::vector<std::string> errs;
    for (const auto& err : drain(*q.errors))
        errs.push_back(err.message());
    ASSERT_EQ(errs.size(), 3u) << errs.size();
    // Code and message are joined when both are present. The failed transcription below has no
    // code, so its message stands alone.
    EXPECT_EQ(errs[0], "InvalidParameter: bad frame");
    EXPECT_EQ(errs[1], "no speech");
    EXPECT_TRUE(errs[2].starts_with("json unmarshal: ")) << errs[2];
    EXPECT_EQ(eventsOfType(fake.logs().snapshot()[0], "session.finish").size(), 1u);
    EXPECT_FALSE(e.running());
}

TEST_F(QwenEngineTest, SessionUpdateParameterCases)
{
    fakes::DashScopeRealtimeFake fake({ RealtimeScenario {} });
    std::string longScene;
    for (int i = 0; i < 5000; ++i)
        longScene += "字";
    // Covers how settings and speaker language combine: a fixed setting wins over the speaker,
    // "auto" defers to the speaker, and if both are automatic the language is omitted. Unset
    // optionals become a threshold of 0.0 and a silence of 300 ms.
    struct Case {
        const char* name;
        std::string settingsLanguage;
        std::string speaker;
        bool manual;
        std::optional<double> threshold;
        std::optional<int> silence;
        std::string scene;
        json wantTranscription;
        json wantTurn;
    } cases[] = {
        { "auto + 自动", "auto", "自动", false, 0.3, 350, "", json::object(),
            json::parse(R"({"type":"server_vad","threshold":0.3,"silence_duration_ms":350})") },
        { "auto + Italian", "auto", "意大利语", false, std::nullopt, std::nullopt, "", json::parse(R"({"language":"zh"})"),
            json::parse(R"({"type":"server_vad","threshold":0.0,"silence_duration_ms":300})") },
        { "settings en wins", "en", "粤语", true, 0.3, 350, "", json::parse(R"({"language":"en"})"), json(nullptr) },
        { "long scene", "auto", "auto", false, 0.5, 500, longScene, json::object(),
            json::parse(R"({"type":"server_vad","threshold":0.5,"silence_duration_ms":500})") },
    };
    for (auto& c : cases) {
        auto cfg = config(fake.url());
        cfg.language = c.settingsLanguage;
        cfg.manualTurnDetection = c.manual;
        cfg.vadThreshold = c.threshold;
        cfg.silenceDurationMS = c.silence;
        QwenRealtimeEngine e(cfg, options(fake.caPem()));
        e.UpdateSceneContext(c.scene);
        auto ctx = core::Context::background().withCancel();
        // The log keeps growing across cases on the same fake, so its size before Start is the
        // index of the connection about to be opened.
        auto before = fake.logs().snapshot().size();
        auto q = e.Start(ctx, c.speaker);
        ASSERT_TRUE(waitConnected(e)) << c.name;
        ASSERT_TRUE(fake.logs().waitFor([&](const auto& l) { return l.size() > before && !l[before].events.empty(); })) << c.name;
        auto log = fake.logs().snapshot().at(before);
        auto session = log.events.at(0)["session"];
        // Only cases without a scene compare the whole transcription object. The long scene checks
        // just the cap, 5000 characters cut to 4000, so its wantTranscription value is not used.
        if (c.scene.empty()) {
            EXPECT_EQ(session["input_audio_transcription"], c.wantTranscription) << c.name;
        } else {
            auto corpus = session["input_audio_transcription"]["corpus"]["text"].get<std::string>();
            EXPECT_EQ(core::utf8::runeCount(corpus), 4000u) << c.name;
        }
        EXPECT_EQ(session["turn_detection"], c.wantTurn) << c.name;
        // Cancelling the context, unlike Stop in the first test, is the other way to end a
        // session, and it must not be reported as an error.
        ctx.cancel();
        drain(*q.results);
        EXPECT_TRUE(drain(*q.errors).empty()) << c.name;
    }
}

TEST_F(QwenEngineTest, ModelIsPercentEncodedIntoTheURL)
{
    // Both trailing slashes go, a space becomes %20 rather than a plus sign, and é is encoded as
    // its two UTF-8 bytes.
    EXPECT_EQ(QwenRealtimeEngine::sessionURL("wss://h/api-ws/v1/realtime//", "qwen3 asr&x=1#f/é"),
        "wss://h/api-ws/v1/realtime?model=qwen3%20asr%26x%3D1%23f%2F%C3%A9");
    fakes::DashScopeRealtimeFake fake({ RealtimeScenario {} });
    auto cfg = config(fake.url());
    // Left unescaped, this name would add a second query parameter instead of naming a model.
    cfg.model = "m&debug=1";
    QwenRealtimeEngine e(cfg, options(fake.caPem()));
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(waitConnected(e));
    EXPECT_EQ(fake.logs().snapshot()[0].upgrade.target, "/api-ws/v1/realtime?model=m%26debug%3D1");
    ctx.cancel();
    drain(*q.results);
}

TEST_F(QwenEngineTest, RefusedHandshakes)
{
    RealtimeScenario forbidden;
    forbidden.refuseStatus = 403;
    forbidden.refuseBody = "  {\"code\":\"InvalidApiKey\",\n\"message\":\"bad key\"}  ";
    RealtimeScenario unauthorized;
    unauthorized.refuseStatus = 401;
    RealtimeScenario broken;
    broken.refuseStatus = 500;
    broken.refuseBody = "oops";
    // The scenarios are used in connection order, so the three Start calls below meet 403, 401 and
    // 500 in turn.
    fakes::DashScopeRealtimeFake fake({ forbidden, unauthorized, broken });
    QwenRealtimeEngine e(config(fake.url()), options(fake.caPem()));

    // Restarts the same engine each time, which also shows that a refused handshake leaves it
    // usable. Every refusal must yield no results and exactly one error.
    auto errorOf = [&] {
        auto q = e.Start(core::Context::background(), "中文");
        EXPECT_TRUE(drain(*q.results).empty());
        auto errs = drain(*q.errors);
        EXPECT_EQ(errs.size(), 1u);
        return errs.empty() ? core::Error() : errs[0];
    };
    auto e403 = errorOf();
    EXPECT_TRUE(e403.is(errQwenAuthFailed));
    // The server's reply is trimmed and its line break is shown as a backslash and an n, which
    // keeps the message on one line.
    EXPECT_EQ(e403.message(), "qwen asr 鉴权失败: HTTP 403，区域=singapore，模型=qwen3-asr-flash-realtime；请确认该区域的 API Key 有效且已开通此模型"
                              "（服务端返回：{\"code\":\"InvalidApiKey\",\\n\"message\":\"bad key\"}）");
    EXPECT_TRUE(errorOf().is(errQwenAuthFailed));
    // Only 401 and 403 count as authentication failures here. A 500 keeps the generic connect
    // error, with the status and the server's body included.
    auto e500 = errorOf();
    EXPECT_FALSE(e500.is(errQwenAuthFailed));
    EXPECT_TRUE(e500.message().starts_with("qwen ws connect failed (HTTP 500, 区域=singapore): ")) << e500.message();
    EXPECT_TRUE(e500.message().ends_with("（服务端返回：oops）")) << e500.message();
    EXPECT_FALSE(e.running());
}

TEST_F(QwenEngineTest, NoServerAndPlainTextCredentials)
{
    // Nothing is expected to listen on port 1, so the connection is refused at once and there is
    // no HTTP status to put in the message.
    QwenRealtimeEngine gone(config("wss://127.0.0.1:1/api-ws/v1/realtime"), options(""));
    auto q = gone.Start(core::Context::background(), "中文");
    auto errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_TRUE(errs[0].message().starts_with("qwen ws connect failed (区域=singapore): ")) << errs[0].message();
    EXPECT_NE(errs[0].message().find("connection refused"), std::string::npos);

    // A key never travels over plain ws:// to anything but loopback.
    QwenRealtimeEngine plain(config("ws://dashscope.example.invalid/api-ws/v1/realtime"), options(""));
    q = plain.Start(core::Context::background(), "中文");
    errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    // The .invalid domain is reserved and never resolves, so a resolver error here would mean that
    // the engine had tried to connect before rejecting the URL.
    EXPECT_EQ(errs[0].message().find("could not resolve"), std::string::npos) << "no connection may be tried: " << errs[0].message();
}

TEST_F(QwenEngineTest, SessionCreatedMissingOrRefused)
{
    RealtimeScenario silent;
    // This connection is accepted but never confirmed, so only the sessionCreated timeout can end
    // the wait. It is shortened to 200 ms below to keep the test fast.
    silent.sendSessionCreated = false;
    RealtimeScenario refused;
    refused.sendSessionCreated = false;
    refused.beforeCreated = fakes::realtimeError("AccessDenied", "model not enabled");
    fakes::DashScopeRealtimeFake fake({ silent, refused });
    auto o = options(fake.caPem());
    o.timeouts.sessionCreated = 200ms;
    QwenRealtimeEngine e(config(fake.url()), o);

    auto q = e.Start(core::Context::background(), "中文");
    auto errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_TRUE(errs[0].message().starts_with("waiting session.created: ")) << errs[0].message();
    EXPECT_NE(errs[0].message().find("timeout"), std::string::npos) << errs[0].message();

    q = e.Start(core::Context::background(), "中文");
    errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].message(), "server error: AccessDenied - model not enabled");
    // Index 1 is the second connection. The engine must hold back its settings until the server
    // has confirmed the session.
    EXPECT_TRUE(fake.logs().snapshot()[1].events.empty()) << "no session.update without session.created";
}

TEST_F(QwenEngineTest, CloseCodes)
{
    RealtimeScenario normal;
    // A threshold of 0 releases the result without any audio, and the server then closes the
    // connection itself.
    normal.steps = { { 0, fakes::realtimeFinal("完") } };
    normal.closeCode = 1000;
    RealtimeScenario abnormal;
    abnormal.closeCode = 4008;
    fakes::DashScopeRealtimeFake fake({ normal, abnormal });
    QwenRealtimeEngine e(config(fake.url()), options(fake.caPem()));

    auto q = e.Start(core::Context::background(), "中文");
    auto results = drain(*q.results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Text, "完");
    // Close code 1000 is a normal end and stays silent, while 4008 below surfaces as a read error.
    // In both cases the queues finish without a call to Stop.
    EXPECT_TRUE(drain(*q.errors).empty());

    q = e.Start(core::Context::background(), "中文");
    drain(*q.results);
    auto errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_TRUE(errs[0].message().starts_with("readLoop error: ")) << errs[0].message();
}

TEST_F(QwenEngineTest, ManualCommitAfterTheQuietPeriod)
{
    fakes::DashScopeRealtimeFake fake({ RealtimeScenario {} });
    auto cfg = config(fake.url());
    cfg.manualTurnDetection = true;
    // With no value set, the quiet period falls back to 300 ms, the figure the clock steps below
    // are built around.
    cfg.silenceDurationMS.reset(); // 300 ms
    core::ManualClock clock;
    auto o = options(fake.caPem());
    // Only the quiet period is measured on this clock. Socket traffic still takes real time, hence
    // the waits on the log.
    o.clock = &clock;
    QwenRealtimeEngine e(cfg, o);
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(waitConnected(e));

    auto loud = tone(2560, 2000);  // RMS ~0.061
    auto quiet = tone(2560, 200);  // RMS ~0.0061, below 0.008
    // Waits until the given number of appends has arrived before counting commits. Without that, a
    // count taken too early could be low merely because messages were still on their way.
    auto commits = [&](std::size_t appends) {
        EXPECT_TRUE(fake.logs().waitFor([&](const auto& l) { return eventsOfType(l[0], "input_audio_buffer.append").size() == appends; }));
        return eventsOfType(fake.logs().snapshot()[0], "input_audio_buffer.commit").size();
    };
    ASSERT_TRUE(e.Feed(quiet)); // silence before speech commits nothing
    clock.advance(1s);
    ASSERT_TRUE(e.Feed(quiet));
    ASSERT_TRUE(e.Feed(loud));
    ASSERT_TRUE(e.Feed(quiet)); // silence starts
    // The chunk at 299 ms is the fifth append and must not commit. One more millisecond makes
    // exactly 300, which is enough, so the limit is inclusive.
    clock.advance(299ms);
    ASSERT_TRUE(e.Feed(quiet));
    EXPECT_EQ(commits(5), 0u);
    clock.advance(1ms);
    ASSERT_TRUE(e.Feed(quiet));
    EXPECT_TRUE(fake.logs().waitFor([&](const auto& l) { return eventsOfType(l[0], "input_audio_buffer.commit").size() == 1; }));
    // Another second of quiet must not commit again: ten more chunks bring the appends to 16 and
    // the commits stay at 1. It takes new speech, as fed next, to arm the following commit.
    for (int i = 0; i < 10; ++i) {
        clock.advance(100ms);
        ASSERT_TRUE(e.Feed(quiet));
    }
    EXPECT_EQ(commits(16), 1u);
    ASSERT_TRUE(e.Feed(loud));
    ASSERT_TRUE(e.Feed(quiet));
    clock.advance(300ms);
    ASSERT_TRUE(e.Feed(quiet));
    EXPECT_TRUE(fake.logs().waitFor([&](const auto& l) { return eventsOfType(l[0], "input_audio_buffer.commit").size() == 2; }));
    EXPECT_TRUE(fake.logs().snapshot()[0].events[0]["session"]["turn_detection"].is_null());
    ctx.cancel();
    drain(*q.results);
}

TEST_F(QwenEngineTest, PingsEveryTenSeconds)
{
    fakes::DashScopeRealtimeFake fake({ RealtimeScenario {} });
    QwenRealtimeEngine e(config(fake.url()), options(fake.caPem()));
    core::ManualClock clock;
    // The manual clock goes in through the context, while the engine options keep the steady one.
    // Ping timing therefore follows the context's clock.
    auto ctx = core::Context::background(clock).withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(waitConnected(e));
    auto pingsIn = [](const std::vector<fakes::Received>& received) {
        int n = 0;
        for (const auto& r : received)
            n += r.kind == fakes::Received::Kind::WsPing;
        return n;
    };
    auto pings = [&] { return pingsIn(fake.server().received()); };
    // The clock may only be advanced once the ping loop is asleep. Otherwise the loop would start
    // its ten seconds from the later time and the expected ping would not come. The same wait is
    // needed again after the first ping.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(9s);
    EXPECT_EQ(pings(), 0);
    clock.advance(1s);
    EXPECT_TRUE(fake.server().waitFor([&](const auto& r) { return pingsIn(r) == 1; }));
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(10s);
    EXPECT_TRUE(fake.server().waitFor([&](const auto& r) { return pingsIn(r) == 2; }));
    ctx.cancel();
    drain(*q.results);
    EXPECT_TRUE(drain(*q.errors).empty());
}

TEST_F(QwenEngineTest, TwoQuickStartsDoNotCrossTalk)
{
    RealtimeScenario sc;
    sc.steps = { { 2560, fakes::realtimeFinal("结果") } };
    fakes::DashScopeRealtimeFake fake({ sc });
    QwenRealtimeEngine e(config(fake.url()), options(fake.caPem()));
    auto first = e.Start(core::Context::background(), "中文");
    // Starting again without Stop replaces the running session. The first pair of queues must
    // still finish, or the drains below would not return.
    auto second = e.Start(core::Context::background(), "中文");
    // The first session gives way without an error and without touching
    // the second one's connection.
    EXPECT_TRUE(drain(*first.results).empty());
    EXPECT_TRUE(drain(*first.errors).empty());
    ASSERT_TRUE(waitConnected(e));
    EXPECT_TRUE(e.running());
    ASSERT_TRUE(e.Feed(tone(2560, 1000)));
    auto r = second.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Text, "结果");
    auto logs = fake.logs().snapshot();
    // The first session may or may not have reached the server before it was replaced, so the
    // number of connections is not fixed. What must hold is that exactly one of them received
    // audio.
    std::size_t withAudio = 0;
    for (const auto& l : logs)
        withAudio += l.audioBytes > 0;
    EXPECT_EQ(withAudio, 1u);
    e.Stop();
    drain(*second.results);
    EXPECT_TRUE(drain(*second.errors).empty());
}

TEST_F(QwenEngineTest, SettersActOnTheLiveSession)
{
    fakes::DashScopeRealtimeFake fake({ RealtimeScenario {} });
    QwenRealtimeEngine e(config(fake.url()), options(fake.caPem()));
    // Thresholds are clamped to the range 0 to 1: 1.7 is stored as 1.0, and -3 below becomes 0.0.
    EXPECT_TRUE(e.SetVADThreshold("中文", 1.7)); // not running: stored only
    EXPECT_EQ(e.config().vadThreshold, 1.0);
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    ASSERT_TRUE(waitConnected(e));
    // Zero is accepted but changes nothing and sends no update. If it did send one, updates[1]
    // would still carry the threshold 1.0 instead of 0.0.
    EXPECT_TRUE(e.SetSilenceDurationMS(0, "中文"));
    EXPECT_EQ(e.config().silenceDurationMS, 350);
    ASSERT_TRUE(e.SetVADThreshold("英语", -3));
    ASSERT_TRUE(e.SetSilenceDurationMS(800, "英语"));
    // Three updates are the one from Start plus one for each effective setter call. Each setter
    // resends the session settings, including the language passed with it.
    ASSERT_TRUE(fake.logs().waitFor([](const auto& l) { return eventsOfType(l[0], "session.update").size() == 3; }));
    auto updates = eventsOfType(fake.logs().snapshot()[0], "session.update");
    EXPECT_EQ(updates[0]["session"]["turn_detection"]["threshold"], 1.0);
    EXPECT_EQ(updates[1]["session"]["turn_detection"]["threshold"], 0.0);
    EXPECT_EQ(updates[1]["session"]["input_audio_transcription"]["language"], "en");
    EXPECT_EQ(updates[2]["session"]["turn_detection"]["silence_duration_ms"], 800);

    // Blank arguments keep the stored value here, and others are trimmed before they are stored.
    e.UpdateCredentials(" ", "", " new-model ", "", "");
    EXPECT_EQ(e.config().apiKey, " sk-test ");
    EXPECT_EQ(e.config().model, "new-model");
    // Reset differs from Update in that blanks overwrite: the key and workspace are cleared rather
    // than kept.
    e.ResetCredentials(" wss://own ", "", "own-model", "singapore", " ");
    EXPECT_EQ(e.config().apiKey, "");
    EXPECT_EQ(e.config().baseURL, "wss://own");
    EXPECT_EQ(e.config().model, "own-model");
    EXPECT_EQ(e.config().workspaceID, "");
    e.UpdateRegion("BEIJING");
    EXPECT_EQ(e.config().region, "beijing");
    EXPECT_EQ(e.config().workspaceID, dashscope::DefaultWorkspaceID("beijing"));
    EXPECT_EQ(e.config().baseURL, dashscope::ASRBaseURLForWorkspace("beijing", e.config().workspaceID));
    ctx.cancel();
    drain(*q.results);
}

} // namespace
