#pragma once

// Between the fake server's listener (plain POSIX) and its connection code,
// the one Boost.Beast translation unit of the harness.

#include <chrono>
#include <cstdint>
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
};

// Serves one accepted connection until it ends; takes ownership of `fd`.
void serveConnection(int fd, bool tls, const TestCertificate& certificate, ConnectionHost& host);

} // namespace fakes::detail
