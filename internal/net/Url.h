#pragma once

#include <string>
#include <string_view>

#include "internal/core/Result.h"

namespace net {

// The parts of an absolute http(s):// or ws(s):// URL the transports need.
struct Url {
    std::string scheme; // lower case: "http", "https", "ws", "wss"
    std::string host;   // without brackets for IPv6
    int port = 0;       // explicit or the scheme's default
    std::string target; // path plus "?query", at least "/"

    bool secure() const { return scheme == "https" || scheme == "wss"; }
    // "host:port" with brackets around an IPv6 host.
    std::string hostPort() const;
    // scheme://host[:port]/path without the query: the form errors and logs
    // show, since a query may carry keys.
    std::string redacted() const;
};

core::Result<Url> parseUrl(std::string_view url);

// A numeric IPv4 or IPv6 address (without brackets): nothing to look up.
bool isIpLiteral(std::string_view host);

// 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(std::string_view host);

// Credentials travel only over https:// and wss://; plain http:// and ws://
// are allowed to loopback hosts only, where the local fakes listen.
core::Result<void> checkCredentialTransport(std::string_view url);

} // namespace net
