#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "internal/core/Clock.h"

// Lets a test wait for a state that other threads bring about, without
// polling: everything that changes such a state calls notify(), and waitFor
// checks its condition again after each notification. The condition runs
// outside the signal's lock, so it may take other locks, pump a UI queue or
// notify in turn. Real time bounds only a hang.
class StateSignal {
public:
    static constexpr std::chrono::minutes hangGuard { 1 };

    void notify()
    {
        {
            std::lock_guard lk(m_mu);
            ++m_generation;
        }
        m_cv.notify_all();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds guard = hangGuard)
    {
        const auto deadline = std::chrono::steady_clock::now() + guard;
        for (;;) {
            std::uint64_t seen = 0;
            {
                std::lock_guard lk(m_mu);
                seen = m_generation;
            }
            if (done())
                return true;
            std::unique_lock lk(m_mu);
            if (!m_cv.wait_until(lk, deadline, [&] { return m_generation != seen; })) {
                lk.unlock();
                return done();
            }
        }
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::uint64_t m_generation = 0;
};

// A notifier that keeps its signal alive, for hooks that may outlive a
// fixture's members.
inline std::function<void()> notifierOf(const std::shared_ptr<StateSignal>& signal)
{
    return [signal] { signal->notify(); };
}

// A manual clock that tells a signal whenever a thread begins or ends a
// sleep, a timer starts or time moves, so a test can wait for a worker to
// reach its sleep together with any other state. A sleep counts as begun
// once its deadline is fixed: advancing past it before the worker blocks
// wakes it at once all the same.
class SignalledClock final : public core::Clock {
public:
    explicit SignalledClock(std::shared_ptr<StateSignal> signal = std::make_shared<StateSignal>())
        : m_signal(std::move(signal))
    {
    }

    core::TimePoint now() const override { return m_clock.now(); }
    bool sleepUntil(core::TimePoint deadline, std::stop_token stop = {}) override
    {
        ++m_sleepers;
        ++m_sleepsStarted;
        m_signal->notify();
        const bool reached = m_clock.sleepUntil(deadline, std::move(stop));
        --m_sleepers;
        m_signal->notify();
        return reached;
    }
    core::Timer after(core::Duration d, std::function<void()> fn) override
    {
        auto t = m_clock.after(d, std::move(fn));
        m_signal->notify();
        return t;
    }
    core::Timer every(core::Duration period, std::function<void()> fn) override
    {
        auto t = m_clock.every(period, std::move(fn));
        m_signal->notify();
        return t;
    }

    void advance(core::Duration d)
    {
        m_clock.advance(d);
        m_signal->notify();
    }
    void runUntilIdle()
    {
        m_clock.runUntilIdle();
        m_signal->notify();
    }
    int pendingTimers() const { return m_clock.pendingTimers(); }
    int sleepers() const { return m_sleepers.load(); }
    std::uint64_t sleepsStarted() const { return m_sleepsStarted.load(); }
    bool waitForSleepers(int n, std::chrono::milliseconds guard = StateSignal::hangGuard) const
    {
        return m_signal->waitFor([&] { return sleepers() >= n; }, guard);
    }
    bool waitForSleepsStarted(std::uint64_t n, std::chrono::milliseconds guard = StateSignal::hangGuard) const
    {
        return m_signal->waitFor([&] { return sleepsStarted() >= n; }, guard);
    }
    StateSignal& signal() const { return *m_signal; }

private:
    std::shared_ptr<StateSignal> m_signal;
    core::ManualClock m_clock;
    std::atomic<int> m_sleepers { 0 };
    std::atomic<std::uint64_t> m_sleepsStarted { 0 };
};
