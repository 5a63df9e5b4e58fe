/*
 * Provides timers and sleeps on two clocks: one follows real time and runs callbacks on a worker
 * thread, the other moves when advance is called and runs them on the calling thread. Both keep a
 * deadline-ordered queue under a mutex and release that mutex around each callback, so a callback
 * may schedule more timers. A timer handle and the queue share one state object. Cancelling just
 * marks that state, and the queue drops the entry once it comes due.
 */
#include "internal/core/Clock.h"

#include "internal/core/ThreadContext.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace core {

// The flags are atomic because handles read and set them without the clock's mutex.
struct Timer::State {
    std::function<void()> fn;
    Duration period {}; // zero for one-shot
    std::atomic<bool> cancelled { false };
    std::atomic<bool> fired { false };
};

// True for the first cancel of a periodic timer, or of a one-shot not yet marked fired. That mark
// is set before the callback runs, so a one-shot cancelling itself gets false. A callback already
// running is not waited for.
bool Timer::cancel()
{
    if (!m_state)
        return false;
    bool wasCancelled = m_state->cancelled.exchange(true);
    if (wasCancelled)
        return false;
    return m_state->period.count() != 0 || !m_state->fired.load();
}

bool Timer::active() const
{
    return m_state && !m_state->cancelled.load() && (m_state->period.count() != 0 || !m_state->fired.load());
}

Clock& Clock::steady()
{
    static SteadyClock clock;
    return clock;
}

namespace {

// Timers ordered by deadline, ties in scheduling order.
struct TimerQueue {
    std::multimap<TimePoint, std::shared_ptr<Timer::State>> timers;

    // The caller holds the clock's mutex. A multimap places equal keys after those already there,
    // which keeps ties in scheduling order.
    Timer add(TimePoint at, Duration period, std::function<void()> fn)
    {
        auto s = std::make_shared<Timer::State>();
        s->fn = std::move(fn);
        s->period = period;
        timers.emplace(at, s);
        return Timer(s);
    }
};

} // namespace

struct SteadyClock::Impl {
    std::mutex mu;
    std::condition_variable_any cv;
    TimerQueue queue;
    std::jthread worker;

    // Starts the thread with the first timer, so a clock used just for now or sleeping has none.
    // Called with mu held; the new thread waits for it in loop.
    void ensureWorker()
    {
        if (worker.joinable())
            return;
        worker = std::jthread([this](std::stop_token st) { loop(st); });
    }

    void loop(std::stop_token st)
    {
        std::unique_lock lk(mu);
        while (!st.stop_requested()) {
            if (queue.timers.empty()) {
                cv.wait(lk, st, [&] { return !queue.timers.empty(); });
                continue;
            }
            auto it = queue.timers.begin();
            if (std::chrono::steady_clock::now() < it->first) {
                auto at = it->first;
                // Wakes early when a timer with a nearer deadline is added; the loop then starts
                // over with whichever is first.
                cv.wait_until(lk, st, at, [&] { return queue.timers.empty() || queue.timers.begin()->first < at; });
                continue;
            }
            auto at = it->first;
            auto s = it->second;
            queue.timers.erase(it);
            if (s->cancelled.load())
                continue;
            // The next run counts from the planned time, not from now, so lateness does not add
            // up: period 10, due at 100 and run at 103, gives 110. It is queued before the
            // callback runs, so a cancel inside the callback takes effect when that entry comes
            // due.
            if (s->period.count() != 0)
                queue.timers.emplace(at + s->period, s);
            else
                s->fired.store(true);
            lk.unlock();
            s->fn();
            lk.lock();
        }
    }
};

SteadyClock::SteadyClock()
    : m_impl(std::make_unique<Impl>())
{
}

// Lets a running callback finish, then ends the worker; timers still queued never run.
SteadyClock::~SteadyClock()
{
    if (m_impl->worker.joinable()) {
        m_impl->worker.request_stop();
        m_impl->cv.notify_all();
        m_impl->worker.join();
    }
}

TimePoint SteadyClock::now() const { return std::chrono::steady_clock::now(); }

bool SteadyClock::sleepUntil(TimePoint deadline, std::stop_token stop)
{
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    // The predicate is never true, so the wait ends at the deadline or on a stop. A stop seen by
    // then gives false even if the deadline has passed.
    return !cv.wait_until(lk, stop, deadline, [] { return false; }) && !stop.stop_requested();
}

Timer SteadyClock::after(Duration d, std::function<void()> fn)
{
    std::lock_guard lk(m_impl->mu);
    m_impl->ensureWorker();
    // Wrapped here, on the scheduling thread, because the worker runs it later.
    auto t = m_impl->queue.add(now() + d, Duration {}, withThreadContext(std::move(fn)));
    m_impl->cv.notify_all();
    return t;
}

Timer SteadyClock::every(Duration period, std::function<void()> fn)
{
    // A period of zero marks a one-shot in the state, so the shortest repeat is one tick.
    if (period.count() <= 0)
        period = Duration(1);
    std::lock_guard lk(m_impl->mu);
    m_impl->ensureWorker();
    auto t = m_impl->queue.add(now() + period, period, withThreadContext(std::move(fn)));
    m_impl->cv.notify_all();
    return t;
}

struct ManualClock::Impl {
    mutable std::mutex mu;
    mutable std::condition_variable_any cv;
    TimePoint now;
    TimerQueue queue;
    int sleepers = 0;
    std::uint64_t sleepsStarted = 0;
    std::uint64_t timersStarted = 0;
    std::mutex fireMu; // one advance at a time
};

ManualClock::ManualClock(TimePoint start)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->now = start;
}

ManualClock::~ManualClock() = default;

TimePoint ManualClock::now() const
{
    std::lock_guard lk(m_impl->mu);
    return m_impl->now;
}

// Blocks until advance moves the time to the deadline. Unlike the steady clock, a deadline already
// reached gives true even when a stop was requested.
bool ManualClock::sleepUntil(TimePoint deadline, std::stop_token stop)
{
    std::unique_lock lk(m_impl->mu);
    ++m_impl->sleepers;
    ++m_impl->sleepsStarted;
    // Wakes threads waiting on the counters; they see the new counts once the wait below releases
    // the mutex.
    m_impl->cv.notify_all();
    bool reached = m_impl->cv.wait(lk, stop, [&] { return m_impl->now >= deadline; });
    --m_impl->sleepers;
    return reached;
}

Timer ManualClock::after(Duration d, std::function<void()> fn)
{
    std::lock_guard lk(m_impl->mu);
    // Counted before the timer is queued but under the same lock, so whoever sees the new count
    // also finds the timer.
    ++m_impl->timersStarted;
    m_impl->cv.notify_all();
    return m_impl->queue.add(m_impl->now + d, Duration {}, std::move(fn));
}

Timer ManualClock::every(Duration period, std::function<void()> fn)
{
    if (period.count() <= 0)
        period = Duration(1);
    std::lock_guard lk(m_impl->mu);
    ++m_impl->timersStarted;
    m_impl->cv.notify_all();
    return m_impl->queue.add(m_impl->now + period, period, std::move(fn));
}

// Steps through the due timers in deadline order, setting the time to each one's deadline before
// its callback. From 0, advancing by 10 with a period of 4 runs it at 4 and 8, leaves 12 queued
// and ends at 10. Timers that callbacks add up to the target run in the same call. A callback must
// not call advance itself, as fireMu is held throughout.
void ManualClock::advance(Duration d)
{
    std::lock_guard fire(m_impl->fireMu);
    std::unique_lock lk(m_impl->mu);
    const TimePoint target = m_impl->now + d;
    for (;;) {
        auto it = m_impl->queue.timers.begin();
        if (it == m_impl->queue.timers.end() || it->first > target)
            break;
        auto at = it->first;
        auto s = it->second;
        m_impl->queue.timers.erase(it);
        if (s->cancelled.load())
            continue;
        // A timer scheduled with a negative delay is due in the past; it runs without turning the
        // time back.
        if (at > m_impl->now) {
            m_impl->now = at;
            m_impl->cv.notify_all();
        }
        if (s->period.count() != 0)
            m_impl->queue.timers.emplace(at + s->period, s);
        else
            s->fired.store(true);
        lk.unlock();
        s->fn();
        lk.lock();
    }
    if (target > m_impl->now)
        m_impl->now = target;
    m_impl->cv.notify_all();
}

// Runs what is due at the current time, including zero-delay timers added by those callbacks,
// without moving the time.
void ManualClock::runUntilIdle() { advance(Duration {}); }

// A sleeper whose deadline was reached still counts until its thread has woken and retaken the
// mutex.
int ManualClock::sleepers() const
{
    std::lock_guard lk(m_impl->mu);
    return m_impl->sleepers;
}

// The timeout is real time, not this clock's; false means it ran out first.
bool ManualClock::waitForSleepers(int n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(m_impl->mu);
    return m_impl->cv.wait_for(lk, timeout, [&] { return m_impl->sleepers >= n; });
}

std::uint64_t ManualClock::sleepsStarted() const
{
    std::lock_guard lk(m_impl->mu);
    return m_impl->sleepsStarted;
}

// This count never falls, so a sleep that has already ended is still noticed, which
// waitForSleepers could miss.
bool ManualClock::waitForSleepsStarted(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(m_impl->mu);
    return m_impl->cv.wait_for(lk, timeout, [&] { return m_impl->sleepsStarted >= n; });
}

std::uint64_t ManualClock::timersStarted() const
{
    std::lock_guard lk(m_impl->mu);
    return m_impl->timersStarted;
}

bool ManualClock::waitForTimersStarted(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(m_impl->mu);
    return m_impl->cv.wait_for(lk, timeout, [&] { return m_impl->timersStarted >= n; });
}

int ManualClock::pendingTimers() const
{
    std::lock_guard lk(m_impl->mu);
    int n = 0;
    // Cancelled timers stay queued until due, so they are left out of the count.
    for (auto& [at, s] : m_impl->queue.timers)
        n += s->cancelled.load() ? 0 : 1;
    return n;
}

} // namespace core
