/*
 * Keeps one PulseAudio context connected on a threaded main loop and turns the library's callbacks
 * into blocking waits. A caller holds the main-loop lock, gets the context from context(), starts
 * something on it and sleeps in waitFor() or waitOperation(). Sleeping gives up the lock so that
 * the loop thread can run callbacks, which set state and signal. One signal wakes every sleeper,
 * so each wait rechecks its own condition in a loop. close() sets a flag that the waits check and
 * that nothing here clears.
 */
#include "internal/platform/PulseConnection.h"

#include <pulse/rtclock.h>

#include "internal/platform/Audio.h"

namespace platform::pulse {

namespace {

// Lives on the stack of the waiting method, so the timer that points to it has to be freed before
// that method returns.
struct TimeoutFlag {
    Connection* conn;
    bool fired = false;
};

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* t = static_cast<TimeoutFlag*>(userdata);
    t->fired = true;
    t->conn->signal();
}

void onContextState(pa_context*, void* userdata)
{
    static_cast<Connection*>(userdata)->signal();
}

} // namespace

// A loop that cannot be created or started leaves m_started false, which context() later turns
// into an error.
Connection::Connection()
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && pa_threaded_mainloop_start(m_loop) == 0)
        m_started = true;
}

Connection::~Connection()
{
    if (!m_loop)
        return;
    {
        // The context may be touched only under the lock, but the stop below joins the loop thread
        // and would deadlock with the lock held, hence the inner scope.
        LoopLock lk(m_loop);
        dropContext();
    }
    if (m_started)
        pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void Connection::dropContext()
{
    // Normal on the first connect(), which drops the old context before there is one.
    if (!m_ctx)
        return;
    // The state callback must not fire into us after we let go.
    pa_context_set_state_callback(m_ctx, nullptr, nullptr);
    pa_context_disconnect(m_ctx);
    pa_context_unref(m_ctx);
    m_ctx = nullptr;
}

core::Result<> Connection::connect()
{
    // One attempt at a time: the callers that come meanwhile wait in
    // context() and are woken by the signal at its end.
    m_connecting = true;
    struct Ended {
        Connection& c;
        ~Ended()
        {
            c.m_connecting = false;
            c.signal();
        }
    } ended { *this };
    // The context left is one that failed; a waiter on it holds its own
    // reference and sees it end.
    dropContext();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "simulTalk");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.simultalk");
    pa_context* ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "simulTalk", props);
    pa_proplist_free(props);
    if (!ctx) {
        m_connectFailure = audioError("pa_context_new", "out of memory");
        return std::unexpected(m_connectFailure);
    }
    m_ctx = ctx;
    pa_context_set_state_callback(ctx, onContextState, this);
    // The error is built before this runs, because error() reads its reason from m_ctx and
    // dropContext() clears that.
    auto fail = [&](core::Error e) {
        dropContext();
        m_connectFailure = e;
        return std::unexpected(std::move(e));
    };
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return fail(error("pa_context_connect"));
    TimeoutFlag t { this };
    // The timer counts in microseconds: 5000 ms become 5,000,000.
    pa_time_event* te = pa_context_rttime_new(ctx, pa_rtclock_now() + kTimeout.count() * 1000, onTimeout, &t);
    for (;;) {
        auto st = pa_context_get_state(ctx);
        if (st == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(st) || t.fired || m_closed) {
            auto e = m_closed ? ErrAudioClosed
                : t.fired     ? core::wrap("pa_context_connect failed", ErrAudioTimeout)
                              : error("pa_context_connect");
            if (te)
                pa_threaded_mainloop_get_api(m_loop)->time_free(te);
            return fail(std::move(e));
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    if (te)
        pa_threaded_mainloop_get_api(m_loop)->time_free(te);
    return {};
}

core::Result<pa_context*> Connection::context()
{
    if (!m_started)
        return std::unexpected(audioError("pa_threaded_mainloop_start", "cannot start the PulseAudio main loop"));
    if (m_closed)
        return std::unexpected(ErrAudioClosed);
    if (m_connecting) {
        // Another caller connects: its outcome is this caller's too.
        while (m_connecting && !m_closed)
            pa_threaded_mainloop_wait(m_loop);
        if (m_closed)
            return std::unexpected(ErrAudioClosed);
        // The state is read again, as the context can fail between the signal and this thread
        // getting the lock back.
        if (m_ctx && pa_context_get_state(m_ctx) == PA_CONTEXT_READY)
            return m_ctx;
        return std::unexpected(m_connectFailure);
    }
    if (!m_ctx || pa_context_get_state(m_ctx) != PA_CONTEXT_READY)
        TRY(connect());
    return m_ctx;
}

bool Connection::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    m_timedOut = false;
    // A condition that already holds succeeds without a timer, even when the connection is closed
    // or has no context.
    if (done())
        return true;
    if (!m_ctx || m_closed)
        return false;
    // Held for the wait: a reconnect by another caller lets go of it only.
    pa_context* ctx = pa_context_ref(m_ctx);
    TimeoutFlag t { this };
    pa_time_event* te = pa_context_rttime_new(ctx, pa_rtclock_now() + timeout.count() * 1000, onTimeout, &t);
    bool ok = true;
    while (!done()) {
        if (t.fired || m_closed || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx))) {
            // Left for error(), so that the caller's message can tell a time-out from a context
            // failure. A close is not counted as a time-out.
            m_timedOut = t.fired && !m_closed;
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    if (te)
        pa_threaded_mainloop_get_api(m_loop)->time_free(te);
    pa_context_unref(ctx);
    return ok;
}

void Connection::close()
{
    if (!m_loop)
        return;
    LoopLock lk(m_loop);
    m_closed = true;
    // Every waiter wakes (the signal reaches them all) and sees the flag.
    signal();
}

bool Connection::waitOperation(pa_operation* op, std::chrono::milliseconds timeout)
{
    if (!op)
        return false;
    pa_operation_set_state_callback(
        op, [](pa_operation*, void* userdata) { static_cast<Connection*>(userdata)->signal(); }, this);
    bool ok = waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
    // A cancelled operation is no longer running but never reaches DONE, so the state read below
    // tells success from cancellation.
    if (!ok)
        pa_operation_cancel(op);
    pa_operation_set_state_callback(op, nullptr, nullptr);
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok && done;
}

core::Error Connection::error(std::string_view op) const
{
    if (m_closed)
        return audioError(op, ErrAudioClosed.message());
    if (m_timedOut)
        return core::wrap(std::string(op) + " failed", ErrAudioTimeout);
    // With no context there is no error code to read, so the refusal code stands in.
    int code = m_ctx ? pa_context_errno(m_ctx) : PA_ERR_CONNECTIONREFUSED;
    // Code 0 means success and would give a misleading reason.
    if (code == 0)
        code = PA_ERR_UNKNOWN;
    return audioError(op, pa_strerror(code));
}

} // namespace platform::pulse
