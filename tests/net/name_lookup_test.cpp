// A name server that never answers holds neither a stop nor a cancel: the
// system resolver, the HTTP client and the WebSocket client, each asking a
// local UDP "name server" that takes every query and answers none, end at
// the cancel (or the context's deadline on the manual clock) with their
// context's error, and the client goes away at once afterwards. Each case
// waits for the query to arrive before it stops the caller, so what ended
// the call can only be the stop; the waits are hang guards.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "internal/core/Format.h"
#include "internal/net/HttpClient.h"
#include "internal/net/NameResolver.h"
#include "internal/net/WebSocketClient.h"
#include "tests/fakes/FakeServer.h"

using namespace std::chrono_literals;

namespace {

// A UDP socket on loopback that takes queries and never answers.
class SilentNameServer {
public:
    SilentNameServer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~SilentNameServer() { ::close(m_fd); }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    std::string address() const { return core::sprintf("127.0.0.1:%d", m_port); }
    // Drops the queries taken so far (a lookup asks for IPv4 and IPv6
    // addresses at once).
    void forget()
    {
        char buf[512];
        while (::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
    // Whether a query came within the hang guard; it is taken off the socket.
    bool queried()
    {
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, 60'000) != 1)
            return false;
        char buf[512];
        return ::recv(m_fd, buf, sizeof buf, 0) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A resolver that answers every name with one address, counting the
// lookups.
class CountingResolver final : public net::NameResolver {
public:
    CountingResolver(std::string address, core::Duration ttl)
        : m_address(std::move(address))
        , m_ttl(ttl)
    {
    }
    core::Result<net::HostAddresses> lookup(const core::Context&, const std::string&) override
    {
        ++lookups;
        return net::HostAddresses { { m_address }, m_ttl };
    }
    std::atomic<int> lookups { 0 };

private:
    std::string m_address;
    core::Duration m_ttl;
};

constexpr const char* kSilentName = "never.answers.test";

// Runs `call` on a thread of its own and stops it with `stop` once the
// name server took its query; the call's result.
template<class Call>
auto stoppedDuringLookup(SilentNameServer& ns, Call call, const std::function<void()>& stop) -> decltype(call())
{
    ns.forget();
    auto running = std::async(std::launch::async, call);
    EXPECT_TRUE(ns.queried()) << "no query reached the name server";
    stop();
    if (running.wait_for(60s) != std::future_status::ready)
        ADD_FAILURE() << "the call went on after its stop";
    return running.get();
}

} // namespace

TEST(NameLookup, TheSystemResolverEndsAtACancelOrADeadlineAndFindsTheHostsFile)
{
    SilentNameServer ns;
    auto resolver = net::systemResolver({ .servers = ns.address() });

    auto cancellable = core::Context::background().withCancel();
    auto got = stoppedDuringLookup(ns, [&] { return resolver->lookup(cancellable, kSilentName); },
        [&] { cancellable.cancel(); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrCanceled)) << got.error().message();

    core::ManualClock clock;
    auto bounded = core::Context::background(clock).withTimeout(5s);
    got = stoppedDuringLookup(ns, [&] { return resolver->lookup(bounded, kSilentName); }, [&] { clock.advance(5s); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrDeadlineExceeded)) << got.error().message();

    // The hosts file answers without a name server.
    auto local = resolver->lookup(core::Context::background(), "localhost");
    ASSERT_TRUE(local) << local.error().message();
    EXPECT_NE(std::ranges::find(local->addresses, "127.0.0.1"), local->addresses.end());
}

TEST(NameLookup, AnHttpRequestEndsAtItsCancelWhileTheNameIsLookedUp)
{
    SilentNameServer ns;
    auto client = std::make_unique<net::HttpClient>(
        net::HttpClientOptions { .resolver = net::systemResolver({ .servers = ns.address() }) });
    net::Request req;
    req.url = core::sprintf("https://%s/v1/login", kSilentName);
    req.method = "POST";
    req.body = "{}";

    auto cancellable = core::Context::background().withCancel();
    auto got = stoppedDuringLookup(ns, [&] { return client->send(cancellable, req); }, [&] { cancellable.cancel(); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrCanceled)) << got.error().message();
    EXPECT_TRUE(net::requestNeverSent(got.error()));

    core::ManualClock clock;
    auto bounded = core::Context::background(clock).withTimeout(5s);
    got = stoppedDuringLookup(ns, [&] { return client->send(bounded, req); }, [&] { clock.advance(5s); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrDeadlineExceeded)) << got.error().message();

    // Nothing of the lookups is left for the client's end to wait for.
    client.reset();
}

TEST(NameLookup, AWebSocketConnectEndsAtItsCancelWhileTheNameIsLookedUp)
{
    SilentNameServer ns;
    net::WsConnectOptions o;
    o.url = core::sprintf("wss://%s/api-ws/v1/inference", kSilentName);
    o.resolver = net::systemResolver({ .servers = ns.address() });

    auto cancellable = core::Context::background().withCancel();
    auto got = stoppedDuringLookup(ns, [&] { return net::WebSocketClient::connect(cancellable, o); },
        [&] { cancellable.cancel(); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrCanceled)) << got.error().message();

    // The handshake's bound covers the lookup.
    core::ManualClock clock;
    o.handshakeTimeout = 15s;
    got = stoppedDuringLookup(ns, [&] { return net::WebSocketClient::connect(core::Context::background(clock), o); },
        [&] { clock.advance(15s); });
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find("handshake timeout"), std::string::npos) << got.error().message();
}

// The HTTP client connects where its resolver says, and asks it again only
// once the answer's time to live has passed on the context's clock.
TEST(NameLookup, TheHttpClientConnectsWhereTheResolverSaysAndKeepsTheAnswerForItsTimeToLive)
{
    fakes::FakeServer server(fakes::ServerOptions { .tls = false });
    server.route("/", [](const fakes::HttpRequest& r, fakes::HttpReply& reply) { reply.respond(200, r.header("Host")); });
    auto resolver = std::make_shared<CountingResolver>("127.0.0.1", 30s);
    net::HttpClient client(net::HttpClientOptions { .resolver = resolver });
    core::ManualClock clock;
    auto ctx = core::Context::background(clock);
    net::Request req;
    req.url = core::sprintf("http://service.example.test:%d/", server.port());

    auto first = client.send(ctx, req);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->body, core::sprintf("service.example.test:%d", server.port())) << "the request names its host";
    auto second = client.send(ctx, req);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(resolver->lookups.load(), 1);
    clock.advance(30s);
    auto third = client.send(ctx, req);
    ASSERT_TRUE(third) << third.error().message();
    EXPECT_EQ(resolver->lookups.load(), 2);
    // An address needs no lookup.
    req.url = server.url("/");
    ASSERT_TRUE(client.send(ctx, req));
    EXPECT_EQ(resolver->lookups.load(), 2);
}
