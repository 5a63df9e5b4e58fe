#pragma once

// The websocket client's stream and state, shared by its translation units
// (the connect chain, the upgrade, the reads, writes and close, the TLS
// layer's reads and writes), which are the only ones that include
// Boost.Beast: one unit with every operation was the slowest step of a
// sanitised build by far. Include it nowhere else.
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
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "internal/core/Format.h"
#include "internal/core/ThreadContext.h"
#include "internal/net/Url.h"
#include "internal/net/WebSocketClient.h"

namespace net {

namespace wsdetail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using TlsStream = ssl::stream<Socket>;

// A read's or write's completion with its type erased: the TLS layer's
// operations are instantiated once (WebSocketTls.cpp) instead of once for
// every Beast operation that reads or writes through them, which cost each
// unit of the client about ten seconds of a sanitised compile. Every
// handler of the client runs on its one I/O thread, so none needs its own
// associated executor.
class IoCompletion {
public:
    template<class Handler>
    explicit IoCompletion(Handler&& handler)
        : m_call(std::make_unique<Model<std::decay_t<Handler>>>(std::forward<Handler>(handler)))
    {
    }
    void operator()(const error_code& ec, std::size_t bytes)
    {
        // The handler may start the next operation with itself: it is
        // released only once it has returned.
        auto call = std::move(m_call);
        call->call(ec, bytes);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void call(const error_code& ec, std::size_t bytes) = 0;
    };
    template<class Handler>
    struct Model final : Concept {
        template<class H>
        explicit Model(H&& h)
            : handler(std::forward<H>(h))
        {
        }
        void call(const error_code& ec, std::size_t bytes) override { handler(ec, bytes); }
        Handler handler;
    };
    std::unique_ptr<Concept> m_call;
};

// The buffer a TLS read or write uses of a sequence: the first that is not
// empty (as asio's TLS stream takes it; it moves one record's worth at a time).
template<class Buffer, class Buffers>
Buffer firstBuffer(const Buffers& buffers)
{
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
        Buffer b(*it);
        if (b.size() != 0)
            return b;
    }
    return Buffer();
}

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
            tlsReadSome(firstBuffer<asio::mutable_buffer>(buffers), IoCompletion(std::forward<Handler>(handler)));
        else
            socket().async_read_some(buffers, std::forward<Handler>(handler));
    }
    template<class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        if (tls)
            tlsWriteSome(firstBuffer<asio::const_buffer>(buffers), IoCompletion(std::forward<Handler>(handler)));
        else
            socket().async_write_some(buffers, std::forward<Handler>(handler));
    }

    bool tls = true;

private:
    void tlsReadSome(asio::mutable_buffer buffer, IoCompletion done);
    void tlsWriteSome(asio::const_buffer buffer, IoCompletion done);

    TlsStream m_tls;
};

// The close handshake is over when these run; a client owes the server no
// TLS close_notify, so both just drop the TCP connection.
[[maybe_unused]] inline void teardown(beast::role_type, Transport& t, error_code& ec)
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

inline const core::Error ErrUseClosed { "websocket: use of closed connection" };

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

inline std::string closeCodeName(int code)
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

// Transport error texts with the words callers classify on.
inline std::string describe(const error_code& ec)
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

} // namespace wsdetail

using namespace wsdetail;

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

    // Connect chain: TCP to the first of `endpoints` that answers, TLS,
    // upgrade.
    void startConnect(std::shared_ptr<Completion<void>> op, std::vector<tcp::endpoint> endpoints, Url url,
        Headers headers, std::string userAgent);
    void upgrade(std::shared_ptr<Completion<void>> op, const Url& url, Headers headers, const std::string& userAgent);

    // Data frames and pings wait in queues of their own, one of each kind
    // on the wire at a time (Beast allows a write and a ping together).
    void pump(bool control);
    void startRead(std::shared_ptr<Completion<WsMessage>> op);
    void startClose(std::shared_ptr<Completion<void>> op, int code, std::string reason);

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

};

} // namespace net
