// The connect chain: the name's lookup, TCP and TLS (the upgrade is in
// WebSocketUpgrade.cpp), and the TLS contexts with their kept sessions.
#include "internal/net/WebSocketStream.h"

#include "internal/net/TrustStore.h"

namespace net {

WsTlsContext::WsTlsContext(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defaulted here and not in the header, where Impl is only declared and unique_ptr could not
// delete it.
WsTlsContext::~WsTlsContext() = default;

core::Result<std::shared_ptr<WsTlsContext>> WsTlsContext::create(std::string_view extraCaPem)
{
    auto trust = TrustStore::load(extraCaPem);
    if (!trust)
        return std::unexpected(trust.error());
    auto impl = std::make_unique<Impl>();
    // The context takes its own reference, so the store outlives trust, which is released when
    // this function returns.
    SSL_CTX_set1_cert_store(impl->ctx.native_handle(), (*trust)->store());
    return std::shared_ptr<WsTlsContext>(new WsTlsContext(std::move(impl)));
}

int WsTlsContext::handshakes() const { return m_impl->handshakes.load(); }
int WsTlsContext::resumedHandshakes() const { return m_impl->resumed.load(); }

core::Result<std::shared_ptr<WsTlsContext>> SharedWsTls::get(std::string_view extraPem)
{
    // The lock is held through the load, so callers arriving together at first use wait for one
    // context instead of each parsing the certificates.
    std::lock_guard lk(m_mu);
    if (!m_context || extraPem != m_extraPem) {
        // Counted before the load, so a failed attempt counts as well. A failure leaves the
        // previous context and its PEM in place.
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

// Connect chain: TCP, TLS, upgrade. The name was looked up before, where
// a stop reaches the lookup: asio's own resolver runs getaddrinfo on a
// thread that the I/O context's end joins, however long a name server
// takes to answer.
void WebSocketClient::Impl::startConnect(std::shared_ptr<Completion<void>> op, std::vector<tcp::endpoint> endpoints,
    Url url, Headers headers, std::string userAgent)
{
    // Tries the endpoints in order until one accepts. op travels through the whole chain: a
    // failing step finishes it and ends the chain, otherwise upgrade takes it over. The lambdas
    // are mutable so that headers can be moved on.
    asio::async_connect(ws.next_layer().socket(), endpoints,
        [this, op, url, headers = std::move(headers), userAgent](const error_code& ec, const tcp::endpoint&) mutable {
            if (ec)
                return op->finish(std::unexpected(failureOf(ec, "connect " + url.hostPort())));
            error_code ignored;
            // Small frames go out at once instead of waiting to be merged; a failure here costs
            // only delay, so it is ignored.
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
}

namespace {

// Where the host is, found within the handshake's bound.
core::Result<std::vector<tcp::endpoint>> endpointsOf(const core::Context& ctx, const WsConnectOptions& options,
    const Url& url)
{
    std::vector<std::string> addresses;
    if (isIpLiteral(url.host)) {
        addresses.push_back(url.host);
    } else {
        std::shared_ptr<NameResolver> resolver = options.resolver ? options.resolver : systemResolver();
        auto found = resolver->lookup(ctx.withTimeout(options.handshakeTimeout), url.host);
        if (!found) {
            // The lookup ran under the caller's context and the handshake timeout together, so its
            // error alone does not tell which one ended it. With a 15 s timeout, a context
            // deadline at 5 s is reported here as the context's error; one at 60 s is not yet due
            // after 15 s, and the next check reports the handshake timeout.
            if (auto err = ctx.err(); !err.ok())
                return core::fail(core::wrap("websocket: connect", err));
            if (found.error().is(core::ErrDeadlineExceeded))
                return core::fail("websocket: handshake timeout");
            return core::fail(core::sprintf("websocket: resolve %s: %s", url.host, found.error().message()));
        }
        addresses = std::move(found->addresses);
    }
    std::vector<tcp::endpoint> out;
    // Addresses that do not parse are skipped and the rest keep the resolver's order; only an
    // empty result is an error.
    for (const auto& a : addresses) {
        error_code ec;
        auto address = asio::ip::make_address(a, ec);
        if (!ec)
            out.emplace_back(address, static_cast<unsigned short>(url.port));
    }
    if (out.empty())
        return core::fail(core::sprintf("websocket: resolve %s: could not resolve host (no usable address)", url.host));
    return out;
}

} // namespace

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
    // Taken before the lookup, so that the lookup uses up part of the same allowance.
    const core::TimePoint handshakeEnd = ctx.clock().now() + options.handshakeTimeout;
    auto endpoints = endpointsOf(ctx, options, url);
    if (!endpoints)
        return std::unexpected(endpoints.error());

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
    // Only the address is kept, so the clock must outlive the connection.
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
        // session() hands over a reference and SSL_set_session takes another of its own, so this
        // one is released.
        if (SSL_SESSION* kept = impl->tls->m_impl->session(impl->sessionKey)) {
            SSL_set_session(s, kept);
            SSL_SESSION_free(kept);
        }
        if (!isIpLiteral(url.host))
            SSL_set_tlsext_host_name(s, url.host.c_str());
        // A valid chain proves only that a trusted issuer signed the certificate; this ties it to
        // the host asked for, by address or by name.
        X509_VERIFY_PARAM* param = SSL_get0_param(s);
        if (isIpLiteral(url.host))
            X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size());
    }
    // Beast's own timers are switched off, leaving the limits to the timers set through after().
    websocket::stream_base::timeout none {};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    impl->ws.set_option(none);
    impl->ws.auto_fragment(false);
    impl->ws.read_message_max(options.maxMessageBytes);
    // The stream is set up before start(); from here on this function reaches it only through
    // handlers given to the Impl.
    impl->start();

    auto op = std::make_shared<Completion<void>>();
    // With a 15 s timeout and a lookup of 4 s, 11 s are left for TCP, TLS and upgrade; a context
    // with 5 s remaining lowers that to 5 s.
    core::Duration limit = handshakeEnd - ctx.clock().now();
    if (auto left = ctx.remaining(); left && *left < limit)
        limit = *left;
    core::Context ctxCopy = ctx;
    op->setTimer(impl->after(limit, [op, ctxCopy](Impl* p) {
        // A timer that runs just after success must not break the new connection.
        if (op->finished())
            return;
        core::Error err = ctxCopy.done() ? core::wrap("websocket: connect", ctxCopy.err()) : core::Error("websocket: handshake timeout");
        p->breakConnection(err);
        op->finish(std::unexpected(err));
    }));
    std::weak_ptr<Impl> weak = impl;
    // Runs on the thread that cancels, so it only posts the work. Its destructor unregisters it
    // when this function returns: a later cancellation does not touch an established connection.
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
    asio::post(impl->io, [p = impl.get(), op, endpoints = std::move(*endpoints), url, headers = options.headers]() mutable {
        p->startConnect(op, std::move(endpoints), url, headers, "simulTalk");
    });
    auto r = op->wait();
    if (!r) {
        // On success the client takes over the Impl and its destructor calls stop(); here no
        // client exists to do it.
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

} // namespace net
