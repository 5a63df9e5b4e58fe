#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"

// A queue of uploads sent in batches by one background loop, which pauses
// longer after each failure in a row. Nothing queued is dropped unless the
// upload function asks for it (errDropBatch); the result hook sees every
// attempt with a copy of the queue, so the caller can keep the queue on disk.
// While held (no login, so every upload would be refused) nothing is sent;
// the release sends at once, cutting short a pause in progress.
namespace meetingai {

// An upload function returns an error wrapping this to have the batch
// discarded instead of retried.
inline const core::Error errDropBatch { "drop batch" };

template<class T>
class Outbox {
public:
    using Upload = std::function<core::Result<>(const std::vector<T>&)>;
    // The outcome of one attempt (an empty error for success) and the queue.
    using ResultHook = std::function<void(const core::Error&, const std::vector<T>&)>;

    static constexpr std::chrono::seconds minBackoff { 1 };
    static constexpr std::chrono::seconds maxBackoff { 60 };
    static constexpr int defaultBatch = 50;

    // A batch of 0 or less is defaultBatch.
    Outbox(core::Clock& clock, Upload upload, int batch)
        : m_clock(clock)
        , m_upload(std::move(upload))
        , m_batch(batch > 0 ? batch : defaultBatch)
    {
    }

    // Set before Run starts; called from Run's thread, never under the lock.
    ResultHook OnResult;
    // Set before the first Add; called from Add's caller's thread, never
    // under the lock, with the number of items just queued.
    std::function<void(std::size_t)> OnAdded;

    int batch() const { return m_batch; }

    // Appends and wakes the loop; never waits on it. An empty list does
    // nothing, not even a wake-up.
    void Add(std::vector<T> items)
    {
        if (items.empty())
            return;
        const std::size_t added = items.size();
        {
            std::lock_guard lk(m_mu);
            for (auto& i : items)
                m_queue.push_back(std::move(i));
        }
        if (OnAdded)
            OnAdded(added);
        {
            std::lock_guard lk(m_kickMu);
            m_kick = true;
        }
        m_kickCv.notify_one();
    }

    std::vector<T> Snapshot() const
    {
        std::lock_guard lk(m_mu);
        return m_queue;
    }

    // Uploads wait until Release; a batch already on its way finishes.
    void Hold()
    {
        std::lock_guard lk(m_kickMu);
        m_held = true;
    }
    // Lets uploads go at once: a pause in progress (a back-off, or the wait
    // of a hold) ends. The next failure pauses 1 s.
    void Release()
    {
        std::lock_guard lk(m_kickMu);
        m_held = false;
        ++m_releases;
        if (m_cut)
            m_cut->request_stop();
    }
    // The upload loop, until `stop` is requested. A wake-up that arrives
    // during a pause stays pending; it does not shorten the pause.
    void Run(std::stop_token stop)
    {
        core::Duration pause {};
        std::uint64_t releases = 0; // as of the last attempt
        for (;;) {
            if (pause == core::Duration {}) {
                std::unique_lock lk(m_kickMu);
                if (!m_kickCv.wait(lk, stop, [this] { return m_kick; }))
                    return;
                m_kick = false;
            } else if (!pauseFor(pause, releases, stop)) {
                return;
            }
            for (;;) {
                std::vector<T> copy;
                {
                    // Each batch passes the hold, checked under the same lock
                    // as its copy is taken: nothing added after a hold is
                    // sent before the release.
                    std::unique_lock kick(m_kickMu);
                    if (m_held) {
                        kick.unlock();
                        if (!waitWhileHeld(stop))
                            return;
                        continue;
                    }
                    // A release starts afresh: the next failure pauses 1 s.
                    if (m_releases != releases)
                        pause = {};
                    releases = m_releases;
                    std::lock_guard lk(m_mu);
                    const auto n = std::min<std::size_t>(m_queue.size(), static_cast<std::size_t>(m_batch));
                    copy.assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
                }
                if (copy.empty()) {
                    pause = {};
                    break;
                }
                auto sent = m_upload ? m_upload(copy) : core::Result<> {};
                if (sent || sent.error().is(errDropBatch)) {
                    {
                        // Only this loop removes, always from the front: the
                        // copy is still the front of the queue.
                        std::lock_guard lk(m_mu);
                        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(copy.size()));
                    }
                    report(sent ? core::Error {} : sent.error());
                    if (stop.stop_requested())
                        return;
                    pause = {};
                    continue;
                }
                pause = pause == core::Duration {} ? core::Duration(minBackoff)
                                                   : std::min<core::Duration>(2 * pause, maxBackoff);
                report(sent.error());
                break;
            }
        }
    }

private:
    void report(const core::Error& err)
    {
        if (OnResult)
            OnResult(err, Snapshot());
    }

    // Sleeps on the clock until `until`, or until a release cuts it short
    // (one already made since `releases` skips the sleep). False when
    // stopped.
    bool sleepUnlessReleased(core::TimePoint until, std::uint64_t releases, std::stop_token stop)
    {
        std::stop_source cut;
        std::stop_callback onStop(stop, [&cut] { cut.request_stop(); });
        {
            std::lock_guard lk(m_kickMu);
            if (m_releases != releases)
                return !stop.stop_requested();
            m_cut = &cut;
        }
        m_clock.sleepUntil(until, cut.get_token());
        std::lock_guard lk(m_kickMu);
        m_cut = nullptr;
        return !stop.stop_requested();
    }
    bool pauseFor(core::Duration pause, std::uint64_t releases, std::stop_token stop)
    {
        return sleepUnlessReleased(m_clock.now() + pause, releases, std::move(stop));
    }
    // A hold is a pause without an end, on the clock like the others.
    bool waitWhileHeld(std::stop_token stop)
    {
        for (;;) {
            std::uint64_t releases = 0;
            {
                std::lock_guard lk(m_kickMu);
                if (!m_held)
                    return true;
                releases = m_releases;
            }
            if (!sleepUnlessReleased(m_clock.now() + kHeldStep, releases, stop))
                return false;
        }
    }

    static constexpr std::chrono::hours kHeldStep { 1 };

    core::Clock& m_clock;
    Upload m_upload;
    int m_batch;
    mutable std::mutex m_mu;
    std::vector<T> m_queue; // oldest first
    std::mutex m_kickMu; // guards the wake-up and the hold; taken before m_mu
    std::condition_variable_any m_kickCv;
    bool m_kick = false; // at most one pending wake-up
    bool m_held = false;
    std::uint64_t m_releases = 0;
    std::stop_source* m_cut = nullptr; // the sleep a release ends
};

template<class T>
std::shared_ptr<Outbox<T>> NewOutbox(core::Clock& clock, typename Outbox<T>::Upload upload, int batch)
{
    return std::make_shared<Outbox<T>>(clock, std::move(upload), batch);
}

} // namespace meetingai
