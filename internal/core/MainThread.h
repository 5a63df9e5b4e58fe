#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace core {

// What the GUI toolkit tells the rest of the program about its UI thread, so
// that packages below the toolkit (the window-operation queue) can wait on the
// main thread without deadlocking: while such a wait lasts, the toolkit keeps
// running queued main-thread calls (not input events, not UI tasks).
struct MainThreadHooks {
    // True on the thread that runs the event loop.
    std::function<bool()> isMainThread;
    // Runs queued main-thread calls until done() holds. Called on the main
    // thread only; returns as soon as done() is true after a wake().
    std::function<void(const std::function<bool()>& done)> serveUntil;
    // Wakes a serveUntil that is waiting for calls, so it re-tests done().
    std::function<void()> wake;
};

void setMainThreadHooks(MainThreadHooks hooks);
bool onMainThread();
// Whether a UI loop has said which thread is its main thread (false in tests
// without one, and before the loop starts).
bool mainThreadKnown();

// A one-shot signal. wait() on the main thread serves main-thread calls while
// it waits (see MainThreadHooks); elsewhere it blocks.
class Event {
public:
    void set();
    bool isSet() const { return m_set.load(std::memory_order_acquire); }
    void wait();

private:
    std::atomic<bool> m_set { false };
    std::mutex m_mu;
    std::condition_variable m_cv;
};

} // namespace core
