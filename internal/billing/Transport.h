#pragma once

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/net/Http.h"

namespace net {
class HttpClient;
}

// The client's one door to the network, and how it tells a request that
// never left this machine from one the service may have seen.
namespace billing {

core::Result<net::Response> send(net::HttpClient& http, const core::Context& ctx, const net::Request& request);

// True when `err` arose before any byte of the request was written (name
// resolution, connecting, the TLS handshake, a refused plain-http URL).
bool requestNeverSent(const core::Error& err);

} // namespace billing
