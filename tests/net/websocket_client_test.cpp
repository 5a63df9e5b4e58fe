/*
 * Drives net::WebSocketClient over loopback sockets against a fakes::FakeServer, which runs a
 * handler for each route and logs what it receives. Routes are registered before the connect that
 * needs them, and results are checked from the client's return values and, in some tests, from the
 * server's log. Handlers run beside the test, so the log is read only once an echo or waitFor
 * shows that the entries are there. Handlers that must stay silent wait on the fixture's release
 * gate. The connect and read timeouts are tested on a ManualClock, while ping and write limits run
 * in real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "internal/core/Format.h"
#include "internal/net/WebSocketClient.h"
#include "tests/fakes/FakeServer.h"
#include "tests/net/gate.h"

using namespace std::chrono_literals;
using Kind = fakes::Received::Kind;

namespace {

struct WebSocketClientTest : ::testing::Test {
    // Gates outlive the server's handler threads (see gate.h).
    Gate release;
    fakes::FakeServer server;
    core::Context ctx = core::Context::background();

    // The destructor's body runs before the members are destroyed, so handlers still waiting on
    // the gate are let go before the server is torn down. Without this a test could linger for as
    // long as its handler's wait, up to 60 s.
    ~WebSocketClientTest() override { release.open(); }

    net::WsConnectOptions options(std::string_view path)
    {
        net::WsConnectOptions o;
        o.url = server.wsUrl(path);
        // The server's certificate comes from a test CA that the system store does not know.
        // Without this line connects fail verification, as the "system trust only" case below
        // shows.
        o.extraCaPem = server.caPem();
        return o;
    }

    // A route that answers every message with the same kind of message.
    void echoRoute(std::string path)
    {
        server.websocket(std::move(path), [](fakes::WsSession& s) {
            // The loop ends when receive yields nothing, and a failed send leaves it early, so the
            // handler does not outlast its connection.
            while (auto m = s.receive()) {
                auto sent = m->binary ? s.sendBinary(m->data) : s.sendText(m->data);
                if (!sent)
                    return;
            }
        });
    }
};

std::string text(const core::Error& e) { return e.message(); }

} // namespace

TEST_F(WebSocketClientTest, TlsExchangeOfTextAndBinaryFramesBothWays)
{
    server.websocket("/api-ws/v1/realtime", [](fakes::WsSession& s) {
        ASSERT_TRUE(s.accept({ { "X-Session", "abc" } }));
        ASSERT_TRUE(s.sendText(R"({"type":"session.created"})"));
        auto m = s.receive();
        ASSERT_TRUE(m);
        ASSERT_TRUE(s.sendText("echo:" + m->data));
        m = s.receive();
        ASSERT_TRUE(m);
        // The length is given because the literal starts with a NUL byte; built from the bare
        // pointer, the string would be empty and the test would miss zero bytes in a binary frame.
        ASSERT_TRUE(s.sendBinary(m->data + std::string("\x00\xff", 2)));
        EXPECT_FALSE(s.receive()); // the client's close
    });
    auto o = options("/api-ws/v1/realtime?model=qwen3-asr");
    o.headers = { { "Authorization", "Bearer sk-test" }, { "OpenAI-Beta", "realtime=v1" } };
    auto conn = net::WebSocketClient::connect(ctx, o);
    ASSERT_TRUE(conn) << text(conn.error());
    auto& ws = **conn;
    // The server sent "X-Session", so finding it as "x-session" also checks that header names are
    // matched without regard to case.
    EXPECT_EQ(*net::findHeader(ws.handshakeHeaders(), "x-session"), "abc");

    auto m = ws.read();
    ASSERT_TRUE(m) << text(m.error());
    EXPECT_FALSE(m->binary);
    EXPECT_EQ(m->data, R"({"type":"session.created"})");

    ASSERT_TRUE(ws.sendText("你好", 5s));
    m = ws.read();
    ASSERT_TRUE(m) << text(m.error());
    EXPECT_EQ(m->data, "echo:你好");

    // 2560 bytes exceed the 125 that fit a WebSocket frame's short length field, so this also
    // exercises the extended length form, which the short texts above do not.
    std::string pcm(2560, '\x01');
    ASSERT_TRUE(ws.sendBinary(pcm, 5s));
    m = ws.read();
    ASSERT_TRUE(m) << text(m.error());
    EXPECT_TRUE(m->binary);
    EXPECT_EQ(m->data, pcm + std::string("\x00\xff", 2));

    ASSERT_TRUE(ws.close(1000, "bye", 5s));
    auto after = ws.sendText("late", 1s);
    ASSERT_FALSE(after);
    EXPECT_EQ(text(after.error()), "websocket: use of closed connection");

    // The close frame reaches the log on the server's side, at its own pace. Waiting for it as the
    // last entry is what makes the count of four below (open, text, binary, close) dependable.
    ASSERT_TRUE(server.waitFor([](const auto& log) { return !log.empty() && log.back().kind == Kind::WsClose; }));
    auto log = server.received();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, Kind::WsOpen);
    EXPECT_EQ(log[0].target, "/api-ws/v1/realtime?model=qwen3-asr");
    EXPECT_EQ(log[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(log[0].header("OpenAI-Beta"), "realtime=v1");
    EXPECT_EQ(log[1].kind, Kind::WsText);
    EXPECT_EQ(log[1].body, "你好");
    EXPECT_EQ(log[2].kind, Kind::WsBinary);
    EXPECT_EQ(log[2].body, pcm);
    EXPECT_EQ(log[3].closeCode, 1000);
    EXPECT_EQ(log[3].body, "bye");
}

TEST_F(WebSocketClientTest, ConnectionsOfOneConfigurationShareOneTlsContext)
{
    echoRoute("/echo");
    auto otherCa = MUST(fakes::generateTestCertificate("another CA"));
    struct Case {
        std::string pem;
        bool trusted;
    } cases[] = { { server.caPem(), true }, { otherCa.certPem, false } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.trusted ? "trusted" : "untrusted");
        // A fresh holder for each CA, so that loads and handshake counts start from zero in both
        // rounds.
        net::SharedWsTls shared;
        for (int i = 0; i < 3; ++i) {
            auto o = options("/echo");
            o.extraCaPem = c.pem;
            o.tls = MUST(shared.get(o.extraCaPem));
            auto conn = net::WebSocketClient::connect(ctx, o);
            // Sharing a context must not loosen verification: with the wrong CA, all three
            // attempts have to fail, not just the first.
            ASSERT_EQ(bool(conn), c.trusted) << (conn ? "" : text(conn.error()));
            if (!conn) {
                EXPECT_NE(text(conn.error()).find("certificate verify failed"), std::string::npos) << text(conn.error());
                continue;
            }
            ASSERT_TRUE((*conn)->sendText("hi", 5s));
            auto m = (*conn)->read();
            ASSERT_TRUE(m) << text(m.error());
            EXPECT_EQ(m->data, "hi");
        }
        // One trust store for all three; the second and third resume the
        // first's session.
        EXPECT_EQ(shared.loads(), 1);
        // Asking again with the same PEM hands back the context the loop used, so its counters
        // cover all three connects. Trusted: 3 handshakes, of which 2 resumed. Untrusted: 0 and 0,
        // since a failed handshake is not counted.
        auto tls = MUST(shared.get(c.pem));
        EXPECT_EQ(tls->handshakes(), c.trusted ? 3 : 0);
        EXPECT_EQ(tls->resumedHandshakes(), c.trusted ? 2 : 0);
    }
    // The server's own count agrees: two from the trusted round, none from the untrusted one. It
    // is checked before the threads below start, as their connects may resume sessions too.
    EXPECT_EQ(server.resumedHandshakes(), 2);

    // Threads connecting at once share the context as well.
    net::SharedWsTls shared;
    // Each of the four threads makes two connections and adds 1 for a correct echo, so 4 * 2 = 8
    // is expected here and in the handshake count.
    std::atomic<int> echoed = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2; ++i) {
                auto o = options("/echo");
                o.tls = MUST(shared.get(o.extraCaPem));
                auto conn = net::WebSocketClient::connect(ctx, o);
                ASSERT_TRUE(conn) << text(conn.error());
                ASSERT_TRUE((*conn)->sendText("hi", 5s));
                auto m = (*conn)->read();
                ASSERT_TRUE(m) << text(m.error());
                echoed += m->data == "hi";
            }
        });
    for (auto& t : threads)
        t.join();
    // An ASSERT inside a thread's lambda only leaves that lambda, so a connection that failed also
    // shows up here as a total below 8.
    EXPECT_EQ(echoed, 8);
    EXPECT_EQ(shared.loads(), 1);
    EXPECT_EQ(MUST(shared.get(server.caPem()))->handshakes(), 8);

    net::SharedWsTls bad;
    // A failed load is not kept: the second call with the same text tries again, which makes loads
    // 2 where a cached result would give 1.
    EXPECT_FALSE(bad.get("not a certificate"));
    EXPECT_FALSE(bad.get("not a certificate"));
    EXPECT_EQ(bad.loads(), 2);
}

// A session is offered only to the host name and port it came from: the
// server's certificate names localhost but not 127.0.0.1, so reaching the
// same server by its address must still fail, however the server would
// welcome the session.
TEST_F(WebSocketClientTest, AKeptSessionNeverSkipsTheCheckOfAnotherName)
{
    auto named = MUST(fakes::generateTestCertificate("localhost only", "DNS:localhost"));
    // The server is given the certificate by address, so named is declared first and outlives it.
    fakes::FakeServer local(fakes::ServerOptions { .certificate = &named });
    local.websocket("/echo", [](fakes::WsSession& s) {
        while (auto m = s.receive())
            if (!s.sendText(m->data))
                return;
    });
    auto tls = MUST(net::WsTlsContext::create(named.certPem));
    auto connect = [&](const std::string& host) {
        net::WsConnectOptions o;
        o.url = core::sprintf("wss://%s:%d/echo", host, local.port());
        o.tls = tls;
        return net::WebSocketClient::connect(ctx, o);
    };
    auto first = connect("localhost");
    ASSERT_TRUE(first) << text(first.error());
    auto byAddress = connect("127.0.0.1");
    ASSERT_FALSE(byAddress);
    EXPECT_NE(text(byAddress.error()).find("certificate verify failed"), std::string::npos) << text(byAddress.error());
    // The refused attempt by address must not cost localhost its kept session: this connect still
    // resumes it.
    auto again = connect("localhost");
    ASSERT_TRUE(again) << text(again.error());
    ASSERT_TRUE((*again)->sendText("hi", 5s));
    auto m = (*again)->read();
    ASSERT_TRUE(m) << text(m.error());
    EXPECT_EQ(m->data, "hi");
    // Only the two localhost connects completed, the first in full and the second resumed. The
    // attempt by address adds to neither count.
    EXPECT_EQ(tls->handshakes(), 2);
    EXPECT_EQ(tls->resumedHandshakes(), 1);
    EXPECT_EQ(local.resumedHandshakes(), 1);
}

TEST_F(WebSocketClientTest, RefusedUpgradeReportsStatusAndBody)
{
    // For the right token the handler returns without refusing or accepting, and the upgrade still
    // goes through, as the second connect shows.
    server.websocket("/auth", [](fakes::WsSession& s) {
        if (s.request().header("Authorization") != "Bearer good")
            s.refuse(401, R"({"code":"InvalidApiKey"})");
    });
    auto o = options("/auth");
    o.headers = { { "Authorization", "Bearer bad" } };
    auto conn = net::WebSocketClient::connect(ctx, o);
    ASSERT_FALSE(conn);
    EXPECT_NE(text(conn.error()).find("status=401"), std::string::npos) << text(conn.error());
    // detail gives a null pointer when the error carries no such type, hence the check before it
    // is used. Callers can thus tell a refusal by its status and body without parsing the message.
    auto* refused = conn.error().detail<net::WsHandshakeRefused>();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->body, R"({"code":"InvalidApiKey"})");

    o.headers = { { "Authorization", "Bearer good" } };
    conn = net::WebSocketClient::connect(ctx, o);
    ASSERT_TRUE(conn) << text(conn.error());
    // The handler returned at once: the server closes normally.
    auto m = (*conn)->read();
    ASSERT_FALSE(m);
    auto* closed = m.error().detail<net::WsClosed>();
    ASSERT_NE(closed, nullptr) << text(m.error());
    EXPECT_EQ(closed->code, 1000);
}

TEST_F(WebSocketClientTest, PeerCloseCodesAndDroppedConnections)
{
    server.websocket("/away", [](fakes::WsSession& s) { s.close(1011, "overloaded"); });
    server.websocket("/drop", [](fakes::WsSession& s) {
        ASSERT_TRUE(s.accept());
        s.drop();
    });
    // 1011 arrives in the server's close frame. 1006 is never sent on the wire: the client reports
    // it itself when the connection ends without a close frame, which is what drop causes.
    struct Case {
        std::string path;
        int code;
        std::string text;
    } cases[] = {
        { "/away", 1011, "websocket: close 1011 (internal server error): overloaded" },
        { "/drop", 1006, "websocket: close 1006 (abnormal closure): unexpected eof" },
    };
    for (const auto& c : cases) {
        auto conn = net::WebSocketClient::connect(ctx, options(c.path));
        ASSERT_TRUE(conn) << text(conn.error());
        auto m = (*conn)->read();
        ASSERT_FALSE(m) << c.path;
        EXPECT_EQ(text(m.error()), c.text);
        ASSERT_NE(m.error().detail<net::WsClosed>(), nullptr) << c.path;
        EXPECT_EQ(m.error().detail<net::WsClosed>()->code, c.code);
        // Later calls fail with the same error.
        auto again = (*conn)->sendText("x", 1s);
        ASSERT_FALSE(again);
        EXPECT_EQ(text(again.error()), c.text);
    }
}

TEST_F(WebSocketClientTest, PingsReachTheServerBetweenDataFrames)
{
    echoRoute("/echo");
    auto conn = net::WebSocketClient::connect(ctx, options("/echo"));
    ASSERT_TRUE(conn) << text(conn.error());
    auto& ws = **conn;
    ASSERT_TRUE(ws.sendText("a", 5s));
    ASSERT_TRUE(ws.ping(5s, "keepalive"));
    ASSERT_TRUE(ws.sendText("b", 5s));
    // Both echoes must be in before the log is read. The echo of "b" proves that the server got
    // past the ping sent ahead of it, so the log holds open, "a", ping, "b", with the ping at
    // index 2.
    ASSERT_TRUE(ws.read());
    ASSERT_TRUE(ws.read());
    auto log = server.received();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].kind, Kind::WsPing);
    EXPECT_EQ(log[2].body, "keepalive");
    // Control frames may carry at most 125 bytes of payload, so 126 is the smallest size that must
    // be refused.
    EXPECT_FALSE(ws.ping(1s, std::string(126, 'x')));
}

TEST_F(WebSocketClientTest, ReadDeadlineOnTheConnectClockEndsABlockedRead)
{
    server.websocket("/quiet", [&](fakes::WsSession& s) {
        ASSERT_TRUE(s.accept());
        release.wait(10s);
    });
    core::ManualClock clock;
    auto conn = net::WebSocketClient::connect(core::Context::background(clock), options("/quiet"));
    ASSERT_TRUE(conn) << text(conn.error());
    auto& ws = **conn;
    std::optional<core::Result<net::WsMessage>> got;
    std::atomic<bool> done { false };
    // No ASSERT may stand between here and the join: it would return from the test and destroy a
    // joinable thread, which terminates the process. The checks on got come after the join, which
    // also makes reading it free of a race.
    std::thread reader([&] {
        got = ws.read();
        done = true;
    });
    // A deadline set while the read is pending applies to it, like a
    // cancellation watcher's "now + 2 s".
    ws.setReadDeadline(clock.now() + 2s);
    clock.advance(1s);
    // The manual clock is now 1 s into the 2 s deadline. The short real sleep gives a read that
    // wrongly ended early the time to set done; the next advance reaches the deadline exactly.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done);
    clock.advance(1s);
    reader.join();
    ASSERT_FALSE(*got);
    EXPECT_EQ(text(got->error()), "websocket: read timeout");
}

TEST_F(WebSocketClientTest, PingDoesNotWaitBehindABlockedWrite)
{
    // The server never reads, so a big enough write blocks on a full TCP
    // window. The one real-time test of this family: it checks what ends
    // what, and its minute-long limits only guard against a hang.
    server.websocket("/stuck", [&](fakes::WsSession& s) {
        ASSERT_TRUE(s.accept());
        release.wait(60s);
    });
    auto conn = net::WebSocketClient::connect(ctx, options("/stuck"));
    ASSERT_TRUE(conn) << text(conn.error());
    auto& ws = **conn;
    std::optional<core::Result<void>> writeResult;
    // A jthread joins when it is destroyed, so a failed ASSERT below can return while the write is
    // still running. It is declared after conn and writeResult, which its lambda uses, so both
    // outlive it.
    std::jthread writer([&] {
        std::string big(64u << 20, 'x');
        writeResult = ws.sendBinary(big, 60s);
    });
    // Pings pass until the write has filled the window; the first one after
    // that gives up at its own deadline instead of the write's.
    core::Result<void> pinged;
    // pinged starts out as a success, which lets the loop begin. The guard stops it after a minute
    // if pings keep passing, and the ASSERT after it then fails instead of the test hanging.
    auto guard = std::chrono::steady_clock::now() + 60s;
    while (pinged && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(10ms);
        pinged = ws.ping(300ms);
    }
    ASSERT_FALSE(pinged);
    EXPECT_EQ(text(pinged.error()), "websocket: ping timeout");
    // The failed ping breaks the connection, which ends the blocked write
    // too, long before the write's own deadline.
    writer.join();
    ASSERT_TRUE(writeResult.has_value());
    ASSERT_FALSE(*writeResult);
    // A write timeout here would mean that the write had sat out its own 60 s instead of being
    // ended by the broken connection.
    EXPECT_NE(text(writeResult->error()), "websocket: write timeout");
}

TEST_F(WebSocketClientTest, WriteDeadlineBreaksTheConnection)
{
    server.websocket("/stuck", [&](fakes::WsSession& s) {
        ASSERT_TRUE(s.accept());
        release.wait(20s);
    });
    auto conn = net::WebSocketClient::connect(ctx, options("/stuck"));
    ASSERT_TRUE(conn) << text(conn.error());
    // 64 MiB is far more than the socket buffers take while the peer does not read, so the write
    // is still under way at 300 ms. Part of the frame may be out by then, and nothing can follow a
    // cut-off frame, so the next send must fail as well.
    auto got = (*conn)->sendBinary(std::string(64u << 20, 'x'), 300ms);
    ASSERT_FALSE(got);
    EXPECT_EQ(text(got.error()), "websocket: write timeout");
    EXPECT_FALSE((*conn)->sendText("x", 1s));
}

TEST_F(WebSocketClientTest, ConnectFailures)
{
    // The handler waits without accepting, so the upgrade request arrives and is logged but gets
    // no answer. The timeout and cancel cases below rely on both.
    server.websocket("/slow", [&](fakes::WsSession& s) { release.wait(10s); });
    fakes::FakeServer plain(fakes::ServerOptions { .tls = false });
    plain.websocket("/echo", [](fakes::WsSession& s) {
        if (auto m = s.receive())
            (void)s.sendText(m->data);
    });
    auto otherCa = MUST(fakes::generateTestCertificate("another CA"));
    auto otherHost = MUST(fakes::generateTestCertificate("other host", "DNS:other.example"));

    // Plain ws:// works to loopback only.
    net::WsConnectOptions o;
    o.url = plain.wsUrl("/echo");
    auto conn = net::WebSocketClient::connect(ctx, o);
    ASSERT_TRUE(conn) << text(conn.error());
    ASSERT_TRUE((*conn)->sendText("plain", 1s));
    auto m = (*conn)->read();
    ASSERT_TRUE(m) << text(m.error());
    EXPECT_EQ(m->data, "plain");

    // Names are checked as well as addresses.
    echoRoute("/echo");
    auto named = options("/echo");
    named.url = core::sprintf("wss://localhost:%d/echo", server.port());
    conn = net::WebSocketClient::connect(ctx, named);
    ASSERT_TRUE(conn) << text(conn.error());

    core::ManualClock clock;
    auto cancelled = ctx.withCancel();
    // Counts the upgrade requests that reached /slow. The "untrusted" and "system trust only"
    // cases use the same path but fail during the TLS handshake, before a request is sent, so they
    // do not add to it.
    auto slowOpens = [](const std::vector<fakes::Received>& log) {
        return std::count_if(log.begin(), log.end(), [](const auto& r) { return r.kind == Kind::WsOpen && r.target == "/slow"; });
    };
    // The order of the rows matters: the timeout case waits for the first open of /slow and the
    // cancel case for the second. Swapped, the cancel case would wait for an open that has not
    // been made.
    struct Case {
        std::string name;
        std::function<core::Result<std::unique_ptr<net::WebSocketClient>>()> run;
        std::string want;
    } cases[] = {
        { "untrusted",
            [&] {
                auto o = options("/slow");
                o.extraCaPem = otherCa.certPem;
                return net::WebSocketClient::connect(ctx, o);
            },
            "certificate verify failed" },
        { "certificate for another host",
            [&] {
                // This server's certificate is trusted but names only other.example, so the host
                // check alone can make the connect fail.
                fakes::FakeServer other(fakes::ServerOptions { .certificate = &otherHost });
                net::WsConnectOptions o;
                o.url = other.wsUrl("/");
                o.extraCaPem = otherHost.certPem;
                return net::WebSocketClient::connect(ctx, o);
            },
            "certificate verify failed" },
        { "system trust only",
            [&] {
                auto o = options("/slow");
                o.extraCaPem.clear();
                return net::WebSocketClient::connect(ctx, o);
            },
            "certificate verify failed" },
        { "refused",
            [&] {
                net::WsConnectOptions o;
                o.url = "ws://127.0.0.1:1/x";
                return net::WebSocketClient::connect(ctx, o);
            },
            "connection refused" },
        { "plain to a remote host",
            [&] {
                net::WsConnectOptions o;
                o.url = "ws://example.com/x";
                return net::WebSocketClient::connect(ctx, o);
            },
            "loopback hosts only" },
        { "handshake timeout on the context's clock",
            [&] {
                // The clock moves only after the server has the request, so the connect is past
                // TLS and waiting for the reply. The options leave handshakeTimeout at its
                // default, which must therefore be no more than 15 s for this advance to end the
                // call.
                std::thread t([&] {
                    server.waitFor([&](const auto& log) { return slowOpens(log) >= 1; });
                    std::this_thread::sleep_for(20ms);
                    clock.advance(15s);
                });
                auto r = net::WebSocketClient::connect(core::Context::background(clock), options("/slow"));
                t.join();
                return r;
            },
            "websocket: handshake timeout" },
        { "cancelled",
            [&] {
                std::thread t([&] {
                    // The timeout case has already logged one open, so a threshold of 1 would be
                    // met at once and could cancel before this connect reached the server.
                    server.waitFor([&](const auto& log) { return slowOpens(log) >= 2; });
                    cancelled.cancel();
                });
                auto r = net::WebSocketClient::connect(cancelled, options("/slow"));
                t.join();
                return r;
            },
            "context canceled" },
    };
    for (const auto& c : cases) {
        auto got = c.run();
        ASSERT_FALSE(got) << c.name;
        // Only a part of the message is compared, as the text around it may vary with the host or
        // the TLS library.
        EXPECT_NE(text(got.error()).find(c.want), std::string::npos) << c.name << ": " << text(got.error());
    }
}
