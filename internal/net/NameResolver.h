#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/Result.h"

// Host names to addresses, for the HTTP and WebSocket clients: a lookup that
// a stop always reaches. The system's resolver call (getaddrinfo) cannot be
// interrupted: a name server that never answers holds it, and whatever
// waits for it (a quit, a cancelled request, the join of a thread that made
// it), for as long as the name server's timeouts allow. So the clients ask
// a NameResolver first and hand what it found to the transport, which then
// connects without a lookup of its own.
namespace net {

struct HostAddresses {
    // Numeric addresses ("192.0.2.1", "2001:db8::1"), in the order to try.
    std::vector<std::string> addresses;
    // How long the answer may be kept (the shortest of its records).
    core::Duration ttl {};
};

class NameResolver {
public:
    virtual ~NameResolver() = default;
    // The addresses of the host name `host` (never an address literal).
    // Returns once `ctx` is cancelled or its deadline passes, with an error
    // that is ErrCanceled or ErrDeadlineExceeded, whatever the name servers
    // do; nothing of the lookup is left running then. A name that has no
    // address fails with a text that holds "could not resolve host".
    // Threads: any, several lookups at once.
    virtual core::Result<HostAddresses> lookup(const core::Context& ctx, const std::string& host) = 0;
};

struct SystemResolverOptions {
    // Name servers to ask instead of those of /etc/resolv.conf, as
    // "host:port,host:port" (tests point this at a local server).
    std::string servers;
};

// The system's configuration (/etc/hosts, /etc/resolv.conf and the order
// nsswitch.conf gives them), asked through c-ares on the calling thread: no
// thread of its own, and a lookup that ends early leaves nothing behind.
std::shared_ptr<NameResolver> systemResolver(SystemResolverOptions options = {});

} // namespace net
