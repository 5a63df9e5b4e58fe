// The TLS layer's reads and writes, for every operation of the client: one
// instantiation of asio's TLS operations behind an erased completion.
#include "internal/net/WebSocketStream.h"

namespace net::wsdetail {

void Transport::tlsReadSome(asio::mutable_buffer buffer, IoCompletion done)
{
    m_tls.async_read_some(buffer, std::move(done));
}

void Transport::tlsWriteSome(asio::const_buffer buffer, IoCompletion done)
{
    m_tls.async_write_some(buffer, std::move(done));
}

} // namespace net::wsdetail
