#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <csignal>

#include <optional>
#include <stop_token>

#include "internal/core/QuitDeadline.h"
#include "internal/core/Result.h"
#include "internal/core/Task.h"

// SIGTERM, SIGINT and SIGHUP (a logout of the desktop, `kill`, Ctrl+C, a
// terminal closed) as requests to quit the program its own way. The signal
// handler only writes the signal's number to a pipe (nothing else is safe
// there); a thread of its own reads it, arms the quit's deadline at once
// (also while the program still starts and nobody listens for the quit yet)
// and hands the request on to whoever listens.
//
// As other programs do: a signal that was ignored when the program started
// (`nohup prog &`) stays ignored, and the end puts back what each signal did
// before (unless a signal asked for the quit). A caught signal is unblocked
// on the installing thread, so a start with them blocked (a launcher's
// mask) still hears them. Further signals while the quit runs are part of it
// (a logout sends SIGHUP and SIGTERM together): they cut nothing short. Once
// the deadline has passed (its end has not ended the process yet), any
// signal after the first since install() ends the process at once by the
// signal's own default action.
namespace platform {

class QuitSignals {
public:
    // Keeps a quit signal from now on for the watcher install() makes: for
    // the first moments of a process, before anything else of it runs (the
    // executable's pre-init array), while its libraries start; a caught one
    // is unblocked. What each signal did before this call is what install()
    // finds there. Nothing here but sigaction and the signal mask: safe
    // before any initialiser.
    static void catchEarly();
    // Catches the three signals from now on, but those ignored now, and
    // unblocks them on the calling thread (the main thread, before the
    // threads that inherit its mask). One per process: the handler is the
    // process's, and a second one is refused. Start it before the threads
    // that could take a signal meanwhile have work to lose. The first signal
    // arms `deadline`.
    static core::Result<std::unique_ptr<QuitSignals>> install(std::shared_ptr<core::QuitDeadline> deadline);
    // Puts back what the signals did before, unless one of them asked for
    // the quit: the process then keeps catching them until it ends. The
    // pipe the handler writes to stays open for the process's life: a
    // handler running on another thread meanwhile still writes into it.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // `quit` runs on the watching thread when the first signal comes, or at
    // once (on the caller's thread) when it came before; it must only post
    // the quit to where it runs. Empty: nobody to tell, a signal is kept for
    // the next one set. A call that clears it returns once a running call
    // has ended.
    void onQuit(std::function<void()> quit);

private:
    QuitSignals(std::shared_ptr<core::QuitDeadline> deadline, int readEnd);
    void watch();
    // Tells the quit (m_mu held).
    void tellLocked();

    const std::shared_ptr<core::QuitDeadline> m_deadline;
    const int m_readEnd;
    // What each of the three signals did before; whether it is caught.
    struct sigaction m_previous[3] {};
    bool m_caught[3] {};
    std::mutex m_mu;
    std::function<void()> m_quit;
    bool m_requested = false;
    bool m_told = false;
    // Lets a further signal end the process once the deadline passed.
    std::optional<std::stop_callback<std::function<void()>>> m_passed;
    core::Task m_watcher;
};

} // namespace platform
