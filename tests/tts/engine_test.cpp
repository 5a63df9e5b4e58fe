/*
 * Drives the speech engine through whole conversations without a network or real waiting. Each
 * test fills a Script with server replies, and dialerFor hands the engine a ScriptedConn that
 * plays them back and records what was sent. The engine, its connections and the test share that
 * Script, which its mutex guards while a synthesis runs. Once the replies run out, a read sleeps
 * on the manual clock, so the tests decide whether it ends by timeout or by cancellation.
 */
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <variant>

#include <nlohmann/json.hpp>

#include "internal/tts/Engine.h"

namespace tts {
namespace {

using namespace std::chrono_literals;

// A scripted server: replies are queued before the conversation; a read
// past the script waits for the read deadline on the context's clock.
struct Script {
    std::mutex mu;
    // An Error in the queue makes that read fail, a WsMessage is delivered as it stands.
    std::deque<std::variant<WsMessage, core::Error>> replies;
    std::vector<std::string> sent;
    DialRequest request;
    int dials = 0;
    // While set, every dial fails with this value and no connection is made.
    std::optional<DialFailure> refuse;
};

class ScriptedConn final : public WsConnection {
public:
    // Holds the clock by reference, so the clock must outlive the connection.
    ScriptedConn(std::shared_ptr<Script> s, core::Clock& clock)
        : m_s(std::move(s))
        , m_clock(clock)
    {
    }
    core::Result<> sendText(std::string_view text) override
    {
        std::lock_guard lk(m_s->mu);
        m_s->sent.emplace_back(text);
        return {};
    }
    core::Result<WsMessage> read() override
    {
        {
            // The lock covers only the queue and is released before the sleep below. Held any
            // longer, it would block everyone else who needs the Script for as long as the read
            // waits.
            std::lock_guard lk(m_s->mu);
            if (!m_s->replies.empty()) {
                auto r = std::move(m_s->replies.front());
                m_s->replies.pop_front();
                if (auto* e = std::get_if<core::Error>(&r))
                    return std::unexpected(*e);
                return std::get<WsMessage>(r);
            }
        }
        // sleepUntil gives false when the abort token stops it, which reads as a closed
        // connection. A true result means the deadline has passed, which reads as a timeout.
        if (!m_clock.sleepUntil(m_deadline, m_abort.get_token()))
            return core::fail("websocket: use of closed connection");
        return core::fail("websocket: read timeout");
    }
    // Wakes a read that is asleep on another thread. The stop request is permanent, so later reads
    // past the script end at once too.
    void abort() override { m_abort.request_stop(); }
    core::Result<> setReadDeadline(core::TimePoint d) override
    {
        m_deadline = d;
        return {};
    }

private:
    std::shared_ptr<Script> m_s;
    core::Clock& m_clock;
    core::TimePoint m_deadline {};
    std::stop_source m_abort;
};

Dialer dialerFor(std::shared_ptr<Script> s)
{
    // The lambda keeps its own shared pointer, so the Script lives as long as the engine that
    // holds the dialer. Counting and recording come before the refusal, so refused dials are
    // visible as well.
    return [s](const core::Context& ctx, const DialRequest& r) -> std::expected<std::unique_ptr<WsConnection>, DialFailure> {
        std::lock_guard lk(s->mu);
        ++s->dials;
        s->request = r;
        if (s->refuse)
            return std::unexpected(*s->refuse);
        return std::make_unique<ScriptedConn>(s, ctx.clock());
    };
}

// The extra text lands inside the header right after the event name, so it must start with a
// comma, as in ,"error_code":"E".
WsMessage event(const std::string& name, const std::string& extra = "")
{
    return { false, R"({"header":{"task_id":"t","event":")" + name + "\"" + extra + "}" + R"(,"payload":{"usage":{"characters":5}}})" };
}
WsMessage binary(std::string bytes) { return { true, std::move(bytes) }; }

// The blanks around the key and the workspace and the rate of 3 are deliberate: the conversation
// test expects them trimmed and clamped on the wire.
Config configured()
{
    Config c;
    c.APIKey = " sk-test ";
    c.BaseURL = "wss://dashscope.example/api-ws/v1/inference";
    c.Region = "beijing";
    c.WorkspaceID = " ws-abc ";
    c.Model = "qwen-audio-3.0-tts-flash";
    c.Format = "pcm";
    c.SampleRate = 24000;
    c.Rate = 3;
    return c;
}

struct EngineTest : ::testing::Test {
    // Declaration order matters: the engine's dialer needs the script, and ctx needs the clock, so
    // both must exist first and be destroyed last.
    core::ManualClock clock;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<Engine> engine = NewEngine(configured(), dialerFor(script));
    core::Context ctx = core::Context::background(clock);
};

TEST_F(EngineTest, BlankTextSpeaksNothingWithoutConnecting)
{
    // Blank text is a success with empty audio, not an error.
    auto r = engine->Synthesize(ctx, "  \n ", "v");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(script->dials, 0);
}

TEST_F(EngineTest, MissingSettingsInOrder)
{
    struct Case {
        std::string key, url, voice, want;
    } cases[] = {
        { "", "", "", "qwen-audio-tts api_key 未配置" },
        { "k", "", "v", "qwen-audio-tts base_url 未配置" },
        { "k", "wss://x", " ", "qwen-audio-tts voice 未配置" },
    };
    // The first row lacks everything and still names only the API key, which fixes the order of
    // the checks: key, URL, voice. All of them come before dialling, so the dial count stays 0.
    for (auto& c : cases) {
        Config cfg;
        cfg.APIKey = c.key;
        cfg.BaseURL = c.url;
        auto e = NewEngine(cfg, dialerFor(script));
        auto r = e->Synthesize(ctx, "hello", c.voice);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.want);
    }
    EXPECT_EQ(script->dials, 0);
}

TEST_F(EngineTest, ConversationAndAudio)
{
    // Audio before task-started is dropped and text that is not JSON is skipped, so only "ab" and
    // "cd" make up the result.
    script->replies = { binary("early"), event("task-started"), binary("ab"), event("result-generated"),
        WsMessage { false, "not json" }, binary("cd"), event("task-finished") };
    auto r = engine->Synthesize(ctx, " 你好 ", " voice-1 ");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(std::string(r->begin(), r->end()), "abcd");

    EXPECT_EQ(script->request.url, "wss://dashscope.example/api-ws/v1/inference");
    EXPECT_EQ(script->request.handshakeTimeout, 15s);
    using H = std::pair<std::string, std::string>;
    EXPECT_EQ(script->request.headers, (std::vector<H> { { "Authorization", "Bearer sk-test" }, { "X-DashScope-WorkSpace", "ws-abc" } }));

    ASSERT_EQ(script->sent.size(), 3u);
    auto run = nlohmann::json::parse(script->sent[0]);
    const std::string id = run["header"]["task_id"];
    // 36 characters is the length of a UUID in text form. The id is new for each run, so it is
    // read from the first message and must come back in the other two.
    EXPECT_EQ(id.size(), 36u);
    // Compared as text and not as parsed JSON, so key order and the form 2.0 count as well. Rate 3
    // from the configuration has become 2.0.
    EXPECT_EQ(script->sent[0],
        R"({"header":{"action":"run-task","task_id":")" + id
            + R"(","streaming":"duplex"},"payload":{"task_group":"audio","task":"tts","function":"SpeechSynthesizer",)"
              R"("model":"qwen-audio-3.0-tts-flash","input":{},"parameters":{"format":"pcm","rate":2.0,"sample_rate":24000,)"
              R"("text_type":"PlainText","voice":"voice-1"}}})");
    EXPECT_EQ(script->sent[1],
        R"({"header":{"action":"continue-task","task_id":")" + id + R"(","streaming":"duplex"},"payload":{"input":{"text":"你好"}}})");
    EXPECT_EQ(script->sent[2],
        R"({"header":{"action":"finish-task","task_id":")" + id + R"(","streaming":"duplex"},"payload":{"input":{}}})");
}

TEST_F(EngineTest, UsageCountsThatAreNoIntegersReadAsNone)
{
    // The count only reaches the log; a fraction or a number past int64
    // must not be converted unchecked.
    auto finished = [](const std::string& characters) {
        return WsMessage { false,
            R"({"header":{"task_id":"t","event":"task-finished"},"payload":{"usage":{"characters":)" + characters + "}}}" };
    };
    // 18446744073709551615 fits an unsigned 64-bit integer but not a signed one. The last value is
    // a JSON string, not a number.
    for (const std::string characters : { "1e100", "-1e300", "2.5", "18446744073709551615", "\"7\"" }) {
        SCOPED_TRACE(characters);
        script->replies = { event("task-started"), binary("ab"), finished(characters) };
        auto r = engine->Synthesize(ctx, "hello", "v");
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(std::string(r->begin(), r->end()), "ab");
    }
}

TEST_F(EngineTest, TaskFailures)
{
    // The same event gives different messages by phase: before task-started the start failed,
    // after it the synthesis did.
    script->replies = { event("task-failed", R"(,"error_code":"InvalidParameter","error_message":"bad voice")") };
    auto r = engine->Synthesize(ctx, "hi", "v");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "任务启动失败: InvalidParameter / bad voice");

    // The audio byte received before the failure is not returned; the caller gets only the error.
    script->replies = { event("task-started"), binary("x"), event("task-failed", R"(,"error_code":"E","error_message":"m")") };
    r = engine->Synthesize(ctx, "hi", "v");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "合成失败: E / m");

    script->replies = { core::Error("websocket: connection reset") };
    r = engine->Synthesize(ctx, "hi", "v");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "等待 task-started 失败: websocket: connection reset");
}

TEST_F(EngineTest, RefusedHandshakes)
{
    // Status 401 maps to ErrAuthFailed, and the server's body is quoted in the message without its
    // outer blanks.
    script->refuse = DialFailure { core::Error("websocket: bad handshake (status=401)"), 401, "  denied \n" };
    auto r = engine->Synthesize(ctx, "hi", "v");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrAuthFailed));
    EXPECT_EQ(r.error().message(), "qwen-audio-tts 鉴权失败: HTTP 401，区域=beijing，模型=qwen-audio-3.0-tts-flash（服务端返回：denied）");

    const core::Error dialErr("websocket: bad handshake (status=500)");
    script->refuse = DialFailure { dialErr, 500, "" };
    r = engine->Synthesize(ctx, "hi", "v");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().is(ErrAuthFailed));
    // For other statuses the dial error stays reachable through is(), while the message puts the
    // HTTP status in front.
    EXPECT_TRUE(r.error().is(dialErr));
    EXPECT_EQ(r.error().message(), "qwen-audio-tts 连接失败 (HTTP 500): websocket: bad handshake (status=500)");
}

TEST_F(EngineTest, NoTaskFinishedEndsAtTheReadLimit)
{
    script->replies = { event("task-started"), binary("a"), event("result-generated") };
    // Synthesize blocks until the manual clock moves, so it needs a thread of its own.
    auto fut = std::async(std::launch::async, [&] { return engine->Synthesize(ctx, "hi", "v"); });
    // Time may move only once the read is asleep. Advanced earlier, the clock could run ahead of
    // the moment from which the deadline is counted, and the read would then wait past the 30
    // seconds given below.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(29s);
    // 29 of the 30 seconds have passed, so the call must still be running. The 20ms are real time,
    // to give an early return the chance to show.
    EXPECT_EQ(fut.wait_for(20ms), std::future_status::timeout);
    clock.advance(1s);
    auto r = fut.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "读取合成结果失败: websocket: read timeout");
}

TEST_F(EngineTest, ACancelledSynthesisEndsWithoutWaitingForTheReadLimit)
{
    script->replies = { event("task-started") };
    auto cancellable = ctx.withCancel();
    auto fut = std::async(std::launch::async, [&] { return engine->Synthesize(cancellable, "hi", "v"); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    // The manual clock never moves in this test, so only the cancellation can end the read.
    cancellable.cancel();
    ASSERT_EQ(fut.wait_for(60s), std::future_status::ready) << "the synthesis sat out its read limit";
    EXPECT_FALSE(fut.get());
}

TEST_F(EngineTest, CredentialsAndRate)
{
    // The arguments are URL, key, model, region and workspace. Filled values are stored trimmed,
    // blank ones leave the old value untouched, blanks around it included.
    engine->UpdateCredentials(" wss://other ", "", " m2 ", "singapore", "  ");
    auto c = engine->config();
    EXPECT_EQ(c.BaseURL, "wss://other");
    EXPECT_EQ(c.APIKey, " sk-test "); // blank keeps the old key
    EXPECT_EQ(c.Model, "m2");
    EXPECT_EQ(c.Region, "singapore");
    EXPECT_EQ(c.WorkspaceID, " ws-abc ");
    // A reset takes blanks too: nothing of the earlier values is left.
    engine->ResetCredentials(" wss://own ", "", " m1 ", " beijing ", "");
    c = engine->config();
    EXPECT_EQ(c.BaseURL, "wss://own");
    EXPECT_EQ(c.APIKey, "");
    EXPECT_EQ(c.Model, "m1");
    EXPECT_EQ(c.Region, "beijing");
    EXPECT_EQ(c.WorkspaceID, "");
    engine->SetRate(0.3);
    EXPECT_EQ(engine->config().Rate, 0.5);
    EXPECT_EQ(engine->Name(), "qwen-audio-tts");
}

} // namespace
} // namespace tts
