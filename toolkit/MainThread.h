#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "internal/core/MainThread.h"

namespace toolkit {

// The UI thread is the thread that created the Application (the process's
// main thread). GLFW allows window calls there only, and every widget and
// canvas object lives there. The calls below reach the main thread of the
// calling thread's UiContext (carried into the tasks started from it); on a
// thread without a context, runOnMain and runOnMainAndWait throw
// std::logic_error, and isMainThread is false.

bool isMainThread();

// Queues `fn` to run on the main thread at its next turn and returns at once.
// Wakes the event loop when the queue goes from empty to non-empty. Calls
// queued before the driver starts run at its first turn.
void runOnMain(std::function<void()> fn);

// Runs `fn` on the main thread and returns when it has run. On the main
// thread it runs inline. After the toolkit has shut down, or when the display
// is lost while the call waits in the queue, `fn` is dropped and the call
// returns without running it (no thread is left waiting for a dead loop).
void runOnMainAndWait(std::function<void()> fn);

namespace detail {

// The calls queued for one application's main thread (its UiContext owns
// it). Calls are accepted from the start (they run once the driver runs)
// until the driver stops.
class MainCalls {
public:
    // A thread waiting for its call on the main thread (runOnMainAndWait).
    class Waiter {
    public:
        void finish();
        void wait();

    private:
        std::mutex m_mu;
        std::condition_variable m_cv;
        bool m_done = false;
    };

    // Returns false when the queue is closed (the call is dropped).
    bool post(std::function<void()> fn);
    // As post, for a call whose poster waits on `waiter` until the call
    // finishes it, or until the queue is abandoned.
    bool post(std::function<void()> fn, const std::shared_ptr<Waiter>& waiter);
    bool isMainThread();
    bool open();
    void start(std::function<void()> wakeLoop);
    // Runs the queued calls in order; when `enough` is given and holds after
    // a call, the rest stay queued, ahead of any posted meanwhile.
    int serve(const std::function<bool()>& enough = {});
    bool pending();
    void stop();
    // Refuses later posts, drops what is queued unrun and lets every waiter
    // go, also those whose calls were taken to run (the call the display's
    // loss interrupted never comes back); the calling thread stays the main
    // thread.
    void abandon();
    void serveUntil(const std::function<bool()>& done);

private:
    bool abandoned();

    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_calls;
    // The threads waiting for their calls, queued or taken to run.
    std::vector<std::weak_ptr<Waiter>> m_waiters;
    std::function<void()> m_wakeLoop;
    uint64_t m_wakeGen = 0;
    bool m_accepting = true;
    bool m_abandoned = false;
    bool m_open = false;
    std::thread::id m_mainId;
    // Tells core (core::Event) that the loop's thread serves main-thread
    // calls; made and dropped on that thread.
    std::optional<core::MainThreadBinding> m_binding;
};

// The functions below act on the calling thread's context's queue.
// True while a driver runs (the main thread is known).
bool mainQueueOpen();
// Used by the driver: claims the calling thread as the main thread, installs
// the core main-thread hooks and routes wake-ups to `wakeLoop`.
void startMainQueue(std::function<void()> wakeLoop);
// Runs every queued call (or, with `enough`, until it holds after one);
// returns how many ran.
int serveMainQueue(const std::function<bool()>& enough = {});
// Whether calls are queued.
bool mainQueuePending();
// Drops the wake-up, runs what is queued and refuses later posts.
void stopMainQueue();
// Drops the wake-up, drops what is queued without running it and refuses
// later posts: the display is gone, so no queued window call can run, and
// no thread may wait for one. The main thread stays known.
void abandonMainQueue();
// Runs queued calls until done() holds (the serving wait of core::Event).
void serveUntil(const std::function<bool()>& done);
}

} // namespace toolkit

// Debug builds stop at once when UI-thread-only code runs on another thread
// while the toolkit runs (objects built before the driver starts are fine).
#ifdef NDEBUG
#define TOOLKIT_ASSERT_MAIN_THREAD() ((void)0)
#else
#include <cassert>
#define TOOLKIT_ASSERT_MAIN_THREAD() \
    assert(!::toolkit::detail::mainQueueOpen() || ::toolkit::isMainThread())
#endif
