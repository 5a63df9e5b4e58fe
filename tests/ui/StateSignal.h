#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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
