#include "internal/platform/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };
// Ends the watcher: no signal has the number 0.
constexpr unsigned char kStopWatching = 0;

// The handler has no data of its own: the pipe's write end, the count and
// whether the deadline passed are the process's, as the handler is. The pipe is made by the
// first watcher and kept for the process's life, so a handler that runs
// while a watcher ends never writes into a closed (or reused) descriptor.
std::atomic<int> handlerWriteEnd { -1 };
std::atomic<int> signalsSeen { 0 };
std::atomic<bool> quitPastBound { false };
std::atomic<bool> watched { false };

// catchEarly's: whether it ran, what each signal did before it, and the
// first signal it kept. Written before any thread exists.
bool caughtEarly = false;
struct sigaction beforeEarly[std::size(kSignals)] {};
std::atomic<int> earlySignal { 0 };

bool ignored(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }

// The three signals' names, as the deadline's fault gives its source.
const char* quitSignalName(int sig)
{
    switch (sig) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "signal";
}

// A caught signal blocked on this thread (a launcher's mask, inherited)
// would never reach the handler: unblocked here, and in every thread this
// one starts from now on.
void unblockQuitSignal(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void onEarlySignal(int sig)
{
    int none = 0;
    earlySignal.compare_exchange_strong(none, sig);
}

void onSignal(int sig)
{
    const int savedErrno = errno;
    if (signalsSeen.fetch_add(1) >= 1 && quitPastBound.load()) {
        // The quit ran past its bound: this signal ends the process its
        // default way once this handler returns.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);
    } else if (const int fd = handlerWriteEnd.load(); fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        // Never blocks: a full pipe already holds a request to quit.
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// The read end of the process's pipe, made on first use (the write end is
// the handler's). Main thread, while no handler is installed.
core::Result<int> processPipe()
{
    static int readEnd = -1;
    if (readEnd >= 0)
        return readEnd;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return core::fail(std::string("quit signals: pipe: ") + std::strerror(errno));
    readEnd = fds[0];
    handlerWriteEnd.store(fds[1]);
    return readEnd;
}

} // namespace

void QuitSignals::catchEarly()
{
    if (caughtEarly)
        return;
    caughtEarly = true;
    struct sigaction action {};
    action.sa_handler = onEarlySignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &beforeEarly[i]);
        if (ignored(beforeEarly[i]))
            continue;
        ::sigaction(kSignals[i], &action, nullptr);
        unblockQuitSignal(kSignals[i]);
    }
}

core::Result<std::unique_ptr<QuitSignals>> QuitSignals::install(std::shared_ptr<core::QuitDeadline> deadline)
{
    if (!deadline)
        return core::fail("quit signals: no deadline");
    bool expected = false;
    if (!watched.compare_exchange_strong(expected, true))
        return core::fail("quit signals: already watched");
    auto readEnd = processPipe();
    if (!readEnd) {
        watched.store(false);
        return std::unexpected(readEnd.error());
    }
    // What a signal wrote as an earlier watcher ended is not this one's.
    unsigned char stale[64];
    while (::read(*readEnd, stale, sizeof stale) > 0) {
    }
    signalsSeen.store(0);
    quitPastBound.store(false);
    std::unique_ptr<QuitSignals> q(new QuitSignals(std::move(deadline), *readEnd));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time, so the count decides in the signals' order.
    for (int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    // A read or wait the signal cuts short goes on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // What was there before the early catch, when it ran: its handler is
        // only a stand-in for this one.
        if (caughtEarly)
            q->m_previous[i] = beforeEarly[i];
        else
            ::sigaction(kSignals[i], nullptr, &q->m_previous[i]);
        // Ignored by whoever started the program (nohup): left so.
        if (ignored(q->m_previous[i]))
            continue;
        ::sigaction(kSignals[i], &action, nullptr);
        unblockQuitSignal(kSignals[i]);
        q->m_caught[i] = true;
    }
    // The early catch is handed over: a signal it kept is this watcher's
    // first, and a later watcher finds the signals as they are then.
    caughtEarly = false;
    if (const int sig = earlySignal.exchange(0); sig != 0)
        onSignal(sig);
    return q;
}

QuitSignals::QuitSignals(std::shared_ptr<core::QuitDeadline> deadline, int readEnd)
    : m_deadline(std::move(deadline))
    , m_readEnd(readEnd)
{
    // The deadline's context is cancelled as it passes, before anything it
    // then does that could hang: a further signal ends the process from here.
    m_passed.emplace(m_deadline->context().token(), std::function<void()>([] { quitPastBound.store(true); }));
    m_watcher = core::goNamed("quit_signal_watch", [this] { watch(); });
}

QuitSignals::~QuitSignals()
{
    // A process ending for a signal keeps catching them to its last moment:
    // the rest of a logout's signals are that same end, never a kill as the
    // libraries wind down after main.
    bool ending = false;
    {
        std::lock_guard lk(m_mu);
        ending = m_requested;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (m_caught[i] && !ending)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    // The watcher ends at this byte; the pipe stays open (see above).
    const unsigned char stop = kStopWatching;
    (void)!::write(handlerWriteEnd.load(), &stop, 1);
    m_watcher.join();
    m_passed.reset();
    watched.store(false);
}

void QuitSignals::onQuit(std::function<void()> quit)
{
    std::lock_guard lk(m_mu);
    m_quit = std::move(quit);
    if (m_quit && m_requested && !m_told)
        tellLocked();
}

void QuitSignals::tellLocked()
{
    m_told = true;
    m_quit();
}

void QuitSignals::watch()
{
    for (;;) {
        pollfd p { m_readEnd, POLLIN, 0 };
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        unsigned char byte = 0;
        const ssize_t n = ::read(m_readEnd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 || byte == kStopWatching)
            return;
        // Armed at once, whoever listens: a start that hangs before anyone
        // does still ends within the deadline.
        m_deadline->arm(quitSignalName(byte));
        std::lock_guard lk(m_mu);
        m_requested = true;
        if (m_quit && !m_told)
            tellLocked();
    }
}

} // namespace platform
