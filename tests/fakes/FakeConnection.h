#pragma once

// Between the fake server's listener (plain POSIX) and its connection code,
// the one Boost.Beast translation unit of the harness.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/fakes/FakeServer.h"

namespace fakes::detail {

class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    // Empty functions when the path has no route of that kind.
    virtual HttpHandler httpRoute(const std::string& path) = 0;
    virtual WsHandler wsRoute(const std::string& path) = 0;
    virtual void record(Received r) = 0;
    // Shuts `fd` down when `timeout` passes before disarm(); disarm returns
    // true when that happened.
    virtual std::uint64_t arm(int fd, std::chrono::milliseconds timeout) = 0;
    virtual bool disarm(std::uint64_t id) = 0;
    // Told after each completed TLS handshake whether it resumed a session.
    virtual void handshaken(bool resumed) = 0;
};

// The server's TLS configuration, made once and shared by its connections as
// a real service's is: the certificate parsed once, and one session cache and
// ticket key, so a client's later connection can resume its session. Null
// when the certificate does not load (the reason on stderr).
struct ServerTls;
std::shared_ptr<ServerTls> makeServerTls(bool tls, const TestCertificate& certificate);

// Serves one accepted connection until it ends; takes ownership of `fd`.
void serveConnection(int fd, ServerTls& tls, ConnectionHost& host);

} // namespace fakes::detail
