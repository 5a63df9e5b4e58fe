/*
 * Holds the current capture snapshot and offers a copy to each subscriber's queue after an
 * announced change. The setters share one path: a callback edits the snapshot under the exclusive
 * lock and says whether to announce it, then the time and serial are set and the copies taken
 * under that same lock. The offers follow once it is released.
 */
#include "internal/audio/State.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace audio {

std::shared_ptr<State> NewState() { return std::make_shared<State>(); }

audio::Snapshot State::Snapshot() const
{
    std::shared_lock lk(m_mu);
    return m_current;
}

QueueSubscription<audio::Snapshot> State::Subscribe(int capacity)
{
    auto q = std::make_shared<Queue>(static_cast<std::size_t>(std::max(1, capacity)));
    {
        std::unique_lock lk(m_mu);
        // The first offer and the registration share one lock, so no update can fall between them
        // and be missed or delivered twice.
        if (m_current.UpdatedAt.time_since_epoch().count() != 0)
            q->offer(m_current);
        m_subs.push_back(q);
    }
    std::weak_ptr<Queue> weak = q;
    // The state outlives its subscribers in the program, but a subscriber may
    // unsubscribe after a test dropped the state: hold it weakly.
    return { q, core::Subscription([this, weak, alive = std::weak_ptr<int>(m_alive)] {
                auto q = weak.lock();
                if (!q || alive.expired())
                    return;
                bool registered = false;
                {
                    std::unique_lock lk(m_mu);
                    auto it = std::find(m_subs.begin(), m_subs.end(), q);
                    if (it != m_subs.end()) {
                        m_subs.erase(it);
                        registered = true;
                    }
                }
                if (registered)
                    q->close();
            }) };
}

template<class F>
void State::update(F&& change)
{
    audio::Snapshot snap;
    std::vector<std::shared_ptr<Queue>> subs;
    {
        std::unique_lock lk(m_mu);
        // A callback that answers false must have changed nothing, because the edit would
        // otherwise stay in place unannounced.
        if (!change())
            return;
        m_current.UpdatedAt = std::chrono::system_clock::now();
        ++m_current.Serial;
        // Copied under the lock, offered after it: two writers may therefore reach a queue in
        // either order, and the serial tells which snapshot is newer.
        snap = m_current;
        subs = m_subs;
    }
    // A queue unsubscribed meanwhile is closed and refuses the offer.
    for (auto& q : subs)
        q->offer(snap);
}

void State::UpdateDevices(std::vector<Device> devices)
{
    update([&] {
        m_current.Devices = std::move(devices);
        return true;
    });
}

void State::UpdateSelectedDevice(std::string id)
{
    update([&] {
        m_current.SelectedDeviceID = std::move(id);
        return true;
    });
}

void State::UpdateLevel(double level)
{
    // NaN passes through clamp unchanged and, once smoothed in, would stay in every later level.
    level = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    update([&] {
        // The first level is taken as it is, so the meter does not climb from zero. A first 1.0
        // followed by two zeros gives 1.0, 0.65, 0.4225.
        if (!m_smoothedSet) {
            m_smoothed = level;
            m_smoothedSet = true;
        } else {
            m_smoothed = 0.35 * level + 0.65 * m_smoothed;
        }
        m_current.Level = m_smoothed;
        return true;
    });
}

void State::UpdateClipping(bool on)
{
    update([&] {
        if (m_current.Clipping == on)
            return false;
        m_current.Clipping = on;
        return true;
    });
}

void State::UpdateCaptureRunning(bool on)
{
    update([&] {
        m_current.CaptureRunning = on;
        return true;
    });
}

void State::UpdateLastError(std::string text)
{
    update([&] {
        // The error is built first, since the next line moves the text away.
        m_current.LastFailure = text.empty() ? core::Error() : core::Error(text);
        m_current.LastError = std::move(text);
        return true;
    });
}

void State::UpdateLastError(const core::Error& failure)
{
    update([&] {
        m_current.LastError = failure.ok() ? std::string() : failure.message();
        m_current.LastFailure = failure;
        return true;
    });
}

void State::ClearLastError()
{
    update([&] {
        // With no text stored nothing is announced, so repeated calls do not fill the subscribers'
        // queues.
        if (m_current.LastError.empty())
            return false;
        m_current.LastError.clear();
        m_current.LastFailure = core::Error();
        return true;
    });
}

} // namespace audio
