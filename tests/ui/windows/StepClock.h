#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "internal/core/Clock.h"

// A manual clock that knows when its sleepers want to wake: step() moves the
// time to the earliest one and returns once that sleeper has woken, so a
// test walks a worker's sleeps one by one without racing it.
class StepClock final : public core::Clock {
public:
    static constexpr std::chrono::milliseconds kHangGuard { 60000 };

    core::TimePoint now() const override { return m_inner.now(); }
    bool sleepUntil(core::TimePoint deadline, std::stop_token stop = {}) override
    {
        {
            std::lock_guard lk(m_mu);
            m_deadlines.push_back(deadline);
            m_cv.notify_all();
        }
        bool r = m_inner.sleepUntil(deadline, stop);
        std::lock_guard lk(m_mu);
        m_deadlines.erase(std::find(m_deadlines.begin(), m_deadlines.end(), deadline));
        ++m_woken;
        m_cv.notify_all();
        return r;
    }
    core::Timer after(core::Duration d, std::function<void()> fn) override { return m_inner.after(d, std::move(fn)); }
    core::Timer every(core::Duration p, std::function<void()> fn) override { return m_inner.every(p, std::move(fn)); }
    void advance(core::Duration d) { m_inner.advance(d); }

    // Waits (real time, up to `wait`) for a sleeper, moves the time to its
    // deadline and waits for it to wake. False when nobody slept. The default
    // wait is a hang guard: a worker on a busy machine may take long to
    // reach its sleep.
    bool step(std::chrono::milliseconds wait = kHangGuard)
    {
        std::unique_lock lk(m_mu);
        if (!m_cv.wait_for(lk, wait, [&] { return !m_deadlines.empty(); }))
            return false;
        auto next = *std::min_element(m_deadlines.begin(), m_deadlines.end());
        auto woken = m_woken;
        lk.unlock();
        auto d = next - m_inner.now();
        m_inner.advance(d > core::Duration::zero() ? d : core::Duration::zero());
        lk.lock();
        m_cv.wait(lk, [&] { return m_woken > woken; });
        return true;
    }
    // Waits (real time, up to `wait`) for a sleeper and returns the earliest
    // wake time, or none.
    std::optional<core::TimePoint> nextWake(std::chrono::milliseconds wait = kHangGuard)
    {
        std::unique_lock lk(m_mu);
        if (!m_cv.wait_for(lk, wait, [&] { return !m_deadlines.empty(); }))
            return std::nullopt;
        return *std::min_element(m_deadlines.begin(), m_deadlines.end());
    }
    int sleepers() const
    {
        std::lock_guard lk(m_mu);
        return int(m_deadlines.size());
    }

private:
    core::ManualClock m_inner;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<core::TimePoint> m_deadlines;
    std::uint64_t m_woken = 0;
};
