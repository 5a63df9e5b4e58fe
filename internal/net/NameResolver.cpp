/*
 * Resolves a host name to its IPv4 and IPv6 addresses with c-ares, on the calling thread and
 * within a context. Each lookup builds its own channel, starts one query and then alternates
 * between poll and c-ares until the query's callback marks the answer done or the context ends.
 * Cancellation and the deadline reach the blocked poll through an eventfd, which sits in the same
 * poll set as the name server sockets. Lookups on one resolver share just its constant options, so
 * they need no lock.
 */
#include "internal/net/NameResolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "internal/core/Format.h"

namespace net {

namespace {

// How often a lookup looks at its context while nothing happens: a cancel
// and the deadline wake it at once; this bounds the delay for a deadline on
// a ManualClock, as in the HTTP client.
constexpr int kLookupPollMs = 100;

// What a cancel or the deadline pokes to end a lookup's wait. Shared with
// the timer, which may fire after the lookup returned.
class LookupWake {
public:
    LookupWake()
        : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~LookupWake()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LookupWake(const LookupWake&) = delete;
    LookupWake& operator=(const LookupWake&) = delete;
    int fd() const { return m_fd; }
    void poke() const
    {
        // An eventfd takes exactly eight bytes. The count stays until it is drained, so a poke
        // that lands between the context check and the poll still ends that poll at once.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_fd, &one, sizeof one);
    }
    void drain() const
    {
        std::uint64_t n = 0;
        [[maybe_unused]] auto r = ::read(m_fd, &n, sizeof n);
    }

private:
    int m_fd;
};

// What the lookup's callback leaves; it lives until the channel is gone,
// whose destruction calls back once more for a lookup still under way.
struct LookupAnswer {
    bool done = false;
    int status = ARES_SUCCESS;
    HostAddresses found;
};

void onLookupAnswer(void* arg, int status, int, ares_addrinfo* result)
{
    auto& answer = *static_cast<LookupAnswer*>(arg);
    // Set on failure too, since it is what ends the lookup's loop; the status tells the two apart.
    answer.done = true;
    answer.status = status;
    if (status == ARES_SUCCESS && result) {
        // Starts at the maximum so that the first usable record sets it. The shortest time to live
        // wins: records of 300 s and 60 s give 60, and a negative one counts as 0, which
        // HttpClient does not keep.
        int ttl = std::numeric_limits<int>::max();
        for (const ares_addrinfo_node* n = result->nodes; n; n = n->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            const void* raw = nullptr;
            if (n->ai_family == AF_INET)
                raw = &reinterpret_cast<const sockaddr_in*>(n->ai_addr)->sin_addr;
            else if (n->ai_family == AF_INET6)
                raw = &reinterpret_cast<const sockaddr_in6*>(n->ai_addr)->sin6_addr;
            if (!raw || !::inet_ntop(n->ai_family, raw, text, sizeof text))
                continue;
            std::string address(text);
            if (std::ranges::find(answer.found.addresses, address) == answer.found.addresses.end())
                answer.found.addresses.push_back(std::move(address));
            ttl = std::min(ttl, std::max(n->ai_ttl, 0));
        }
        // Without a usable address the ttl would still be the starting maximum, so it becomes 0.
        answer.found.ttl = std::chrono::seconds(answer.found.addresses.empty() ? 0 : ttl);
    }
    // The callback owns the result and has copied out what it needs as text.
    if (result)
        ares_freeaddrinfo(result);
}

core::Error lookupFailed(const std::string& why) { return core::Error(core::sprintf("could not resolve host (%s)", why)); }

class AresResolver final : public NameResolver {
public:
    explicit AresResolver(SystemResolverOptions options)
        : m_options(std::move(options))
    {
    }

    core::Result<HostAddresses> lookup(const core::Context& ctx, const std::string& host) override
    {
        if (auto err = ctx.err(); !err.ok())
            return std::unexpected(err);
        auto wake = std::make_shared<LookupWake>();
        if (wake->fd() < 0)
            return core::fail(core::sprintf("resolve %s: eventfd: %s", host, std::strerror(errno)));
        // Declared before the channel, so the channel's end (which calls
        // back for a lookup still under way) finds it alive.
        LookupAnswer answer;
        struct Channel {
            ares_channel c = nullptr;
            ~Channel()
            {
                if (c)
                    ares_destroy(c);
            }
        } channel;
        ares_options opts {};
        if (int rc = ares_init_options(&channel.c, &opts, 0); rc != ARES_SUCCESS) {
            // Keeps the destructor from destroying a channel that was never set up.
            channel.c = nullptr;
            return core::fail(lookupFailed(ares_strerror(rc)));
        }
        if (!m_options.servers.empty()) {
            if (int rc = ares_set_servers_ports_csv(channel.c, m_options.servers.c_str()); rc != ARES_SUCCESS)
                return core::fail(lookupFailed(core::sprintf("name servers %q: %s", m_options.servers, ares_strerror(rc))));
        }
        ares_addrinfo_hints hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // May call back before it returns, for instance for a name in the hosts file; the loop
        // below is then skipped.
        ares_getaddrinfo(channel.c, host.c_str(), nullptr, &hints, &onLookupAnswer, &answer);

        std::stop_callback onCancel(ctx.token(), [wake] { wake->poke(); });
        core::Timer deadline;
        if (auto left = ctx.remaining())
            deadline = ctx.clock().after(*left, [wake] { wake->poke(); });
        while (!answer.done) {
            // Returned unwrapped, because HttpClient tests this error for the deadline to word its
            // timeout message.
            if (auto err = ctx.err(); !err.ok())
                return std::unexpected(err);
            ares_socket_t socks[ARES_GETSOCK_MAXNUM];
            const int bits = ares_getsock(channel.c, socks, ARES_GETSOCK_MAXNUM);
            pollfd fds[ARES_GETSOCK_MAXNUM + 1];
            nfds_t n = 0;
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
                short events = 0;
                if (ARES_GETSOCK_READABLE(bits, i))
                    events |= POLLIN;
                if (ARES_GETSOCK_WRITABLE(bits, i))
                    events |= POLLOUT;
                if (events)
                    fds[n++] = pollfd { socks[i], events, 0 };
            }
            // The wake entry follows the sockets, so this count is also its index: with two
            // sockets it is fds[2].
            const nfds_t sockets = n;
            fds[n++] = pollfd { wake->fd(), POLLIN, 0 };
            timeval most { 0, kLookupPollMs * 1000 }, next {};
            const timeval* wait = ares_timeout(channel.c, &most, &next);
            // Rounded up, so a wait of 1500 µs polls for 2 ms; rounding down would spin with a
            // zero timeout during the last millisecond.
            const int ms = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
            const int ready = ::poll(fds, n, ms);
            if (ready < 0 && errno != EINTR)
                return core::fail(core::sprintf("resolve %s: poll: %s", host, std::strerror(errno)));
            bool any = false;
            for (nfds_t i = 0; i < sockets; ++i) {
                if (!fds[i].revents)
                    continue;
                any = true;
                // An error or hang-up is passed on as both readable and writable, so c-ares meets
                // the failure in its own read or write and can react to it.
                const bool in = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
                const bool out = fds[i].revents & (POLLOUT | POLLERR | POLLHUP);
                ares_process_fd(channel.c, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
            }
            // Timeouts and retries are due when no socket spoke.
            if (!any)
                ares_process_fd(channel.c, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            // Left undrained, the eventfd would make every later poll return at once.
            if (fds[sockets].revents)
                wake->drain();
        }
        deadline.cancel();
        if (answer.status != ARES_SUCCESS)
            return core::fail(lookupFailed(ares_strerror(answer.status)));
        if (answer.found.addresses.empty())
            return core::fail(lookupFailed("no address"));
        return std::move(answer.found);
    }

private:
    const SystemResolverOptions m_options;
};

} // namespace

std::shared_ptr<NameResolver> systemResolver(SystemResolverOptions options)
{
    return std::make_shared<AresResolver>(std::move(options));
}

} // namespace net
