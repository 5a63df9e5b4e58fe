#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Error.h"

namespace net {

// Header fields in the order they were given or received. Names compare
// case-insensitively (see findHeader).
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first field named `name` (any case), or nullptr.
const std::string* findHeader(const Headers& headers, std::string_view name);

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;

    // The whole exchange in real time, 0 for no limit. The context's deadline
    // and cancellation apply as well, whichever ends first.
    core::Duration timeout {};
    // Connecting (TCP and TLS), 0 for curl's default of 300 s.
    core::Duration connectTimeout {};
    // The longest silence between two arrivals of body bytes, measured on the
    // context's clock; 0 for none. Ends the transfer with ErrIdleTimeout.
    core::Duration idleTimeout {};

    // Most body bytes taken from a 2xx answer (in total when streaming).
    std::size_t maxBodyBytes = 8u << 20;
    // Past maxBodyBytes: false fails with ErrBodyTooLarge; true keeps the
    // first maxBodyBytes, stops reading and sets Response::truncated.
    bool truncateBody = false;

    // false opens a fresh connection and closes it afterwards (latency probes).
    bool reuseConnection = true;
    // Use the proxy named by the usual environment variables. Loopback hosts
    // never go through a proxy.
    bool proxyFromEnvironment = false;
    // Redirects are followed (up to 10, http and https only); curl drops an
    // Authorization header when the host, port or scheme changes.
    bool followRedirects = true;
    // A redirect may lead to https only, never down to plain http (what an
    // update fetches is checked against digests that came over TLS).
    bool httpsRedirectsOnly = false;
    // The request carries a credential (key, token, signature secret): it is
    // refused unless checkCredentialTransport accepts the URL.
    bool credentials = false;
};

struct Response {
    int status = 0;
    // "404 Not Found" (the reason is empty when the server sent none).
    std::string statusLine;
    Headers headers;
    // The body, or for a streamed 2xx answer nothing (it went to the callback).
    std::string body;
    bool truncated = false;
    // From the start of the exchange to the first byte of the answer.
    core::Duration timeToHeaders {};

    bool ok() const { return status >= 200 && status < 300; }
    std::string header(std::string_view name) const;
};

// Detail carried by statusError().
struct HttpStatus {
    int status = 0;
    std::string statusLine;
    std::string body;
};

// "<prefix> status=NNN: <body, or the status line when the body is blank>",
// with an HttpStatus detail. The body part is cut to 2048 bytes.
core::Error statusError(std::string_view prefix, const Response& response);

// Transport errors a caller may need to tell apart; their texts contain the
// words callers classify on.
inline const core::Error ErrIdleTimeout { "stream idle timeout" };
inline const core::Error ErrBodyTooLarge { "response body too large" };
inline const core::Error ErrLineTooLong { "response line too long" };

// Detail of a failure that came before any byte of the request was written:
// the URL or the credential check refused it, or resolving the name,
// connecting or the TLS handshake failed (timed out or cancelled included).
// The server cannot have seen such a request, so it may go elsewhere.
struct RequestNotSent {};

// Whether `err` (or an error it wraps) carries RequestNotSent.
bool requestNeverSent(const core::Error& err);

} // namespace net
