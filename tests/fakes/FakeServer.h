#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/net/Http.h"
#include "internal/net/WebSocketClient.h"
#include "tests/fakes/TestCa.h"

namespace fakes {

struct HttpRequest {
    std::string method;
    std::string target; // path plus "?query"
    std::string path;
    std::string query;
    net::Headers headers;
    std::string body;

    std::string header(std::string_view name) const;
};

// Answers one request, on the connection's own thread. A handler that
// returns without answering gets a 500.
class HttpReply {
public:
    virtual ~HttpReply() = default;
    // A whole answer with Content-Length.
    virtual void respond(int status, std::string_view body, const net::Headers& headers = {}) = 0;
    // A chunked answer: each chunk goes on the wire at once (sleep between
    // chunks to script a slow stream). False once the client is gone.
    virtual bool beginStream(int status, const net::Headers& headers = {}) = 0;
    virtual bool writeChunk(std::string_view data) = 0;
    virtual void endStream() = 0;
    // Closes the connection where it stands (mid-answer: an unexpected EOF).
    virtual void drop() = 0;
};

// One WebSocket connection, scripted as straight-line code on the
// connection's thread: receive, send, close. The first send or receive
// accepts the upgrade. When the handler returns, an open session is closed
// with 1000.
class WsSession {
public:
    virtual ~WsSession() = default;
    // The upgrade request.
    virtual const HttpRequest& request() const = 0;
    // Answers the upgrade with `status` (not 101) and ends the session.
    virtual void refuse(int status, std::string_view body = {}) = 0;
    virtual core::Result<void> accept(const net::Headers& headers = {}) = 0;
    // The next data message. Past `timeout` the connection is dropped and an
    // error containing "timeout" returned; a close frame from the client
    // returns an error with a net::WsClosed detail.
    virtual core::Result<net::WsMessage> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
    virtual core::Result<void> sendText(std::string_view text) = 0;
    virtual core::Result<void> sendBinary(std::string_view bytes) = 0;
    // Close handshake (waits up to 5 s for the client's reply).
    virtual core::Result<void> close(int code = 1000, std::string_view reason = {}) = 0;
    // Drops the TCP connection without a close frame.
    virtual void drop() = 0;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpReply&)>;
using WsHandler = std::function<void(WsSession&)>;

// What a fake server received, in arrival order.
struct Received {
    enum class Kind { Http, WsOpen, WsText, WsBinary, WsPing, WsClose };
    Kind kind = Kind::Http;
    std::string method;
    // The request's target; for WebSocket frames the upgrade's.
    std::string target;
    // The request's fields (Http, WsOpen).
    net::Headers headers;
    // The request body or the frame's payload.
    std::string body;
    // The client's close code (WsClose).
    int closeCode = 0;

    std::string header(std::string_view name) const;
};

struct ServerOptions {
    bool tls = true;
    // Defaults to testCertificate().
    const TestCertificate* certificate = nullptr;
};

// An HTTP/1.1 and WebSocket server on 127.0.0.1 and a port of its own,
// serving scripted routes. One thread per connection and one TLS
// configuration for all of them, so clients can resume sessions; keep-alive
// is honoured, TCP_NODELAY is set. Requests to paths without a route get 404.
//
// Handlers run on the connection's thread and use their HttpReply or
// WsSession from that thread only. A protocol fake is a set of routes:
//
//     fakes::FakeServer server;
//     server.websocket("/api-ws/v1/inference", [](fakes::WsSession& s) {
//         if (s.request().header("Authorization") != "Bearer good")
//             return s.refuse(401, R"({"code":"InvalidApiKey"})");
//         while (auto m = s.receive()) { ... s.sendText(...); }
//     });
//     net::WsConnectOptions o { .url = server.wsUrl("/api-ws/v1/inference"), .extraCaPem = server.caPem() };
class FakeServer {
public:
    explicit FakeServer(ServerOptions options = {});
    // Drops every connection and joins every thread. Handlers blocked on
    // something other than the connection must be released first.
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const;
    // "https://127.0.0.1:PORT/path" ("http" without TLS).
    std::string url(std::string_view path = "/") const;
    // "wss://127.0.0.1:PORT/path" ("ws" without TLS).
    std::string wsUrl(std::string_view path = "/") const;
    // The certificate clients must trust.
    const std::string& caPem() const;

    // Routes by exact path (without the query); may be set while running.
    void route(std::string path, HttpHandler handler);
    // Serves every HTTP path without a route of its own (instead of the 404).
    void fallback(HttpHandler handler);
    void websocket(std::string path, WsHandler handler);

    std::vector<Received> received() const;
    // Waits in real time until `pred` holds for what was received.
    bool waitFor(const std::function<bool(const std::vector<Received>&)>& pred,
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // TCP connections accepted so far.
    int connections() const;
    // TLS handshakes completed so far, and how many of them resumed a
    // session the server had given the client before.
    int tlsHandshakes() const;
    int resumedHandshakes() const;

    void stop();

    // While refusing, the port has no listener (connecting fails with
    // "connection refused") and open connections are cut; afterwards it
    // listens on the same port again.
    void setRefusing(bool refusing);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace fakes
