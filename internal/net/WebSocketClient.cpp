// The only translation unit of the program that includes Boost.Beast: every
// websocket, TLS and HTTP template below is instantiated once, for one stream
// type, with callbacks rather than coroutines.
#include "internal/net/WebSocketClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "internal/core/Format.h"
#include "internal/core/ThreadContext.h"
#include "internal/net/TrustStore.h"
#include "internal/net/Url.h"

namespace net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Resolver = asio::ip::basic_resolver<tcp, Executor>;
using TlsStream = ssl::stream<Socket>;

// TLS or plain TCP chosen at run time, so that wss:// and ws:// share one
// websocket::stream instantiation (each extra stream type costs close to a
// minute of compile time).
class Transport {
public:
    using executor_type = Executor;

    Transport(Executor ex, ssl::context& ctx)
        : m_tls(ex, ctx)
    {
    }
    executor_type get_executor() noexcept { return m_tls.get_executor(); }
    TlsStream& next_layer() { return m_tls; }
    Socket& socket() { return m_tls.next_layer(); }

    template<class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        if (tls)
            m_tls.async_read_some(buffers, std::forward<Handler>(handler));
        else
            socket().async_read_some(buffers, std::forward<Handler>(handler));
    }
    template<class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        if (tls)
            m_tls.async_write_some(buffers, std::forward<Handler>(handler));
        else
            socket().async_write_some(buffers, std::forward<Handler>(handler));
    }

    bool tls = true;

private:
    TlsStream m_tls;
};

// The close handshake is over when these run; a client owes the server no
// TLS close_notify, so both just drop the TCP connection.
[[maybe_unused]] void teardown(beast::role_type, Transport& t, error_code& ec)
{
    t.socket().shutdown(tcp::socket::shutdown_both, ec);
    t.socket().close(ec);
    ec = {};
}

template<class Handler>
void async_teardown(beast::role_type, Transport& t, Handler&& handler)
{
    error_code ec;
    t.socket().shutdown(tcp::socket::shutdown_both, ec);
    t.socket().close(ec);
    asio::post(t.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code {}));
}

const core::Error ErrUseClosed { "websocket: use of closed connection" };

// A blocking caller's side of one operation. Completed once, on the I/O thread.
template<class T>
class Completion {
public:
    void finish(core::Result<T> r)
    {
        std::lock_guard lock(m_mu);
        if (m_result)
            return;
        m_result.emplace(std::move(r));
        // The timer's callback holds this operation: let both go.
        m_timer.cancel();
        m_timer = {};
        m_cv.notify_all();
    }
    bool finished() const
    {
        std::lock_guard lock(m_mu);
        return m_result.has_value();
    }
    core::Result<T> wait()
    {
        std::unique_lock lock(m_mu);
        m_cv.wait(lock, [&] { return m_result.has_value(); });
        return std::move(*m_result);
    }
    void setTimer(core::Timer t)
    {
        std::lock_guard lock(m_mu);
        if (m_result)
            t.cancel();
        else
            m_timer = std::move(t);
    }

private:
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::optional<core::Result<T>> m_result;
    core::Timer m_timer;
};

struct SendOp : Completion<void> {
    bool binary = false;
    bool ping = false;
    bool started = false;
    std::string data;
};

std::string closeCodeName(int code)
{
    switch (code) {
    case 1000:
        return "normal";
    case 1001:
        return "going away";
    case 1002:
        return "protocol error";
    case 1003:
        return "unsupported data";
    case 1006:
        return "abnormal closure";
    case 1008:
        return "policy violation";
    case 1009:
        return "message too big";
    case 1011:
        return "internal server error";
    default:
        return "code " + std::to_string(code);
    }
}

bool isIpLiteral(const std::string& host)
{
    in6_addr a6 {};
    in_addr a4 {};
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Transport error texts with the words callers classify on.
std::string describe(const error_code& ec)
{
    if (ec == asio::error::connection_refused)
        return "connection refused";
    if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again || ec == asio::error::no_data)
        return "could not resolve host";
    if (ec == asio::error::timed_out)
        return "timeout";
    if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
        return "connection reset by peer";
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated)
        return "unexpected eof";
    return ec.message();
}

} // namespace

struct WsTlsContext::Impl {
    ssl::context ctx { ssl::context::tls_client };
    std::mutex mu;
    // The newest resumable session per "host:port", one reference each.
    std::unordered_map<std::string, SSL_SESSION*> sessions;
    std::atomic<int> handshakes { 0 };
    std::atomic<int> resumed { 0 };

    Impl()
    {
        SSL_CTX* c = ctx.native_handle();
        SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    }
    ~Impl()
    {
        for (auto& [key, s] : sessions)
            SSL_SESSION_free(s);
    }

    // A copy of the session kept for `key`, or null. Connections get copies
    // and the cache keeps its own: OpenSSL marks a connection's session
    // unusable when the connection ends without a TLS close, which ours do.
    SSL_SESSION* session(const std::string& key)
    {
        std::lock_guard lk(mu);
        auto it = sessions.find(key);
        return it == sessions.end() ? nullptr : SSL_SESSION_dup(it->second);
    }

    void handshaken(SSL* ssl)
    {
        ++handshakes;
        if (SSL_session_reused(ssl))
            ++resumed;
    }

    // Keeps a copy of the connection's session for the next connection to
    // `key`; a TLS 1.3 server's ticket comes after the handshake, and has
    // arrived by the time the upgrade's answer has.
    void keep(const std::string& key, SSL* ssl)
    {
        SSL_SESSION* live = SSL_get1_session(ssl);
        if (!live)
            return;
        SSL_SESSION* s = SSL_SESSION_is_resumable(live) ? SSL_SESSION_dup(live) : nullptr;
        SSL_SESSION_free(live);
        if (!s)
            return;
        std::lock_guard lk(mu);
        auto [it, added] = sessions.try_emplace(key, s);
        if (!added) {
            SSL_SESSION_free(it->second);
            it->second = s;
        } else if (sessions.size() > kMaxSessions) {
            // A configuration talks to a handful of hosts; this bounds one
            // that is pointed at many.
            sessions.erase(it);
            SSL_SESSION_free(s);
        }
    }
    static constexpr size_t kMaxSessions = 64;
};

WsTlsContext::WsTlsContext(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

WsTlsContext::~WsTlsContext() = default;

core::Result<std::shared_ptr<WsTlsContext>> WsTlsContext::create(std::string_view extraCaPem)
{
    auto trust = TrustStore::load(extraCaPem);
    if (!trust)
        return std::unexpected(trust.error());
    auto impl = std::make_unique<Impl>();
    SSL_CTX_set1_cert_store(impl->ctx.native_handle(), (*trust)->store());
    return std::shared_ptr<WsTlsContext>(new WsTlsContext(std::move(impl)));
}

int WsTlsContext::handshakes() const { return m_impl->handshakes.load(); }
int WsTlsContext::resumedHandshakes() const { return m_impl->resumed.load(); }

core::Result<std::shared_ptr<WsTlsContext>> SharedWsTls::get(std::string_view extraPem)
{
    std::lock_guard lk(m_mu);
    if (!m_context || extraPem != m_extraPem) {
        ++m_loads;
        auto made = WsTlsContext::create(extraPem);
        if (!made)
            return std::unexpected(made.error());
        m_context = *made;
        m_extraPem = std::string(extraPem);
    }
    return m_context;
}

int SharedWsTls::loads() const
{
    std::lock_guard lk(m_mu);
    return m_loads;
}

struct WebSocketClient::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(std::shared_ptr<WsTlsContext> context)
        : tls(std::move(context))
    {
    }

    core::Clock* clock = nullptr;
    asio::io_context io { 1 };
    asio::executor_work_guard<Executor> work { io.get_executor() };
    // Outlives the stream, whose SSL object was made from its context.
    std::shared_ptr<WsTlsContext> tls;
    Resolver resolver { io.get_executor() };
    websocket::stream<Transport> ws { io.get_executor(), tls->m_impl->ctx };
    std::thread thread;
    std::once_flag stopOnce;
    // "host:port" of the URL: where the TLS session is kept.
    std::string sessionKey;

    // Written by the connect chain before connect() returns, read-only after.
    Headers handshakeHeaders;
    websocket::response_type handshakeResponse;

    // Everything below is touched on the I/O thread only.
    bool broken = false;
    core::Error brokenErr;
    std::deque<std::shared_ptr<SendOp>> writes;
    std::shared_ptr<SendOp> writing;
    std::deque<std::shared_ptr<SendOp>> pings;
    std::shared_ptr<SendOp> pinging;
    std::shared_ptr<Completion<WsMessage>> reading;
    beast::flat_buffer readBuffer;
    std::optional<core::TimePoint> readDeadline;
    core::Timer readTimer;
    std::uint64_t readGeneration = 0;
    std::shared_ptr<Completion<void>> closing;

    ~Impl() { stop(); }

    void start()
    {
        // The I/O thread logs where the thread that opened the connection does.
        thread = std::thread(core::withThreadContext([this] { io.run(); }));
    }

    // Ends the I/O thread after failing whatever is pending. Idempotent.
    void stop()
    {
        std::call_once(stopOnce, [this] {
            if (!thread.joinable())
                return;
            asio::post(io, [this] { breakConnection(ErrUseClosed); });
            work.reset();
            thread.join();
        });
    }

    // Posts `fn` to the I/O thread when `d` has passed on the clock.
    template<class Fn>
    core::Timer after(core::Duration d, Fn fn)
    {
        std::weak_ptr<Impl> weak = weak_from_this();
        return clock->after(d, [weak, fn = std::move(fn)]() mutable {
            if (auto self = weak.lock())
                asio::post(self->io, [p = self.get(), fn = std::move(fn)]() mutable { fn(p); });
        });
    }

    void breakConnection(const core::Error& err)
    {
        if (broken)
            return;
        broken = true;
        brokenErr = err;
        error_code ec;
        resolver.cancel();
        ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
        ws.next_layer().socket().close(ec);
        // Operations in flight complete through their handlers (aborted);
        // queued ones fail here.
        for (auto& op : writes)
            op->finish(std::unexpected(err));
        writes.clear();
        for (auto& op : pings)
            op->finish(std::unexpected(err));
        pings.clear();
    }

    core::Error failureOf(const error_code& ec, std::string_view what)
    {
        if (broken)
            return brokenErr;
        if (ec == websocket::error::closed)
            return ErrUseClosed;
        return core::Error(core::sprintf("websocket: %s: %s", what, describe(ec)));
    }

    // Connect chain: resolve, TCP, TLS, upgrade.
    void startConnect(std::shared_ptr<Completion<void>> op, Url url, Headers headers, std::string userAgent)
    {
        std::string port = std::to_string(url.port);
        resolver.async_resolve(url.host, port,
            [this, op, url, headers = std::move(headers), userAgent](const error_code& ec, Resolver::results_type results) mutable {
                if (ec)
                    return op->finish(std::unexpected(failureOf(ec, "resolve " + url.host)));
                asio::async_connect(ws.next_layer().socket(), results,
                    [this, op, url, headers = std::move(headers), userAgent](const error_code& ec, const tcp::endpoint&) mutable {
                        if (ec)
                            return op->finish(std::unexpected(failureOf(ec, "connect " + url.hostPort())));
                        error_code ignored;
                        ws.next_layer().socket().set_option(tcp::no_delay(true), ignored);
                        if (!ws.next_layer().tls)
                            return upgrade(op, url, std::move(headers), userAgent);
                        ws.next_layer().next_layer().async_handshake(ssl::stream_base::client,
                            [this, op, url, headers = std::move(headers), userAgent](const error_code& ec) mutable {
                                if (ec)
                                    return op->finish(std::unexpected(failureOf(ec, "tls handshake")));
                                tls->m_impl->handshaken(ws.next_layer().next_layer().native_handle());
                                upgrade(op, url, std::move(headers), userAgent);
                            });
                    });
            });
    }

    void upgrade(std::shared_ptr<Completion<void>> op, const Url& url, Headers headers, const std::string& userAgent)
    {
        bool defaultPort = url.port == (url.secure() ? 443 : 80);
        std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
        if (!defaultPort)
            host += ":" + std::to_string(url.port);
        ws.set_option(websocket::stream_base::decorator([headers = std::move(headers), userAgent](websocket::request_type& req) {
            req.set(beast::http::field::user_agent, userAgent);
            for (const auto& [k, v] : headers)
                req.set(k, v);
        }));
        ws.async_handshake(handshakeResponse, host, url.target, [this, op](const error_code& ec) {
            if (ws.next_layer().tls && !broken && (!ec || ec == websocket::error::upgrade_declined))
                tls->m_impl->keep(sessionKey, ws.next_layer().next_layer().native_handle());
            for (const auto& f : handshakeResponse)
                handshakeHeaders.emplace_back(std::string(f.name_string()), std::string(f.value()));
            if (ec == websocket::error::upgrade_declined && !broken) {
                int status = static_cast<int>(handshakeResponse.result_int());
                std::string body = handshakeResponse.body().substr(0, 2048);
                return op->finish(std::unexpected(core::Error::withDetail(
                    core::sprintf("websocket: bad handshake (status=%d)", status), WsHandshakeRefused { status, body })));
            }
            if (ec)
                return op->finish(std::unexpected(failureOf(ec, "handshake")));
            op->finish({});
        });
    }

    // Data frames and pings wait in queues of their own, one of each kind
    // on the wire at a time (Beast allows a write and a ping together).
    void pump(bool control)
    {
        auto& queue = control ? pings : writes;
        auto& current = control ? pinging : writing;
        while (!current && !queue.empty() && !broken) {
            auto op = queue.front();
            queue.pop_front();
            if (op->finished())
                continue;
            current = op;
            op->started = true;
            auto done = [this, op, control](const error_code& ec, auto&&...) {
                (control ? pinging : writing).reset();
                if (ec) {
                    auto err = failureOf(ec, control ? "ping" : "write");
                    breakConnection(err);
                    op->finish(std::unexpected(err));
                } else {
                    op->finish({});
                }
                pump(control);
            };
            if (control) {
                ws.async_ping(websocket::ping_data(op->data.data(), op->data.size()), std::move(done));
            } else {
                ws.binary(op->binary);
                ws.async_write(asio::buffer(op->data), std::move(done));
            }
        }
    }

    void enqueue(std::shared_ptr<SendOp> op)
    {
        if (broken)
            return op->finish(std::unexpected(brokenErr));
        bool control = op->ping;
        (control ? pings : writes).push_back(std::move(op));
        pump(control);
    }

    void sendTimedOut(const std::shared_ptr<SendOp>& op)
    {
        if (op->finished())
            return;
        auto err = core::Error(op->ping ? "websocket: ping timeout" : "websocket: write timeout");
        // A frame half on the wire cannot be taken back: the connection is spent.
        if (op->started)
            breakConnection(err);
        op->finish(std::unexpected(err));
    }

    void startRead(std::shared_ptr<Completion<WsMessage>> op)
    {
        if (broken)
            return op->finish(std::unexpected(brokenErr));
        if (reading)
            return op->finish(core::fail("websocket: another read is pending"));
        reading = op;
        armReadTimer();
        if (broken)
            return;
        ws.async_read(readBuffer, [this, op](const error_code& ec, std::size_t) {
            reading.reset();
            readTimer.cancel();
            if (!ec) {
                WsMessage m { !ws.got_text(), beast::buffers_to_string(readBuffer.data()) };
                readBuffer.consume(readBuffer.size());
                return op->finish(std::move(m));
            }
            core::Error err;
            if (broken) {
                err = brokenErr;
            } else if (ec == websocket::error::closed) {
                auto r = ws.reason();
                int code = r.code == websocket::close_code::none ? 1005 : static_cast<int>(r.code);
                std::string reason(r.reason.data(), r.reason.size());
                std::string msg = core::sprintf("websocket: close %d (%s)", code, closeCodeName(code));
                if (!reason.empty())
                    msg += ": " + reason;
                err = core::Error::withDetail(std::move(msg), WsClosed { code, reason });
            } else if (ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == asio::error::connection_reset) {
                err = core::Error::withDetail(
                    core::sprintf("websocket: close 1006 (abnormal closure): %s", describe(ec)), WsClosed { 1006, {} });
            } else {
                err = failureOf(ec, "read");
            }
            breakConnection(err);
            op->finish(std::unexpected(err));
        });
    }

    void armReadTimer()
    {
        readTimer.cancel();
        std::uint64_t gen = ++readGeneration;
        if (!reading || !readDeadline)
            return;
        core::Duration left = *readDeadline - clock->now();
        if (left <= core::Duration {}) {
            readDeadlinePassed(gen);
            return;
        }
        readTimer = after(left, [gen](Impl* p) { p->readDeadlinePassed(gen); });
    }

    void readDeadlinePassed(std::uint64_t gen)
    {
        if (gen != readGeneration || !reading || !readDeadline)
            return;
        if (clock->now() < *readDeadline)
            return armReadTimer();
        auto op = std::move(reading);
        reading.reset();
        breakConnection(core::Error("websocket: read timeout"));
        op->finish(std::unexpected(brokenErr));
    }

    void startClose(std::shared_ptr<Completion<void>> op, int code, std::string reason)
    {
        if (broken)
            return op->finish(std::unexpected(brokenErr));
        if (closing)
            return op->finish(core::fail("websocket: close already in progress"));
        closing = op;
        websocket::close_reason cr(static_cast<websocket::close_code>(code), reason);
        ws.async_close(cr, [this, op](const error_code& ec) {
            closing.reset();
            if (ec && !broken) {
                auto err = failureOf(ec, "close");
                breakConnection(ErrUseClosed);
                return op->finish(std::unexpected(err));
            }
            if (ec)
                return op->finish(std::unexpected(brokenErr));
            breakConnection(ErrUseClosed);
            op->finish({});
        });
    }
};

core::Result<std::unique_ptr<WebSocketClient>> WebSocketClient::connect(const core::Context& ctx, const WsConnectOptions& options)
{
    auto parsed = parseUrl(options.url);
    if (!parsed)
        return std::unexpected(parsed.error());
    Url url = *parsed;
    if (url.scheme != "ws" && url.scheme != "wss")
        return core::fail(core::sprintf("websocket: unsupported scheme %q", url.scheme));
    if (!url.secure() && !isLoopbackHost(url.host))
        return core::fail(core::sprintf("websocket: plain ws:// is allowed to loopback hosts only, not %s", url.redacted()));
    if (auto err = ctx.err(); !err.ok())
        return core::fail(core::wrap("websocket: connect", err));

    std::shared_ptr<WsTlsContext> tls = options.tls;
    if (!tls) {
        // Plain ws:// only needs a stream; it never reads the trust store.
        auto made = url.secure() ? WsTlsContext::create(options.extraCaPem)
                                 : std::shared_ptr<WsTlsContext>(new WsTlsContext(std::make_unique<WsTlsContext::Impl>()));
        if (!made)
            return core::fail("websocket: extra CA certificate: " + made.error().message());
        tls = *made;
    }
    auto impl = std::make_shared<Impl>(std::move(tls));
    impl->clock = &ctx.clock();
    Transport& transport = impl->ws.next_layer();
    transport.tls = url.secure();
    if (transport.tls) {
        // The context verifies already; the connection repeats it, so that
        // no context can make it laxer, and adds the names to check.
        SSL* s = transport.next_layer().native_handle();
        SSL_set_verify(s, SSL_VERIFY_PEER, nullptr);
        SSL_set_min_proto_version(s, TLS1_2_VERSION);
        impl->sessionKey = url.host + ":" + std::to_string(url.port);
        if (SSL_SESSION* kept = impl->tls->m_impl->session(impl->sessionKey)) {
            SSL_set_session(s, kept);
            SSL_SESSION_free(kept);
        }
        if (!isIpLiteral(url.host))
            SSL_set_tlsext_host_name(s, url.host.c_str());
        X509_VERIFY_PARAM* param = SSL_get0_param(s);
        if (isIpLiteral(url.host))
            X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size());
    }
    websocket::stream_base::timeout none {};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    impl->ws.set_option(none);
    impl->ws.auto_fragment(false);
    impl->ws.read_message_max(options.maxMessageBytes);
    impl->start();

    auto op = std::make_shared<Completion<void>>();
    core::Duration limit = options.handshakeTimeout;
    if (auto left = ctx.remaining(); left && *left < limit)
        limit = *left;
    core::Context ctxCopy = ctx;
    op->setTimer(impl->after(limit, [op, ctxCopy](Impl* p) {
        if (op->finished())
            return;
        core::Error err = ctxCopy.done() ? core::wrap("websocket: connect", ctxCopy.err()) : core::Error("websocket: handshake timeout");
        p->breakConnection(err);
        op->finish(std::unexpected(err));
    }));
    std::weak_ptr<Impl> weak = impl;
    std::stop_callback onCancel(ctx.token(), [weak, op] {
        if (auto p = weak.lock()) {
            asio::post(p->io, [p = p.get(), op] {
                if (op->finished())
                    return;
                auto err = core::wrap("websocket: connect", core::ErrCanceled);
                p->breakConnection(err);
                op->finish(std::unexpected(err));
            });
        }
    });
    asio::post(impl->io, [p = impl.get(), op, url, headers = options.headers] { p->startConnect(op, url, headers, "simulTalk"); });
    auto r = op->wait();
    if (!r) {
        impl->stop();
        return std::unexpected(r.error());
    }
    return std::unique_ptr<WebSocketClient>(new WebSocketClient(std::move(impl)));
}

WebSocketClient::WebSocketClient(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

WebSocketClient::~WebSocketClient() { m_impl->stop(); }

namespace {

core::Result<void> send(const std::shared_ptr<WebSocketClient::Impl>& impl, std::shared_ptr<SendOp> op, core::Duration timeout)
{
    if (timeout > core::Duration {})
        op->setTimer(impl->after(timeout, [op](WebSocketClient::Impl* p) { p->sendTimedOut(op); }));
    asio::post(impl->io, [p = impl.get(), op] { p->enqueue(op); });
    return op->wait();
}

} // namespace

core::Result<void> WebSocketClient::sendText(std::string_view text, core::Duration timeout)
{
    auto op = std::make_shared<SendOp>();
    op->data.assign(text);
    return send(m_impl, std::move(op), timeout);
}

core::Result<void> WebSocketClient::sendBinary(std::string_view bytes, core::Duration timeout)
{
    auto op = std::make_shared<SendOp>();
    op->binary = true;
    op->data.assign(bytes);
    return send(m_impl, std::move(op), timeout);
}

core::Result<void> WebSocketClient::ping(core::Duration timeout, std::string_view payload)
{
    if (payload.size() > 125)
        return core::fail("websocket: ping payload longer than 125 bytes");
    auto op = std::make_shared<SendOp>();
    op->ping = true;
    op->data.assign(payload);
    return send(m_impl, std::move(op), timeout);
}

core::Result<WsMessage> WebSocketClient::read()
{
    auto op = std::make_shared<Completion<WsMessage>>();
    asio::post(m_impl->io, [p = m_impl.get(), op] { p->startRead(op); });
    return op->wait();
}

void WebSocketClient::setReadDeadline(std::optional<core::TimePoint> deadline)
{
    asio::post(m_impl->io, [p = m_impl.get(), deadline] {
        p->readDeadline = deadline;
        p->armReadTimer();
    });
}

core::Result<void> WebSocketClient::close(int code, std::string_view reason, core::Duration timeout)
{
    auto op = std::make_shared<Completion<void>>();
    if (timeout > core::Duration {}) {
        op->setTimer(m_impl->after(timeout, [op](Impl* p) {
            if (op->finished())
                return;
            p->breakConnection(ErrUseClosed);
            op->finish(core::fail("websocket: close timeout"));
        }));
    }
    asio::post(m_impl->io, [p = m_impl.get(), op, code, r = std::string(reason)] { p->startClose(op, code, r); });
    return op->wait();
}

void WebSocketClient::abort()
{
    asio::post(m_impl->io, [p = m_impl.get()] { p->breakConnection(ErrUseClosed); });
}

const Headers& WebSocketClient::handshakeHeaders() const { return m_impl->handshakeHeaders; }

} // namespace net
