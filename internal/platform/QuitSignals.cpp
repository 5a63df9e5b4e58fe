#include "internal/platform/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

// The handler has no data of its own: the pipe's end and the count are the
// process's, as the handler is. -1: no watcher installed.
std::atomic<int> writeEndForHandler { -1 };
std::atomic<int> signalsSeen { 0 };

void onSignal(int sig)
{
    const int savedErrno = errno;
    if (signalsSeen.fetch_add(1) >= 1) {
        // The second one: the quit under way is given up, and the signal
        // ends the process its default way once this handler returns.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);
    } else if (const int fd = writeEndForHandler.load(); fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        // A full pipe cannot be: one byte is ever written here.
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

core::Result<std::unique_ptr<QuitSignals>> QuitSignals::install()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return core::fail(std::string("quit signals: pipe: ") + std::strerror(errno));
    int expected = -1;
    if (!writeEndForHandler.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return core::fail("quit signals: already watched");
    }
    signalsSeen.store(0);
    std::unique_ptr<QuitSignals> q(new QuitSignals(fds[0], fds[1]));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A read or wait the signal cuts short goes on.
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    return q;
}

QuitSignals::QuitSignals(int readEnd, int writeEnd)
    : m_readEnd(readEnd)
    , m_writeEnd(writeEnd)
{
    m_watcher = core::goNamed("quit_signal_watch", [this] { watch(); });
}

QuitSignals::~QuitSignals()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &dfl, nullptr);
    writeEndForHandler.store(-1);
    // Closing the write end ends the watcher's read.
    ::close(m_writeEnd);
    m_watcher.join();
    ::close(m_readEnd);
}

void QuitSignals::onQuit(std::function<void()> quit)
{
    std::lock_guard lk(m_mu);
    m_quit = std::move(quit);
    if (m_quit && m_requested && !m_told) {
        m_told = true;
        m_quit();
    }
}

void QuitSignals::watch()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(m_readEnd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::lock_guard lk(m_mu);
        m_requested = true;
        if (m_quit && !m_told) {
            m_told = true;
            m_quit();
        }
    }
}

} // namespace platform
