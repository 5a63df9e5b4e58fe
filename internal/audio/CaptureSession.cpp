/*
 * Carries the signals between the recorder and the capture task: stop, switch, first result and
 * end. One mutex guards the result, the device id, the pending switch and the pointer to the
 * sleeper's waker. sleep() joins stop and switch in that waker, so either cuts the wait short. The
 * new id must be set before offerSwitch(), or the task may reopen on the old one.
 */
#include "internal/audio/CaptureSession.h"

namespace audio {

CaptureSession::CaptureSession(std::string deviceID)
    : m_deviceID(std::move(deviceID))
{
}

void CaptureSession::markDone()
{
    {
        std::lock_guard lk(m_mu);
        // Changed under the lock, so waitReadyOrDone() cannot miss the notification between
        // testing its condition and going to sleep.
        m_done.request_stop();
    }
    m_cv.notify_all();
}

void CaptureSession::offerReady(core::Error result)
{
    {
        std::lock_guard lk(m_mu);
        if (m_ready)
            return;
        m_ready = std::move(result);
    }
    m_cv.notify_all();
}

std::optional<core::Error> CaptureSession::waitReadyOrDone()
{
    std::unique_lock lk(m_mu);
    m_cv.wait(lk, [&] { return m_ready.has_value() || m_done.stop_requested(); });
    return m_ready;
}

std::string CaptureSession::deviceID() const
{
    std::lock_guard lk(m_mu);
    return m_deviceID;
}

void CaptureSession::setDeviceID(std::string id)
{
    std::lock_guard lk(m_mu);
    m_deviceID = std::move(id);
}

void CaptureSession::offerSwitch()
{
    std::lock_guard lk(m_mu);
    if (m_switchPending)
        return;
    m_switchPending = true;
    if (m_waker)
        m_waker->request_stop();
}

bool CaptureSession::takeSwitch()
{
    std::lock_guard lk(m_mu);
    bool had = m_switchPending;
    m_switchPending = false;
    return had;
}

CaptureSession::Wake CaptureSession::sleep(core::Clock& clock, core::Duration d)
{
    std::stop_source waker;
    {
        std::lock_guard lk(m_mu);
        if (m_stop.stop_requested())
            return Wake::Stop;
        if (m_switchPending)
            return Wake::Switch;
        m_waker = &waker;
    }
    {
        // A stop_callback runs at once if the stop was already requested, so a stop arriving after
        // the check above still wakes the sleeper.
        std::stop_callback onStop(m_stop.get_token(), [&waker] { waker.request_stop(); });
        clock.sleepUntil(clock.now() + d, waker.get_token());
    }
    std::lock_guard lk(m_mu);
    // Cleared under the lock before `waker` goes out of scope, so offerSwitch() cannot reach a
    // dead object. The switch token stays pending for the caller to take.
    m_waker = nullptr;
    if (m_stop.stop_requested())
        return Wake::Stop;
    if (m_switchPending)
        return Wake::Switch;
    return Wake::Timeout;
}

} // namespace audio
