#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/net/Http.h"
#include "internal/net/NameResolver.h"

namespace net {

// The TLS side of one client configuration: one OpenSSL client context with
// the trust store (the system's certificates plus an extra CA) loaded once,
// and the session each server last gave, so that a new connection to a
// server already met resumes instead of repeating the full handshake.
// Sessions are kept per host name and port: a connection to another name
// is verified in full. Shared by every connection of the configuration; safe
// from any thread.
class WsTlsContext {
public:
    // Fails when `extraCaPem` holds no certificate.
    static core::Result<std::shared_ptr<WsTlsContext>> create(std::string_view extraCaPem);
    ~WsTlsContext();
    WsTlsContext(const WsTlsContext&) = delete;
    WsTlsContext& operator=(const WsTlsContext&) = delete;

    // TLS handshakes completed on this context, and how many of them resumed
    // a session.
    int handshakes() const;
    int resumedHandshakes() const;

    struct Impl;

private:
    friend class WebSocketClient;
    explicit WsTlsContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A TLS context made at first use and shared from then on: what a client
// configuration (an engine, a dialer) keeps for all its connections. Other
// extra PEM makes a new one; a failed load is not kept, so the next connect
// reports it again.
class SharedWsTls {
public:
    core::Result<std::shared_ptr<WsTlsContext>> get(std::string_view extraPem);
    // Contexts made, each loading the trust store once.
    int loads() const;

private:
    mutable std::mutex m_mu;
    std::string m_extraPem;
    std::shared_ptr<WsTlsContext> m_context;
    int m_loads = 0;
};

struct WsConnectOptions {
    // wss://host[:port]/path?query, or ws:// to a loopback host only.
    std::string url;
    // Extra fields of the upgrade request (Authorization and the like).
    Headers headers;
    // The name's lookup, connect, TLS and upgrade together; the context's
    // deadline also applies.
    core::Duration handshakeTimeout = std::chrono::seconds(15);
    // Where the host's name is looked up; absent, the system's (see
    // NameResolver.h). The lookup ends at the context's cancellation.
    std::shared_ptr<NameResolver> resolver;
    // PEM certificates trusted in addition to the system's (the test CA).
    std::string extraCaPem;
    // The TLS context (system bundle plus `extraCaPem`) shared by every
    // connection of one configuration; absent, each connect makes its own.
    std::shared_ptr<WsTlsContext> tls;
    // Larger incoming messages fail the read and close the connection.
    std::size_t maxMessageBytes = 16u << 20;
};

struct WsMessage {
    bool binary = false;
    std::string data;
};

// Detail of a connect error whose upgrade the server answered with a
// status other than 101 (callers map 401/403 to their auth errors).
struct WsHandshakeRefused {
    int status = 0;
    std::string body; // at most 2048 bytes
};

// Detail of a read error caused by the peer's close frame, or 1006 when the
// connection ended without one.
struct WsClosed {
    int code = 0;
    std::string reason;
};

// A WebSocket client connection (RFC 6455, no extensions, no proxy).
//
// Threading: every method may be called from any thread, and calls of
// different kinds run concurrently: one thread blocked in read() (the reader)
// while others send, ping, set the read deadline or close. Sends from several
// threads are queued and go out whole, in call order. A ping is a control
// frame with a path of its own: it never waits for a blocked data write to
// finish its turn, only for the wire. Only one thread may read at a time.
//
// Deadlines run on the clock of the context given to connect(); the context's
// cancellation and deadline bound the connect only. A timeout of zero means
// none. A send, ping or close that misses its deadline, and a read that
// misses the read deadline, breaks the connection: every later call fails.
// The peer's pings are answered while a read() is pending, so keep a reader
// running.
//
// Destroying the client (or abort()) fails the calls still pending in other
// threads; no call may start once destruction has begun.
class WebSocketClient {
public:
    // Connects, checks the certificate (always) and upgrades. Errors read
    // "websocket: ..." and contain "timeout", "connection refused", "could
    // not resolve host", "certificate verify failed" or "bad handshake
    // (status=NNN)" (the last with a WsHandshakeRefused detail).
    static core::Result<std::unique_ptr<WebSocketClient>> connect(const core::Context& ctx, const WsConnectOptions& options);

    // Aborts the connection (no close handshake) and fails pending calls.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    core::Result<void> sendText(std::string_view text, core::Duration timeout);
    core::Result<void> sendBinary(std::string_view bytes, core::Duration timeout);
    core::Result<void> ping(core::Duration timeout, std::string_view payload = {});

    // The next message. Fails with "websocket: read timeout" past the read
    // deadline, with a WsClosed detail when the peer closed, and with
    // "websocket: use of closed connection" after close() or abort().
    core::Result<WsMessage> read();
    // Applies to the pending read (if any) and later ones; nullopt for none.
    void setReadDeadline(std::optional<core::TimePoint> deadline);

    // Sends a close frame and waits (at most `timeout`) for the peer's.
    core::Result<void> close(int code, std::string_view reason, core::Duration timeout);
    // Drops the connection at once; pending calls fail.
    void abort();

    // The upgrade answer's fields (for instance a server-assigned id).
    const Headers& handshakeHeaders() const;

    struct Impl;

private:
    explicit WebSocketClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace net
