#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace core {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A scheduled callback. Destroying the handle does not cancel the timer;
// `cancel` does. Cancelling a timer whose callback is running waits for
// nothing: the callback finishes, and a repeating timer fires no more.
class Timer {
public:
    struct State;
    Timer() = default;
    explicit Timer(std::shared_ptr<State> s)
        : m_state(std::move(s))
    {
    }
    // Returns true when this call stopped the timer before it fired (for a
    // repeating timer: while it was still active).
    bool cancel();
    bool active() const;

private:
    std::shared_ptr<State> m_state;
};

// Every component that waits, times out, debounces or ticks takes a Clock, so
// tests run with a ManualClock and long waits pass in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // Blocks until `deadline` or until `stop` is requested. Returns false when
    // stopped early.
    virtual bool sleepUntil(TimePoint deadline, std::stop_token stop = {}) = 0;
    bool sleepFor(Duration d, std::stop_token stop = {}) { return sleepUntil(now() + d, std::move(stop)); }

    // Runs `fn` once after `d`. Callbacks of one clock run one at a time on
    // the clock's timer thread (SteadyClock) or inside advance() (ManualClock).
    virtual Timer after(Duration d, std::function<void()> fn) = 0;
    // Runs `fn` every `period`, first after one period.
    virtual Timer every(Duration period, std::function<void()> fn) = 0;

    // The process's steady clock.
    static Clock& steady();
};

// Real time on std::chrono::steady_clock, with one timer thread started on
// first use.
class SteadyClock final : public Clock {
public:
    SteadyClock();
    ~SteadyClock() override;
    TimePoint now() const override;
    bool sleepUntil(TimePoint deadline, std::stop_token stop = {}) override;
    Timer after(Duration d, std::function<void()> fn) override;
    Timer every(Duration period, std::function<void()> fn) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Test time. Nothing moves until advance(): it fires every due timer in
// deadline order, including timers scheduled by timers fired during the same
// advance, with now() set to each deadline as it fires. Threads blocked in
// sleepUntil wake when time reaches their deadline.
//
// Beware: advancing "until no timer remains" never ends while a repeating
// timer is active; advance by a fixed amount instead.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint {} + std::chrono::hours(1));
    ~ManualClock() override;
    TimePoint now() const override;
    bool sleepUntil(TimePoint deadline, std::stop_token stop = {}) override;
    Timer after(Duration d, std::function<void()> fn) override;
    Timer every(Duration period, std::function<void()> fn) override;

    void advance(Duration d);
    // Fires timers due at the current time without moving it.
    void runUntilIdle();
    // Number of threads currently blocked in sleepUntil; tests wait for a
    // worker to reach its sleep before advancing.
    int sleepers() const;
    // Blocks (in real time, at most `timeout`) until at least n threads sleep.
    bool waitForSleepers(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Number of timers that are scheduled and not cancelled.
    int pendingTimers() const;
    // Calls of sleepUntil so far. A test that advances time and must wait
    // for a worker to start its next sleep (rather than still seeing the
    // sleep just ended) waits for this count to grow.
    std::uint64_t sleepsStarted() const;
    bool waitForSleepsStarted(std::uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Calls of after() and every() so far: a test waits for this count to
    // grow to know a worker has (re)started a timer, such as a watchdog
    // restarted by a message the worker read.
    std::uint64_t timersStarted() const;
    bool waitForTimersStarted(std::uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace core
