#include "internal/billing/Transport.h"

#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"

namespace billing {

namespace {
const core::Error ErrRefusedLocally { "billing: request refused before sending" };
}

core::Result<net::Response> send(net::HttpClient& http, const core::Context& ctx, const net::Request& request)
{
    if (request.credentials) {
        if (auto ok = net::checkCredentialTransport(request.url); !ok)
            return core::fail(core::Error(ok.error().message(), ErrRefusedLocally));
    }
    return http.send(ctx, request);
}

bool requestNeverSent(const core::Error& err)
{
    if (err.is(ErrRefusedLocally))
        return true;
    // FIXME: until the transport marks its own errors, only failures that
    // happen while connecting are certain not to have sent anything.
    const std::string& m = err.message();
    return m.find("connection refused") != std::string::npos || m.find("could not resolve host") != std::string::npos
        || m.find("tls handshake failed") != std::string::npos || m.find("certificate verify failed") != std::string::npos;
}

} // namespace billing
