#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <pulse/pulseaudio.h>

#include "internal/core/Result.h"

// Private to the PulseAudio backend: one threaded main loop and one context,
// shared by every stream the backend opens. A stream keeps the connection
// alive, so a backend can go away while a stream still ends.
namespace platform::pulse {

// Holds the main-loop lock for its scope. The lock is recursive.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* m)
        : m_loop(m)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    static constexpr std::chrono::milliseconds kTimeout { 5000 };

    Connection();
    ~Connection();

    pa_threaded_mainloop* loop() const { return m_loop; }
    // The context, connected (re-connected after the server went away).
    // Call with the main-loop lock held. One connect runs at a time: a
    // caller that comes while another connects waits for that attempt and
    // takes its outcome, so a context is never dropped while a caller
    // waits on it.
    core::Result<pa_context*> context();

    // Waits with the lock held until done() holds, the context fails, or
    // `timeout` passes. False on time-out or context failure. The context
    // waited on is held for the wait, whatever a reconnect does meanwhile.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout);
    // Runs an operation to its end (with the lock held). Consumes the reference.
    bool waitOperation(pa_operation* op, std::chrono::milliseconds timeout = kTimeout);
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }
    // Ends every wait at once, as failed, and fails every later context();
    // for good. Takes the lock itself.
    void close();

    // "pa_xxx failed: <reason>" with the context's last error, or, when the
    // last wait ran out of time, one that is ErrAudioTimeout.
    core::Error error(std::string_view op) const;

private:
    core::Result<> connect();
    void dropContext();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_ctx = nullptr;
    bool m_started = false;
    // Read and written with the lock held.
    bool m_closed = false;
    // A connect is under way; the others wait for its end (the lock held).
    bool m_connecting = false;
    // How the last connect ended when it failed, for those who waited on it.
    core::Error m_connectFailure;
    // The last wait ended because its time ran out (the lock held).
    bool m_timedOut = false;
};

} // namespace platform::pulse
