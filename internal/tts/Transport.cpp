/*
 * Opens WebSocket connections for the speech engines through the net client. netDialer returns a
 * function that copies a request into connect options, connects, and wraps the client in a
 * NetConnection, which forwards sends, reads and aborts. A failed dial comes back as a DialFailure
 * with the error and, for a refused handshake, the server's answer.
 */
#include "internal/tts/Engine.h"

#include "internal/net/WebSocketClient.h"

namespace tts {

namespace {

using namespace std::chrono_literals;

// A send that does not reach the wire in this time breaks the connection.
constexpr auto kSendTimeout = 10s;

class NetConnection final : public WsConnection {
public:
    explicit NetConnection(std::unique_ptr<net::WebSocketClient> c)
        : m_client(std::move(c))
    {
    }
    ~NetConnection() override { m_client->abort(); }
    core::Result<> sendText(std::string_view text) override { return m_client->sendText(text, kSendTimeout); }
    core::Result<WsMessage> read() override
    {
        auto m = TRY(m_client->read());
        return WsMessage { m.binary, std::move(m.data) };
    }
    core::Result<> setReadDeadline(core::TimePoint deadline) override
    {
        m_client->setReadDeadline(deadline);
        return {};
    }
    void abort() override { m_client->abort(); }

private:
    std::unique_ptr<net::WebSocketClient> m_client;
};

} // namespace

Dialer netDialer(std::string extraCaPem)
{
    // Made once per netDialer call and shared by every dial and every copy of the returned
    // function.
    auto tls = std::make_shared<net::SharedWsTls>();
    return [extraCaPem = std::move(extraCaPem), tls](const core::Context& ctx, const DialRequest& req)
               -> std::expected<std::unique_ptr<WsConnection>, DialFailure> {
        net::WsConnectOptions o;
        o.url = req.url;
        o.headers = req.headers;
        o.handshakeTimeout = req.handshakeTimeout;
        o.extraCaPem = extraCaPem;
        // If this fails the dial still goes ahead, with o.tls left at its default.
        if (auto t = tls->get(extraCaPem))
            o.tls = *t;
        auto c = net::WebSocketClient::connect(ctx, o);
        if (!c) {
            DialFailure f { c.error() };
            // Only a refused handshake carries a status, say 401, and a body; other errors leave
            // both fields as they were.
            if (auto* refused = c.error().detail<net::WsHandshakeRefused>()) {
                f.status = refused->status;
                f.body = refused->body;
            }
            return std::unexpected(std::move(f));
        }
        return std::make_unique<NetConnection>(std::move(*c));
    };
}

Dialer defaultDialer() { return netDialer({}); }

} // namespace tts
