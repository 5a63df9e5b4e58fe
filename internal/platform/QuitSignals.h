#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include "internal/core/Result.h"
#include "internal/core/Task.h"

// SIGTERM, SIGINT and SIGHUP (a logout of the desktop, `kill`, Ctrl+C, a
// terminal closed) as requests to quit the program its own way. The signal
// handler only writes the signal's number to a pipe (nothing else is safe
// there); a thread of its own reads it and hands the request on. A second
// signal, while the first one's quit runs, ends the process at once with
// the signal's own default action.
namespace platform {

class QuitSignals {
public:
    // Catches the three signals from now on (their default actions come
    // back at the object's end). One per process: the handler is the
    // process's, and a second one is refused. Start it before the threads
    // that could take a signal meanwhile have work to lose.
    static core::Result<std::unique_ptr<QuitSignals>> install();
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
    QuitSignals(int readEnd, int writeEnd);
    void watch();

    int m_readEnd;
    int m_writeEnd;
    std::mutex m_mu;
    std::function<void()> m_quit;
    bool m_requested = false;
    bool m_told = false;
    core::Task m_watcher;
};

} // namespace platform
