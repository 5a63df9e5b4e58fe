#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/core/Clock.h"

namespace core {

// What the GUI toolkit tells the rest of the program about its UI thread, so
// that packages below the toolkit (the window-operation queue) can wait on the
// main thread without deadlocking: while such a wait lasts, the toolkit keeps
// running queued main-thread calls (not input events, not UI tasks).
struct MainThreadHooks {
    // Runs queued main-thread calls until done() holds. Called on the main
    // thread only; returns as soon as done() is true after a wake().
    std::function<void(const std::function<bool()>& done)> serveUntil;
    // Wakes a serveUntil that is waiting for calls, so it re-tests done().
    // Called from any thread.
    std::function<void()> wake;
};

// Makes the calling thread the main thread of a UI loop (the toolkit's, or a
// test's stand-in) for the binding's lifetime. Being the main thread is a
// property of that one thread, so no other thread's state changes. Destroy it
// on the thread that made it.
class MainThreadBinding {
public:
    explicit MainThreadBinding(MainThreadHooks hooks);
    MainThreadBinding(const MainThreadBinding&) = delete;
    MainThreadBinding& operator=(const MainThreadBinding&) = delete;
    ~MainThreadBinding();

private:
    std::shared_ptr<const MainThreadHooks> m_hooks;
    const std::shared_ptr<const MainThreadHooks>* m_previous;
    std::thread::id m_thread;
};

// True on a thread bound as a UI loop's main thread.
bool onMainThread();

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
    // The main thread's hooks while it waits here: set() wakes that loop.
    std::shared_ptr<const MainThreadHooks> m_serving;
};

} // namespace core
