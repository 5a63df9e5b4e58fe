/*
 * Exercises the HTTP client against a real local server, mostly over TLS: plain requests,
 * streaming by line or chunk, body limits, failures, time limits, connection reuse and session
 * resumption. A test registers routes, sends through the fixture's client, which trusts the
 * server's certificate, and compares the answer with what the server saw. Gates and a hand-moved
 * clock decide the order of events, so few tests depend on real time. Failures are judged by their
 * wording, by their kind and by whether the request may already have been sent, because callers
 * act on each of these.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "tests/fakes/FakeServer.h"
#include "tests/net/gate.h"

using namespace std::chrono_literals;

namespace {

struct HttpClientTest : ::testing::Test {
    // Gates outlive the server's handler threads (see gate.h).
    Gate firstSeen;
    // Members are destroyed in reverse order, so the gates have to stay above the server: its
    // handlers may still be waiting on them while it shuts down.
    Gate release;
    fakes::FakeServer server;
    // Needs the server to exist already, since its CA is read here.
    net::HttpClient client { net::HttpClientOptions { server.caPem() } };
    core::Context ctx = core::Context::background();

    // Runs before any member is destroyed. Opening both gates lets waiting handlers return at
    // once, even after a failed assertion; otherwise shutting down the server could take until
    // their timeouts.
    ~HttpClientTest() override
    {
        firstSeen.open();
        release.open();
    }

    net::Request get(std::string_view path)
    {
        net::Request r;
        r.url = server.url(path);
        return r;
    }
};

// The expected words in the failure table are in lower case, and messages may start with a
// capital.
std::string lower(std::string s) { return core::toLowerAscii(s); }

// A port with a bound socket that never listens: connecting is refused.
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    RefusingPort()
    {
        // Zeroed, so the port is 0 and the system picks a free one; getsockname then tells which.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // The socket stays bound until here, so no other program can take the port and start listening
    // on it during the test.
    ~RefusingPort() { ::close(fd); }
};

} // namespace

TEST_F(HttpClientTest, GetAndPostOverTls)
{
    // Echoes what arrived, separated by spaces, so one string shows method, query, body and header
    // together.
    server.route("/echo", [](const fakes::HttpRequest& req, fakes::HttpReply& reply) {
        reply.respond(201, req.method + " " + req.query + " " + req.body + " " + req.header("X-Test"),
            { { "Content-Type", "text/plain" }, { "X-Answer", "42" } });
    });
    auto got = client.send(ctx, get("/echo?a=1"));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->status, 201);
    EXPECT_EQ(got->statusLine, "201 Created");
    // Two spaces at the end: the body and the X-Test header are both empty, but their separators
    // remain.
    EXPECT_EQ(got->body, "GET a=1  ");
    EXPECT_EQ(got->header("x-answer"), "42");
    // 201 counts as success, so the check is not for 200 alone.
    EXPECT_TRUE(got->ok());

    net::Request post = get("/echo");
    post.method = "POST";
    post.body = R"({"text":"同声传译"})";
    post.headers = { { "X-Test", "yes" }, { "Content-Type", "application/json" }, { "Authorization", "Bearer k" } };
    // Marks the request as carrying a secret. Over TLS it is sent as usual; plain HTTP to another
    // host is refused, as the failure table shows.
    post.credentials = true;
    got = client.send(ctx, post);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, R"(POST  {"text":"同声传译"} yes)");

    auto log = server.received();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].target, "/echo");
    EXPECT_EQ(log[1].header("authorization"), "Bearer k");
    EXPECT_EQ(log[1].header("content-type"), "application/json");
    EXPECT_EQ(log[1].body, post.body);
    // With an Expect header a client may hold back the body until the server sends an interim
    // answer, which costs time or stalls.
    EXPECT_EQ(log[1].header("expect"), "");
}

TEST_F(HttpClientTest, StreamedLinesArriveAsTheyAreSent)
{
    // The server sends the second line only after the client has seen the
    // first, so buffering anywhere would hang the exchange.
    server.route("/sse", [&](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        reply.beginStream(200, { { "Content-Type", "text/event-stream" } });
        reply.writeChunk("data: one\n\n");
        // If the first line never gets through, the server gives up after five seconds and the
        // test fails instead of hanging.
        if (!firstSeen.wait(5s))
            return reply.drop();
        // One line is split over two writes and ends in CR LF: it must come out whole and without
        // the CR. The last line has no line break and still has to be delivered when the stream
        // ends.
        reply.writeChunk("da");
        reply.writeChunk("ta: two\r\n: comment\ndata: [DONE]");
        reply.endStream();
    });
    std::vector<std::string> lines;
    auto got = client.streamLines(ctx, get("/sse"), [&](std::string_view line) {
        lines.emplace_back(line);
        if (line == "data: one")
            firstSeen.open();
        return true;
    });
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->status, 200);
    // The content went to the callback and is not kept a second time in the response.
    EXPECT_EQ(got->body, "");
    EXPECT_EQ(lines, (std::vector<std::string> { "data: one", "", "data: two", ": comment", "data: [DONE]" }));
}

// A caller decides from the head (status, length) before it takes any body:
// both streaming calls tell it first, for an answer and for a refusal alike.
TEST_F(HttpClientTest, StreamingCallsTellTheHeadBeforeTheFirstBodyPiece)
{
    server.route("/file", [](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        reply.beginStream(200, { { "X-Size", "6" } });
        reply.writeChunk("ab\n");
        reply.writeChunk("cd\n");
        reply.endStream();
    });
    server.route("/gone", [](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        reply.respond(404, "no such file", { { "X-Size", "0" } });
    });
    using Stream = std::function<core::Result<net::Response>(const net::Request&, std::vector<std::string>&,
        const net::HttpClient::HeadFn&)>;
    // Wraps both streaming calls in one signature, so the same checks run on each. They record
    // head and body pieces in one list, which makes their order visible.
    const std::pair<std::string, Stream> calls[] = {
        { "lines",
            [&](const net::Request& r, std::vector<std::string>& events, const net::HttpClient::HeadFn& onHead) {
                // The comma expression records the line and then returns true to carry on. 1024 is
                // the limit on a line's length, given here because the head callback comes after
                // it.
                return client.streamLines(
                    ctx, r, [&](std::string_view l) { return events.emplace_back("body " + std::string(l)), true; }, 1024, onHead);
            } },
        { "chunks",
            [&](const net::Request& r, std::vector<std::string>& events, const net::HttpClient::HeadFn& onHead) {
                return client.streamChunks(
                    ctx, r, [&](std::string_view c) { return events.emplace_back("body " + std::string(c)), true; }, onHead);
            } },
    };
    for (const auto& [name, stream] : calls) {
        for (const auto& [path, status, size] : { std::tuple { "/file", 200, "6" }, std::tuple { "/gone", 404, "0" } }) {
            std::vector<std::string> events;
            auto got = stream(get(path), events, [&](const net::Response& head) {
                events.push_back(core::sprintf("head %d %s", head.status, head.header("X-Size")));
            });
            ASSERT_TRUE(got) << name << path << ": " << got.error().message();
            EXPECT_EQ(got->status, status) << name << path;
            ASSERT_FALSE(events.empty()) << name << path;
            EXPECT_EQ(events.front(), core::sprintf("head %d %s", status, size)) << name << path;
            // Only the 200 answer has entries after the head; the text of the 404 does not go to
            // the body callback.
            EXPECT_EQ(events.size() > 1, status == 200) << name << path;
        }
    }
}

TEST_F(HttpClientTest, StreamsStopWhenTheCallbackSaysSoAndChunksCountTowardsTheCap)
{
    server.route("/lines", [](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        reply.beginStream(200);
        reply.writeChunk("a\nb\nc\n");
        reply.endStream();
    });
    std::vector<std::string> lines;
    auto got = client.streamLines(ctx, get("/lines"), [&](std::string_view l) {
        lines.emplace_back(l);
        // Returning false ends the stream after "b" has been delivered, so "c" never arrives.
        // Stopping this way is a success, not an error.
        return l != "b";
    });
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(lines, (std::vector<std::string> { "a", "b" }));

    // With a limit of 0 the first line, "a", is already too long.
    auto tooLong = client.streamLines(ctx, get("/lines"), [](std::string_view) { return true; }, 0);
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(tooLong.error().is(net::ErrLineTooLong)) << tooLong.error().message();

    std::string all;
    auto req = get("/lines");
    // "a\nb\n" is exactly four bytes, so the chunks are cut there. Because truncation is allowed,
    // the call succeeds and sets the flag instead of failing.
    req.maxBodyBytes = 4;
    req.truncateBody = true;
    got = client.streamChunks(ctx, req, [&](std::string_view c) {
        all += c;
        return true;
    });
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(all, "a\nb\n");
    EXPECT_TRUE(got->truncated);
}

TEST_F(HttpClientTest, BodyCapFailsOrTruncates)
{
    server.route("/big", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.respond(200, std::string(100, 'x')); });
    auto req = get("/big");
    req.maxBodyBytes = 10;
    auto got = client.send(ctx, req);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(net::ErrBodyTooLarge)) << got.error().message();

    // The same request with the same limit: by default a body that is too large is an error, with
    // this flag the first ten bytes are returned.
    req.truncateBody = true;
    got = client.send(ctx, req);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, std::string(10, 'x'));
    EXPECT_TRUE(got->truncated);
}

TEST_F(HttpClientTest, NonSuccessStatusIsAnAnswerAndStatusErrorDescribesIt)
{
    server.route("/limited", [](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        reply.respond(429, "  slow down  ", { { "Retry-After", "3" } });
    });
    server.route("/empty", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.respond(503, ""); });

    auto got = client.send(ctx, get("/limited"));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->status, 429);
    // The text is built from the caller's label, the status and the trimmed body.
    auto err = net::statusError("chat completions", *got);
    EXPECT_EQ(err.message(), "chat completions status=429: slow down");
    // Callers can read the status from this detail without parsing the message. It is a pointer,
    // so it is checked before use.
    ASSERT_NE(err.detail<net::HttpStatus>(), nullptr);
    EXPECT_EQ(err.detail<net::HttpStatus>()->status, 429);

    // Streamed requests deliver no lines for an error answer, only its body.
    int lines = 0;
    got = client.streamLines(ctx, get("/empty"), [&](std::string_view) { return ++lines, true; });
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(lines, 0);
    // With an empty body the status line takes its place, so the message still says something.
    EXPECT_EQ(net::statusError("deepl", *got).message(), "deepl status=503: 503 Service Unavailable");
}

// Callers classify on the words; a request that failed before any of it
// was written may be sent again elsewhere, one the server may have read not.
TEST_F(HttpClientTest, TransportFailuresCarryTheWordsCallersClassifyOnAndWhetherAnythingWasSent)
{
    // The connection ends after one good line and before the stream's proper end. That has to be
    // an error, although the callback has already been given data.
    server.route("/cut", [](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        reply.beginStream(200);
        reply.writeChunk("data: partial\n");
        reply.drop();
    });
    // The handler runs only once the whole request was read.
    server.route("/read-then-drop", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.drop(); });
    RefusingPort refusing;
    // Outlives the table below, whose entries refer to it by reference and run later, in the loop.
    fakes::FakeServer plain(fakes::ServerOptions { .tls = false });
    plain.route("/", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.respond(200, "ok"); });
    auto otherCa = MUST(fakes::generateTestCertificate("another CA"));
    // Valid for other.example only, not for the address the server runs on.
    auto otherHost = MUST(fakes::generateTestCertificate("other host", "DNS:other.example"));

    // want is a piece of the message in lower case. neverSent is true where the failure came
    // before any byte of the request was written.
    struct Case {
        std::string name;
        std::function<core::Result<net::Response>()> run;
        std::string want;
        bool neverSent;
    } cases[] = {
        { "unexpected eof", [&] { return client.streamLines(ctx, get("/cut"), [](auto) { return true; }); }, "unexpected eof",
            false },
        { "request read, then the connection dropped",
            [&] {
                // The server read this POST in full before dropping the connection. It may have
                // acted on it, so it must not be marked as never sent.
                auto r = get("/read-then-drop");
                r.method = "POST";
                r.body = R"({"name":"Keynote"})";
                return client.send(ctx, r);
            },
            "unexpected eof", false },
        { "refused",
            [&] {
                net::Request r;
                r.url = core::sprintf("https://127.0.0.1:%d/x", refusing.port);
                return client.send(ctx, r);
            },
            "connection refused", true },
        { "unresolvable",
            [&] {
                net::Request r;
                // Names under .invalid are reserved and never resolve, so the case needs no
                // network.
                r.url = "https://name.invalid/x";
                return client.send(ctx, r);
            },
            "could not resolve host", true },
        { "untrusted", [&] { return net::HttpClient(net::HttpClientOptions { otherCa.certPem }).send(ctx, get("/")); },
            "certificate verify failed", true },
        { "system trust only", [&] { return net::HttpClient().send(ctx, get("/")); }, "certificate verify failed", true },
        { "certificate for another host",
            [&] {
                // The server exists only while this case runs. The client trusts its certificate,
                // so the name is the one thing left that can make verification fail.
                fakes::FakeServer other(fakes::ServerOptions { .certificate = &otherHost });
                net::Request r;
                r.url = other.url("/");
                return net::HttpClient(net::HttpClientOptions { otherHost.certPem }).send(ctx, r);
            },
            "certificate verify failed", true },
        { "tls to a plain-http server",
            [&] {
                // The handshake gets no valid TLS answer. The HTTP request would have followed it,
                // so nothing of it was sent.
                net::Request r;
                r.url = core::sprintf("https://127.0.0.1:%d/", plain.port());
                return client.send(ctx, r);
            },
            "tls handshake failed", true },
        { "credentials over plain http",
            [&] {
                net::Request r;
                // The URL has a secret in its query. The expected message stops before the
                // question mark, and the loop checks that "secret" appears in no message.
                r.url = "http://example.com/v1?key=secret";
                r.credentials = true;
                return client.send(ctx, r);
            },
            "refusing to send credentials over plain http to http://example.com/v1", true },
        { "cancelled before the start",
            [&] {
                // The context has ended before the call, so the client must fail without
                // connecting.
                auto cancelled = core::Context::background().withCancel();
                cancelled.cancel();
                return client.send(cancelled, get("/"));
            },
            "cancel", true },
    };
    for (const auto& c : cases) {
        auto got = c.run();
        ASSERT_FALSE(got) << c.name;
        EXPECT_NE(lower(got.error().message()).find(c.want), std::string::npos) << c.name << ": " << got.error().message();
        EXPECT_EQ(got.error().message().find("secret"), std::string::npos) << c.name;
        EXPECT_EQ(net::requestNeverSent(got.error()), c.neverSent) << c.name << ": " << got.error().message();
        // The mark survives the caller's own context text.
        EXPECT_EQ(net::requestNeverSent(core::wrap("billing", got.error())), c.neverSent) << c.name;
    }

    // Names are checked as well as addresses.
    auto byName = get("/");
    // The certificate has to cover "localhost" too; the other requests to this server use the URL
    // it gives out.
    byName.url = core::sprintf("https://localhost:%d/", server.port());
    // Set just now: the earlier cases that ask this server for "/" fail before a request is made.
    server.route("/", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.respond(200, "named"); });
    auto named = client.send(ctx, byName);
    ASSERT_TRUE(named) << named.error().message();
    EXPECT_EQ(named->body, "named");

    // Loopback is where the fakes live: credentials may go there in the clear.
    net::Request r;
    r.url = plain.url("/");
    r.credentials = true;
    auto got = client.send(ctx, r);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, "ok");
}

TEST_F(HttpClientTest, TimeoutCancelAndDeadlineEndATransferPromptly)
{
    // Sends one line and then keeps the connection open. The line tells the test that the transfer
    // is running.
    server.route("/hang", [&](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        reply.beginStream(200);
        reply.writeChunk("data: first\n");
        release.wait(60s);
        reply.drop();
    });
    // The server holds every answer open until the end of the test: each
    // transfer below can only have been ended by the cause its error names.
    // The waits are hang guards, not time limits.
    auto ended = [&](const core::Context& c, core::Duration timeout, core::Duration idle, std::function<void()> whenStarted) {
        auto req = get("/hang");
        req.timeout = timeout;
        req.idleTimeout = idle;
        // Both flags are written by the worker thread and read by this one, so they are atomic.
        std::atomic<bool> started { false };
        std::atomic<bool> finished { false };
        // Filled by the worker and read only after join, so it needs no lock.
        std::optional<core::Result<net::Response>> result;
        std::thread t([&] {
            result = client.streamLines(c, req, [&](std::string_view) {
                started = true;
                return true;
            });
            finished = true;
        });
        // A short timeout of its own may end the transfer before any line.
        for (int i = 0; i < 6000 && !started && !finished; ++i)
            std::this_thread::sleep_for(10ms);
        // By now a line has arrived or the transfer is over, or about 60 s (6000 × 10 ms) have
        // passed. A cancel or a moved clock therefore hits a running transfer, not one that is
        // still connecting.
        whenStarted();
        t.join();
        return std::move(*result);
    };

    // The one real-time case: the request's own timeout.
    auto got = ended(ctx, 300ms, {}, [] {});
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find("timeout"), std::string::npos) << got.error().message();

    auto cancellable = ctx.withCancel();
    // The empty durations set no limit on the request, so the cancel is the only thing that can
    // end it.
    got = ended(cancellable, {}, {}, [&] { cancellable.cancel(); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrCanceled)) << got.error().message();

    core::ManualClock clock;
    // The deadline belongs to the context and follows its clock. Moving that clock by 5 s must
    // wake a transfer that is blocked on the network.
    auto manual = core::Context::background(clock).withTimeout(5s);
    got = ended(manual, {}, {}, [&] { clock.advance(5s); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrDeadlineExceeded)) << got.error().message();

    // No deadline this time: the 8 s count from the last data received, also on the context's
    // clock. The clock already stands at 5 s, which does not matter, as only the distance counts.
    got = ended(core::Context::background(clock), {}, 8s, [&] { clock.advance(8s); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(net::ErrIdleTimeout)) << got.error().message();
    EXPECT_NE(got.error().message().find("no data received for 8s"), std::string::npos) << got.error().message();

    // An ended context fails before any connection is made.
    int before = server.connections();
    auto done = ctx.withCancel();
    done.cancel();
    got = client.send(done, get("/hang"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrCanceled));
    EXPECT_EQ(server.connections(), before);
    // Lets the handlers still waiting on the gate finish.
    release.open();
}

TEST_F(HttpClientTest, ConnectionsAreReusedAcrossThreadsUnlessForbidden)
{
    server.route("/n", [](const fakes::HttpRequest& req, fakes::HttpReply& reply) { reply.respond(200, req.query); });
    for (int i = 0; i < 3; ++i) {
        // Each request runs on a new thread that ends before the next one starts. A single
        // connection in total shows that connections belong to the client and not to a thread.
        std::thread([&] { ASSERT_TRUE(client.send(ctx, get("/n?x"))); }).join();
    }
    EXPECT_EQ(server.connections(), 1);

    auto fresh = get("/n");
    fresh.reuseConnection = false;
    ASSERT_TRUE(client.send(ctx, fresh));
    ASSERT_TRUE(client.send(ctx, fresh));
    // One from before plus one for each of the two requests that forbade reuse.
    EXPECT_EQ(server.connections(), 3);

    // Many threads at once on one client.
    std::vector<std::thread> threads;
    std::atomic<int> ok { 0 };
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest
        // outlives them, since they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Each query is unique and comes back as the body, so an answer handed to the
                // wrong thread would not be counted.
                auto got = client.send(ctx, get(core::sprintf("/n?%d-%d", t, i)));
                if (got && got->body == core::sprintf("%d-%d", t, i))
                    ++ok;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // 8 threads × 5 requests.
    EXPECT_EQ(ok, 40);

    // Two requests held open together need two connections, however slowly
    // the threads above were scheduled: at least one more is opened.
    // The handler owns what it waits on: it lives until the server joins
    // its threads, after the test body.
    struct Pair {
        std::mutex mu;
        std::condition_variable cv;
        int inside = 0;
    };
    // Captured as a shared pointer, so the state lives as long as the handler and not just as long
    // as the test body.
    server.route("/pair", [pair = std::make_shared<Pair>()](const fakes::HttpRequest&, fakes::HttpReply& reply) {
        std::unique_lock lk(pair->mu);
        ++pair->inside;
        pair->cv.notify_all();
        // The first handler waits here until the second is inside too, and the wait releases the
        // mutex so that it can get in. If both requests shared one connection in turn, the second
        // would not arrive before the first was answered. The minute is there to prevent a hang.
        pair->cv.wait_for(lk, std::chrono::minutes(1), [&] { return pair->inside >= 2; });
        reply.respond(200, "ok");
    });
    std::thread other([&] { EXPECT_TRUE(client.send(ctx, get("/pair"))); });
    // Not an assertion that returns: leaving now would destroy a thread that has not been joined,
    // which ends the program.
    EXPECT_TRUE(client.send(ctx, get("/pair")));
    other.join();
    // Every new connection verified the server against one parsed store.
    EXPECT_GE(server.connections(), 4);
    EXPECT_EQ(client.trustStoreLoads(), 1);
}

TEST_F(HttpClientTest, ASharedTrustStoreStillRejectsAnUnknownIssuer)
{
    server.route("/n", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.respond(200, "ok"); });
    // Without the test CA the fake's certificate has no trusted issuer, on
    // the first connection and on fresh ones after it.
    net::HttpClient stranger;
    auto fresh = get("/n");
    // Makes the second attempt connect and verify anew, so a store that is already loaded is put
    // to the test as well.
    fresh.reuseConnection = false;
    for (int i = 0; i < 2; ++i) {
        auto got = stranger.send(ctx, fresh);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().message().find("certificate verify failed"), std::string::npos) << got.error().message();
    }
    // At most one load for two failures: a failed verification must not cause the store to be
    // parsed again.
    EXPECT_LE(stranger.trustStoreLoads(), 1);
    // The fixture's client still gets through, so the refusals came from the other client's trust
    // and not from the server.
    ASSERT_TRUE(client.send(ctx, fresh));
}

// A new connection of the same client resumes the TLS session an earlier one
// got, against a server that keeps one session cache as real services do;
// a client trusting another CA gets neither a connection nor a session.
TEST_F(HttpClientTest, AFreshConnectionResumesTheClientsTlsSession)
{
    server.route("/n", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.respond(200, "ok"); });
    auto fresh = get("/n");
    // Without this the requests would share one connection and there would be a single handshake,
    // with nothing to resume.
    fresh.reuseConnection = false;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.send(ctx, fresh));
    EXPECT_EQ(server.tlsHandshakes(), 3);
    // The first of the three handshakes is a full one, the next two resume its session.
    EXPECT_EQ(server.resumedHandshakes(), 2);

    auto otherCa = fakes::generateTestCertificate("another test CA");
    ASSERT_TRUE(otherCa);
    net::HttpClient stranger { net::HttpClientOptions { otherCa->certPem } };
    for (int i = 0; i < 2; ++i) {
        auto got = stranger.send(ctx, fresh);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().message().find("certificate verify failed"), std::string::npos) << got.error().message();
    }
    // Still three: the two attempts that the other client refused are not counted as completed
    // handshakes.
    EXPECT_EQ(server.tlsHandshakes(), 3);
    ASSERT_TRUE(client.send(ctx, fresh));
    // The fourth handshake is the third one resumed, so the failures in between did not cost this
    // client its session.
    EXPECT_EQ(server.resumedHandshakes(), 3);
}
