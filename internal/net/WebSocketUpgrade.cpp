// The connect chain's last step: the HTTP upgrade to a websocket, with the
// caller's headers, and the kept TLS session once the server answered. A
// unit of its own: Beast's handshake templates are half of the chain's
// compile time.
#include "internal/net/WebSocketStream.h"

namespace net {

void WebSocketClient::Impl::upgrade(std::shared_ptr<Completion<void>> op, const Url& url, Headers headers, const std::string& userAgent)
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

} // namespace net
