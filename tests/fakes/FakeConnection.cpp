// The fake servers' connection code: the harness's one Boost.Beast
// translation unit. Synchronous Beast on the connection's own thread keeps
// handler scripts straight-line; TLS and plain TCP share one stream type, so
// the HTTP parser and the websocket stream are instantiated once each.
#include "tests/fakes/FakeConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include "internal/core/Format.h"
#include "internal/core/Task.h"

namespace fakes::detail {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using TlsStream = ssl::stream<Socket>;

// The layer beneath the websocket stream, choosing TLS or plain TCP at run time instead of by
// type. Beast needs only get_executor, read_some and write_some here, plus the teardown overloads
// below. In plain mode the TLS object still exists, but merely as the holder of the socket.
class SyncTransport {
public:
    using executor_type = Executor;

    SyncTransport(Socket socket, ssl::context& ctx)
        : m_tls(std::move(socket), ctx)
    {
    }
    executor_type get_executor() noexcept { return m_tls.get_executor(); }
    TlsStream& next_layer() { return m_tls; }
    Socket& socket() { return m_tls.next_layer(); }

    template<class Buffers>
    std::size_t read_some(const Buffers& b, error_code& ec)
    {
        return tls ? m_tls.read_some(b, ec) : socket().read_some(b, ec);
    }
    template<class Buffers>
    std::size_t read_some(const Buffers& b)
    {
        // Beast and Asio call this overload where they report errors by exception; it turns the
        // error code of the other one into a system_error.
        error_code ec;
        std::size_t n = read_some(b, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }
    template<class Buffers>
    std::size_t write_some(const Buffers& b, error_code& ec)
    {
        return tls ? m_tls.write_some(b, ec) : socket().write_some(b, ec);
    }
    template<class Buffers>
    std::size_t write_some(const Buffers& b)
    {
        error_code ec;
        std::size_t n = write_some(b, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

    // Ends both directions at the TCP level without a TLS close_notify, so the peer sees an abrupt
    // end. The descriptor stays open until the socket is closed, and errors are ignored because
    // the peer may be gone already.
    void shutdown()
    {
        error_code ec;
        socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    // Must be set before the first read or write and then left alone: switching mid-connection
    // would mix plain bytes with TLS records.
    bool tls = true;

private:
    TlsStream m_tls;
};

// Beast finds this by argument-dependent lookup when a websocket ends, after the closing handshake
// or a failure. Errors are cleared, so a peer that hung up first doesn't turn an orderly close
// into a failed one.
void teardown(beast::role_type, SyncTransport& t, error_code& ec)
{
    t.shutdown();
    t.socket().close(ec);
    ec = {};
}

// The asynchronous twin that Beast looks up for a custom layer. It does the work at once and posts
// the handler, which would run only if someone ran the io_context.
template<class Handler>
[[maybe_unused]] void async_teardown(beast::role_type, SyncTransport& t, Handler&& handler)
{
    error_code ec;
    teardown(beast::role_type::server, t, ec);
    asio::post(t.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), ec));
}

// Builds the status line and headers up to and including the blank line. `framing` is one complete
// header without its line end, such as "Content-Length: 5"; callers pass it separately because it
// decides how the client finds the end of the body.
std::string head(int status, const net::Headers& headers, std::string_view framing, bool keepAlive)
{
    auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    std::string s = core::sprintf("HTTP/1.1 %d %s\r\n", status, std::string(reason));
    for (const auto& [k, v] : headers)
        s += k + ": " + v + "\r\n";
    s += std::string(framing) + "\r\n";
    s += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return s;
}

// Answers one HTTP request. The state moves from Fresh to Done through respond(), or from Fresh
// over Streaming to Done through beginStream() and endStream(); calls that don't fit the state
// write nothing, so a handler can't send two heads. drop() works from any state.
class Reply final : public HttpReply {
public:
    Reply(SyncTransport& t, bool keepAlive)
        : m_t(t)
        , m_keepAlive(keepAlive)
    {
    }

    void respond(int status, std::string_view body, const net::Headers& headers) override
    {
        if (m_state != State::Fresh)
            return;
        // Set before writing, so that a failed write still counts as an answer and the server
        // doesn't try to send a 500 after it.
        m_state = State::Done;
        std::string s = head(status, headers, core::sprintf("Content-Length: %d", body.size()), m_keepAlive);
        s.append(body);
        put(s);
    }
    bool beginStream(int status, const net::Headers& headers) override
    {
        if (m_state != State::Fresh)
            return false;
        m_state = State::Streaming;
        return put(head(status, headers, "Transfer-Encoding: chunked", m_keepAlive));
    }
    bool writeChunk(std::string_view data) override
    {
        if (m_state != State::Streaming)
            return false;
        // A chunk of size zero is the end marker of chunked coding, so an empty write must not
        // reach the wire. It just tells whether the connection still works.
        if (data.empty())
            return !m_broken;
        // The size line is hexadecimal: 26 bytes of data go out as "1a", the data, and a line end.
        return put(core::sprintf("%x\r\n", data.size()) + std::string(data) + "\r\n");
    }
    void endStream() override
    {
        if (m_state != State::Streaming)
            return;
        m_state = State::Done;
        put("0\r\n\r\n");
    }
    void drop() override
    {
        // Dropped makes reusable() false, which ends the connection's request loop, and a stream
        // in progress is left without its final chunk.
        m_state = State::Dropped;
        m_t.shutdown();
    }

    bool answered() const { return m_state != State::Fresh; }
    // The connection can carry another request.
    bool reusable() const { return m_keepAlive && !m_broken && m_state == State::Done; }

private:
    // Writes the whole string or marks the connection broken. The mark sticks: later writes fail
    // at once, and reusable() stays false.
    bool put(const std::string& s)
    {
        if (m_broken)
            return false;
        error_code ec;
        asio::write(m_t, asio::buffer(s), ec);
        m_broken = static_cast<bool>(ec);
        return !m_broken;
    }

    enum class State { Fresh, Streaming, Done, Dropped };
    // Borrowed from the serving function, which keeps the transport alive longer than the reply.
    SyncTransport& m_t;
    bool m_keepAlive;
    bool m_broken = false;
    State m_state = State::Fresh;
};

using WsStream = websocket::stream<SyncTransport>;

// A websocket conversation as the handler sees it. The upgrade request has been read but not
// answered, so the handler can still refuse it; the first receive, send or close accepts it
// implicitly. Once Closed, a session never opens again, and further operations return an error.
// Calls block on the connection's thread.
class Session final : public WsSession {
public:
    Session(WsStream& ws, http::request<http::string_body> req, HttpRequest r, ConnectionHost& host, int fd)
        : m_ws(ws)
        , m_req(std::move(req))
        , m_r(std::move(r))
        , m_host(host)
        , m_fd(fd)
    {
    }

    const HttpRequest& request() const override { return m_r; }

    void refuse(int status, std::string_view body) override
    {
        if (m_state != State::Fresh)
            return;
        m_state = State::Closed;
        // Written to the transport below the websocket stream, because the client still expects a
        // plain HTTP response at this point. "Connection: close" matches what follows: the
        // connection isn't used for another request.
        std::string s = head(status, { { "Content-Type", "text/plain; charset=utf-8" } },
            core::sprintf("Content-Length: %d", body.size()), false);
        s.append(body);
        error_code ec;
        asio::write(m_ws.next_layer(), asio::buffer(s), ec);
    }

    core::Result<void> accept(const net::Headers& headers) override
    {
        // Accepting twice is harmless, but the headers of the second call are dropped, since the
        // response has already gone out.
        if (m_state == State::Open)
            return {};
        if (m_state != State::Fresh)
            return core::fail("fake websocket: session already ended");
        // Options must be set before accept(): the decorator adds its headers to the 101 response
        // while Beast builds it.
        m_ws.set_option(websocket::stream_base::decorator([headers](websocket::response_type& res) {
            for (const auto& [k, v] : headers)
                res.set(k, v);
        }));
        // Beast runs this from inside read(), so pings are logged only while the handler is
        // receiving. Beast answers them with pongs itself. Close frames are left out here because
        // receive() logs them with their code.
        m_ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::ping)
                record(Received::Kind::WsPing, std::string(payload));
        });
        // With fragmentation off, one write goes out as one frame, so clients see the frame
        // boundaries the script chose.
        m_ws.auto_fragment(false);
        // 64u << 20 is 67,108,864 bytes; a longer message makes the read fail and ends the
        // session.
        m_ws.read_message_max(64u << 20);
        error_code ec;
        m_ws.accept(m_req, ec);
        if (ec) {
            m_state = State::Closed;
            return core::fail("fake websocket: accept: " + ec.message());
        }
        m_state = State::Open;
        return {};
    }

    // Waits for one whole message, accepting the upgrade first if needed. The blocking read has no
    // timeout of its own: the watchdog shuts the socket down at the deadline, which makes the read
    // return. A timeout therefore ends the session and can't be used to poll.
    core::Result<net::WsMessage> receive(std::chrono::milliseconds timeout) override
    {
        TRY(open());
        beast::flat_buffer buffer;
        error_code ec;
        auto id = m_host.arm(m_fd, timeout);
        m_ws.read(buffer, ec);
        // Asked before looking at `ec`, since the shutdown surfaces as an ordinary read error and
        // would hide the timeout. Disarming also has to happen on every path, or the watchdog
        // could later shut down a reused descriptor.
        bool fired = m_host.disarm(id);
        if (fired) {
            m_state = State::Closed;
            return core::fail("fake websocket: receive timeout");
        }
        // The client's close frame has arrived and Beast has answered it. The code and reason go
        // both to the log, for the test, and into the error's detail, for the handler.
        if (ec == websocket::error::closed) {
            m_state = State::Closed;
            int code = static_cast<int>(m_ws.reason().code);
            std::string reason(m_ws.reason().reason.data(), m_ws.reason().reason.size());
            Received r = base(Received::Kind::WsClose, reason);
            r.closeCode = code;
            m_host.record(std::move(r));
            return std::unexpected(core::Error::withDetail(core::sprintf("fake websocket: closed by client %d", code), net::WsClosed { code, reason }));
        }
        if (ec) {
            m_state = State::Closed;
            return core::fail("fake websocket: receive: " + ec.message());
        }
        // got_text() describes the message just read, so it is valid only after a successful read.
        net::WsMessage m { !m_ws.got_text(), beast::buffers_to_string(buffer.data()) };
        record(m.binary ? Received::Kind::WsBinary : Received::Kind::WsText, m.data);
        return m;
    }

    core::Result<void> sendText(std::string_view text) override { return send(false, text); }
    core::Result<void> sendBinary(std::string_view bytes) override { return send(true, bytes); }

    core::Result<void> close(int code, std::string_view reason) override
    {
        TRY(open());
        // Set before the handshake, so the session counts as ended even if closing fails, and
        // finish() won't try again.
        m_state = State::Closed;
        error_code ec;
        // close() sends the close frame and then reads until the client's own arrives. A client
        // that never answers would hold the thread forever, so the wait is cut at five seconds.
        auto id = m_host.arm(m_fd, std::chrono::seconds(5));
        m_ws.close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), ec);
        bool fired = m_host.disarm(id);
        if (fired)
            return core::fail("fake websocket: close timeout");
        if (ec)
            return core::fail("fake websocket: close: " + ec.message());
        return {};
    }

    void drop() override
    {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        // No close frame is sent, so the client sees the connection break off.
        m_ws.next_layer().shutdown();
    }

    // After the handler: an untouched upgrade is accepted, an open one closed.
    void finish()
    {
        if (m_state == State::Fresh || m_state == State::Open)
            (void)close(1000, {});
    }

private:
    // The gate before reading, sending or closing: Fresh is accepted without extra headers, Open
    // passes, Closed is an error.
    core::Result<void> open()
    {
        if (m_state == State::Fresh)
            return accept({});
        if (m_state != State::Open)
            return core::fail("fake websocket: session already ended");
        return {};
    }

    core::Result<void> send(bool binary, std::string_view data)
    {
        TRY(open());
        // Sets the type of the messages that follow, so it is set again before each write.
        m_ws.binary(binary);
        error_code ec;
        m_ws.write(asio::buffer(data.data(), data.size()), ec);
        if (ec) {
            m_state = State::Closed;
            return core::fail("fake websocket: send: " + ec.message());
        }
        return {};
    }

    // Carries the method and target of the upgrade, so that log entries from several sockets can
    // be told apart by route. Headers are logged with the WsOpen entry alone.
    Received base(Received::Kind kind, std::string body) const
    {
        Received r;
        r.kind = kind;
        r.method = m_r.method;
        r.target = m_r.target;
        r.body = std::move(body);
        return r;
    }
    void record(Received::Kind kind, std::string body) { m_host.record(base(kind, std::move(body))); }

    enum class State { Fresh, Open, Closed };
    WsStream& m_ws;
    http::request<http::string_body> m_req;
    HttpRequest m_r;
    ConnectionHost& m_host;
    int m_fd;
    State m_state = State::Fresh;
};

// Splits the target at the first question mark: "/a?x=1" gives path "/a" and query "x=1". Without
// one, substr(0, npos) takes the whole target and the query is empty. Nothing is percent-decoded,
// so routes match the raw path.
HttpRequest convert(const http::request<http::string_body>& req)
{
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
    for (const auto& f : req)
        r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = req.body();
    return r;
}

// Keeps a handler's exception from leaving the connection's thread, where it would terminate the
// whole test process. The caller then carries on as if the handler had returned.
void runHandler(const std::function<void()>& fn)
{
    std::string failure = core::runCatching(fn);
    if (!failure.empty())
        std::fprintf(stderr, "fake server: handler failed: %s\n", failure.c_str());
}

} // namespace

// The context exists for plain servers too, because the shared stream type needs one to be
// constructed.
struct ServerTls {
    ssl::context ctx { ssl::context::tls_server };
    bool tls = false;
};

std::shared_ptr<ServerTls> makeServerTls(bool tls, const TestCertificate& certificate)
{
    auto out = std::make_shared<ServerTls>();
    out->tls = tls;
    if (!tls)
        return out;
    error_code ec;
    out->ctx.use_certificate_chain(asio::buffer(certificate.certPem), ec);
    // `ec` is tested between the steps so that a failed chain is reported instead of being
    // overwritten by the result for the key.
    if (!ec)
        out->ctx.use_private_key(asio::buffer(certificate.keyPem), ssl::context::pem, ec);
    if (ec) {
        std::fprintf(stderr, "fake server: certificate: %s\n", ec.message().c_str());
        return nullptr;
    }
    SSL_CTX_set_session_cache_mode(out->ctx.native_handle(), SSL_SESS_CACHE_SERVER);
    return out;
}

// Runs a connection from handshake to close on the calling thread. Plain requests loop for as long
// as the reply leaves the connection reusable; an upgrade hands the stream to a Session and is the
// last thing served.
void serveConnection(int fd, ServerTls& serverTls, ConnectionHost& host)
{
    asio::io_context io; // never run: every operation here is synchronous
    ssl::context& ctx = serverTls.ctx;
    const bool tls = serverTls.tls;
    error_code ec;
    Socket socket(io.get_executor());
    // From here the socket owns `fd` and closes it on destruction. If assign fails it has not
    // taken it, so it is closed by hand.
    socket.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    WsStream ws(std::move(socket), ctx);
    SyncTransport& t = ws.next_layer();
    t.tls = tls;
    if (tls) {
        auto id = host.arm(fd, std::chrono::seconds(10));
        t.next_layer().handshake(ssl::stream_base::server, ec);
        // disarm() stands first so that it runs whatever the handshake gave; with the operands
        // swapped, an error would leave the entry armed.
        if (host.disarm(id) || ec) {
            t.shutdown();
            return;
        }
        host.handshaken(SSL_session_reused(t.next_layer().native_handle()) == 1);
    }
    // Lives outside the loop because a read may pull in the start of the next request, which must
    // be kept for the next round.
    beast::flat_buffer buffer;
    for (;;) {
        // A parser handles a single message, so each request gets a new one.
        http::request_parser<http::string_body> parser;
        parser.body_limit(256u << 20);
        http::read(t, buffer, parser, ec);
        if (ec)
            break;
        HttpRequest r = convert(parser.get());
        if (websocket::is_upgrade(parser.get())) {
            Received open;
            open.kind = Received::Kind::WsOpen;
            open.method = r.method;
            open.target = r.target;
            open.headers = r.headers;
            // Logged before the route lookup, so refused and unrouted upgrades show up as well.
            host.record(std::move(open));
            WsHandler handler = host.wsRoute(r.path);
            // release() moves the request out of the parser, which is why `r` was converted
            // beforehand. Beast needs the original request to compute the handshake response.
            Session session(ws, parser.release(), r, host, fd);
            if (!handler) {
                session.refuse(404, "no websocket route");
                break;
            }
            runHandler([&] { handler(session); });
            session.finish();
            break;
        }
        Received got;
        got.kind = Received::Kind::Http;
        got.method = r.method;
        got.target = r.target;
        got.headers = r.headers;
        got.body = r.body;
        host.record(std::move(got));
        // keep_alive() reflects the client's HTTP version and Connection header; the reply repeats
        // the decision in its own header.
        Reply reply(t, parser.get().keep_alive());
        if (HttpHandler handler = host.httpRoute(r.path))
            runHandler([&] { handler(r, reply); });
        else
            reply.respond(404, "not found", { { "Content-Type", "text/plain" } });
        // A handler that threw or forgot to answer would otherwise leave the client waiting.
        if (!reply.answered())
            reply.respond(500, "handler gave no answer", {});
        if (!reply.reusable())
            break;
    }
    t.shutdown();
    t.socket().close(ec);
}

} // namespace fakes::detail
