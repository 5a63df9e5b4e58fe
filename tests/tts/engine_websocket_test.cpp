/*
 * Runs the engine end to end over a real WebSocket, so the handshake, the headers and the client's
 * own errors are covered along with the protocol. A test first sets the scenario, then calls
 * engine() and Synthesize, and afterwards looks at the result and at what the server received. The
 * scenario is shared with the server's callback, which copies it under the mutex.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/tts/Engine.h"
#include "tests/fakes/DashScopeTts.h"

namespace tts {
namespace {

using namespace std::chrono_literals;

// The engine on the real WebSocket client, against the DashScope fake on
// 127.0.0.1 over TLS with the test CA.
struct EngineOverWebSocket : ::testing::Test {
    fakes::FakeServer server;
    fakes::TtsScenario scenario;
    std::mutex mu;

    void SetUp() override
    {
        // The server gets a callback, not a value, so a scenario changed in the test body after
        // SetUp still applies.
        fakes::serveDashScopeTts(server, "/api-ws/v1/inference", [this] {
            std::lock_guard lk(mu);
            return scenario;
        });
    }

    std::shared_ptr<Engine> engine()
    {
        Config c;
        c.APIKey = "sk-test";
        c.BaseURL = server.wsUrl("/api-ws/v1/inference");
        c.Region = "beijing";
        c.WorkspaceID = "ws-1";
        c.Model = "qwen-audio-3.0-tts-flash";
        c.Format = "pcm";
        c.SampleRate = 24000;
        // The dialer is given the server's CA, which the TLS handshake needs to accept its
        // certificate.
        return NewEngine(c, netDialer(server.caPem()));
    }

    std::vector<std::string> actions()
    {
        std::vector<std::string> out;
        for (auto& r : server.received()) {
            // Handshakes and other records are skipped, since only text frames carry a JSON header
            // with an action.
            if (r.kind == fakes::Received::Kind::WsText)
                out.push_back(nlohmann::json::parse(r.body)["header"]["action"]);
        }
        return out;
    }
};

TEST_F(EngineOverWebSocket, SpeaksOneText)
{
    scenario.audioBeforeStart = true;
    auto r = engine()->Synthesize(core::Context::background(), "你好", "voice-1");
    ASSERT_TRUE(r) << r.error().message();
    // Just the four scripted bytes may come back, with nothing from before the start of the task.
    EXPECT_EQ(std::string(r->begin(), r->end()), "\x01\x02\x03\x04");
    EXPECT_EQ(actions(), (std::vector<std::string> { "run-task", "continue-task", "finish-task" }));
    // The first record is the handshake, and it is the one that carries the credentials.
    auto open = server.received().front();
    ASSERT_EQ(open.kind, fakes::Received::Kind::WsOpen);
    EXPECT_EQ(open.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(open.header("X-DashScope-WorkSpace"), "ws-1");
}

TEST_F(EngineOverWebSocket, RefusedKeyIsAnAuthFailure)
{
    scenario.refuseStatus = 401;
    scenario.refuseBody = R"({"code":"InvalidApiKey"})";
    auto r = engine()->Synthesize(core::Context::background(), "hi", "v");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrAuthFailed));
    // The JSON body of the refusal is quoted unchanged in the message.
    EXPECT_EQ(r.error().message(),
        R"(qwen-audio-tts 鉴权失败: HTTP 401，区域=beijing，模型=qwen-audio-3.0-tts-flash（服务端返回：{"code":"InvalidApiKey"}）)");
}

TEST_F(EngineOverWebSocket, FailuresOfTheTask)
{
    scenario.failDuring = true;
    auto r = engine()->Synthesize(core::Context::background(), "hi", "v");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "合成失败: InternalError / scripted failure");
}

TEST_F(EngineOverWebSocket, NoFinishEndsAtTheReadLimit)
{
    scenario.neverFinish = true;
    auto e = engine();
    // Must be set before Synthesize. This context runs on real time, so the short limit keeps the
    // test from sitting out the normal one.
    e->finishTimeout = 300ms;
    auto r = e->Synthesize(core::Context::background(), "hi", "v");
    ASSERT_FALSE(r);
    // Only the prefix is fixed, as the rest of the message comes from the WebSocket client. rfind
    // with position 0 matches at the very start or not at all.
    EXPECT_EQ(r.error().message().rfind("读取合成结果失败: ", 0), 0u) << r.error().message();
    EXPECT_NE(r.error().message().find("timeout"), std::string::npos);
}

} // namespace
} // namespace tts
