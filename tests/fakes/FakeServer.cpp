/*
 * Runs a loopback server for tests: one thread accepts, and each connection is served on a thread
 * of its own by the connection code, which calls back for routes, logging and timeouts. Requests
 * land in a shared log that tests can copy or wait on. A watchdog thread bounds blocking reads by
 * shutting sockets down. Stopping and refusing use the same means: shut the sockets down to wake
 * their threads, and join a thread before releasing what it uses.
 */
#include "tests/fakes/FakeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "internal/core/Format.h"
#include "tests/fakes/FakeConnection.h"

namespace fakes {

// A missing header and one with an empty value look the same to the caller.
std::string HttpRequest::header(std::string_view name) const
{
    const std::string* v = net::findHeader(headers, name);
    return v ? *v : std::string();
}

std::string Received::header(std::string_view name) const
{
    const std::string* v = net::findHeader(headers, name);
    return v ? *v : std::string();
}

namespace {

// Shuts sockets down when a scripted wait runs out, so that a blocked
// synchronous read returns.
class Watchdog {
public:
    Watchdog()
        : m_thread([this](std::stop_token st) { loop(st); })
    {
    }
    ~Watchdog()
    {
        m_thread.request_stop();
        m_cv.notify_all();
    }

    // Wakes the loop so it works out its sleep again: if it is sleeping towards a deadline 60
    // seconds away and a 5-second one is added, it must get up earlier. Ids start at 1 and aren't
    // reused.
    std::uint64_t arm(int fd, std::chrono::milliseconds timeout)
    {
        std::lock_guard lock(m_mu);
        std::uint64_t id = ++m_next;
        m_entries[id] = { fd, std::chrono::steady_clock::now() + timeout, false };
        m_cv.notify_all();
        return id;
    }

    // Takes the same lock as the loop, so once it returns the watchdog can't touch the descriptor
    // any more and the caller may close it. An unknown id counts as not fired.
    bool disarm(std::uint64_t id)
    {
        std::lock_guard lock(m_mu);
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            return false;
        bool fired = it->second.fired;
        m_entries.erase(it);
        return fired;
    }

private:
    struct Entry {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        bool fired;
    };

    void loop(std::stop_token st)
    {
        std::unique_lock lock(m_mu);
        while (!st.stop_requested()) {
            auto next = std::chrono::steady_clock::time_point::max();
            auto now = std::chrono::steady_clock::now();
            for (auto& [id, e] : m_entries) {
                // A fired entry stays in the map until disarm() collects the result, but its
                // socket is shut down just once.
                if (e.fired)
                    continue;
                if (e.deadline <= now) {
                    e.fired = true;
                    // The entry is still armed, so the connection has not closed fd.
                    ::shutdown(e.fd, SHUT_RDWR);
                } else {
                    next = std::min(next, e.deadline);
                }
            }
            // Nothing is pending, so it sleeps until arm() or the destructor notifies.
            if (next == std::chrono::steady_clock::time_point::max())
                m_cv.wait(lock);
            else
                m_cv.wait_until(lock, next);
        }
    }

    std::mutex m_mu;
    std::condition_variable m_cv;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_next = 0;
    // Declared last: the thread starts in the constructor and uses the members above, which must
    // exist before it and outlive it. As a jthread it is joined first on destruction.
    std::jthread m_thread;
};

} // namespace

// The server's state, shared by the test's threads, the accept thread and the connection threads.
// `mu` covers routes and log, `connMu` the connections, `listenMu` the listener; setRefusing()
// takes connMu while holding listenMu, so the opposite order could deadlock.
struct FakeServer::Impl final : detail::ConnectionHost {
    ServerOptions options;
    // Points at the caller's certificate or the shared test one without copying it, so a caller's
    // certificate must outlive the server.
    const TestCertificate* certificate = nullptr;
    int listenFd = -1;
    std::atomic<int> port { 0 };
    std::thread acceptThread;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    std::atomic<int> handshakes { 0 };
    std::atomic<int> resumed { 0 };
    // Null when the certificate didn't load; connections are then counted and closed at once.
    std::shared_ptr<detail::ServerTls> tls;
    Watchdog watchdog;

    mutable std::mutex mu;
    mutable std::condition_variable changed;
    std::map<std::string, HttpHandler> httpRoutes;
    std::map<std::string, WsHandler> wsRoutes;
    HttpHandler fallbackRoute;
    std::vector<Received> log;

    struct Connection {
        int fd; // the server's own descriptor; the connection serves a dup
        std::thread thread;
    };
    std::mutex connMu;
    // A list, because each thread keeps a pointer to its element, and adding further elements must
    // not move it. Finished connections stay until the server goes away.
    std::list<Connection> connections;

    HttpHandler httpRoute(const std::string& path) override
    {
        std::lock_guard lock(mu);
        auto it = httpRoutes.find(path);
        // Returns a copy, so the handler runs without the lock and may itself add routes or read
        // the log.
        return it == httpRoutes.end() ? fallbackRoute : it->second;
    }
    WsHandler wsRoute(const std::string& path) override
    {
        std::lock_guard lock(mu);
        auto it = wsRoutes.find(path);
        return it == wsRoutes.end() ? WsHandler() : it->second;
    }
    void record(Received r) override
    {
        std::lock_guard lock(mu);
        log.push_back(std::move(r));
        changed.notify_all();
    }
    std::uint64_t arm(int fd, std::chrono::milliseconds timeout) override { return watchdog.arm(fd, timeout); }
    bool disarm(std::uint64_t id) override { return watchdog.disarm(id); }
    void handshaken(bool wasResumed) override
    {
        ++handshakes;
        if (wasResumed)
            ++resumed;
    }

    std::mutex listenMu; // guards refusing, listenFd and acceptThread against setRefusing
    bool refusing = false;

    // Port 0 lets the system pick a free port, which getsockname() then reads back. A given port
    // is used to come back at the same address after refusing. Failure aborts the process, since
    // no test could go on without its server.
    void listenOn(int wantPort)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Without it, binding the old port again could fail while earlier connections linger in
        // TIME_WAIT.
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(wantPort));
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::fprintf(stderr, "fake server: cannot listen on 127.0.0.1:%d: %s\n", wantPort, std::strerror(errno));
            std::abort();
        }
        listenFd = fd;
        port = ntohs(addr.sin_port);
        acceptThread = std::thread([this, fd] { acceptLoop(fd); });
    }

    // The order matters: shutdown wakes the blocked accept, join waits for the loop to leave, and
    // only then is the descriptor closed. Closing it earlier could let its number be reused while
    // the loop still calls accept on it.
    void closeListener()
    {
        if (listenFd >= 0)
            ::shutdown(listenFd, SHUT_RDWR);
        if (acceptThread.joinable())
            acceptThread.join();
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
    }

    // Refusing closes the listener, so new clients get a connection error, and cuts the
    // connections already open. Turning it off listens on the same port again, so URLs handed out
    // before remain valid. Repeating the current setting, or calling it after stop(), does
    // nothing.
    void setRefusing(bool on)
    {
        std::lock_guard lock(listenMu);
        if (stopping || on == refusing)
            return;
        refusing = on;
        if (!on) {
            listenOn(port.load());
            return;
        }
        closeListener();
        std::lock_guard c(connMu);
        for (auto& conn : connections) {
            if (conn.fd >= 0)
                ::shutdown(conn.fd, SHUT_RDWR);
        }
    }

    void acceptLoop(int listener)
    {
        while (!stopping) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // These concern a single attempt: a signal, or a client that left before it was
                // accepted. Other errors, including the one caused by the listener's shutdown, end
                // the loop.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break;
            }
            if (stopping) {
                ::close(fd);
                break;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++accepted;
            if (!tls) {
                ::close(fd);
                continue;
            }
            // The connection code owns and closes its duplicate whenever it likes, while `fd`
            // stays valid for stop() and setRefusing(). Both refer to one socket, so a shutdown
            // through either reaches the other.
            int served = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            // Held until the thread is stored: stop() can't see a half-made entry, and a
            // connection that ends at once waits here before touching it.
            std::lock_guard lock(connMu);
            auto& c = connections.emplace_back(Connection { fd, {} });
            c.thread = std::thread([this, served, conn = &c] {
                detail::serveConnection(served, *tls, *this);
                std::lock_guard lock(connMu);
                ::close(conn->fd);
                // Marks the descriptor as gone; its number may soon belong to something else,
                // which a later shutdown would hit.
                conn->fd = -1;
            });
        }
    }

    // Ends the listener first, so the list of connections can't grow any more, then wakes and
    // joins each connection. Just the first call does the work; a later one, such as the
    // destructor's after an explicit stop, returns at once.
    void stop()
    {
        {
            std::lock_guard lock(listenMu);
            if (stopping.exchange(true))
                return;
            closeListener();
        }
        std::list<Connection> all;
        {
            std::lock_guard lock(connMu);
            for (auto& c : connections) {
                if (c.fd >= 0)
                    ::shutdown(c.fd, SHUT_RDWR);
            }
        }
        // Threads take connMu on their way out, so join without holding it.
        for (auto& c : connections) {
            if (c.thread.joinable())
                c.thread.join();
        }
    }
};

FakeServer::FakeServer(ServerOptions options)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->options = options;
    m_impl->certificate = options.certificate ? options.certificate : &testCertificate();
    m_impl->tls = detail::makeServerTls(options.tls, *m_impl->certificate);
    std::lock_guard lock(m_impl->listenMu);
    m_impl->listenOn(0);
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::stop() { m_impl->stop(); }

void FakeServer::setRefusing(bool refusing) { m_impl->setRefusing(refusing); }

void FakeServer::fallback(HttpHandler handler)
{
    std::lock_guard lock(m_impl->mu);
    m_impl->fallbackRoute = std::move(handler);
}

int FakeServer::port() const { return m_impl->port; }

std::string FakeServer::url(std::string_view path) const
{
    return core::sprintf("%s://127.0.0.1:%d%s", m_impl->options.tls ? "https" : "http", m_impl->port.load(), std::string(path));
}

std::string FakeServer::wsUrl(std::string_view path) const
{
    return core::sprintf("%s://127.0.0.1:%d%s", m_impl->options.tls ? "wss" : "ws", m_impl->port.load(), std::string(path));
}

const std::string& FakeServer::caPem() const { return m_impl->certificate->certPem; }

// Replaces an earlier handler for the same path. Routes can change while the server runs and apply
// from the next lookup.
void FakeServer::route(std::string path, HttpHandler handler)
{
    std::lock_guard lock(m_impl->mu);
    m_impl->httpRoutes[std::move(path)] = std::move(handler);
}

void FakeServer::websocket(std::string path, WsHandler handler)
{
    std::lock_guard lock(m_impl->mu);
    m_impl->wsRoutes[std::move(path)] = std::move(handler);
}

std::vector<Received> FakeServer::received() const
{
    std::lock_guard lock(m_impl->mu);
    return m_impl->log;
}

// `pred` runs with `mu` held, on the log as it stands and again after each wake-up, so entries
// recorded before the call count too. It must not call received() or add routes, which would lock
// `mu` again. On timeout the result is its last verdict.
bool FakeServer::waitFor(const std::function<bool(const std::vector<Received>&)>& pred, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mu);
    return m_impl->changed.wait_for(lock, timeout, [&] { return pred(m_impl->log); });
}

int FakeServer::connections() const { return m_impl->accepted; }

int FakeServer::tlsHandshakes() const { return m_impl->handshakes; }

int FakeServer::resumedHandshakes() const { return m_impl->resumed; }

} // namespace fakes
