/*
 * Delays a recognition restart until a pause, or until a timeout when no pause comes. The timer
 * callback only queues a UI task, which ends in reconnectASRAtPause like a real pause does. While
 * one request is pending, further ones are logged and folded into it.
 */
#include "internal/ui/recognition/ASRReconnectRequests.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"

namespace ui {

ASRReconnectRequests::ASRReconnectRequests(core::Clock& clock, UITaskQueue& queue, DiagLoggerPtr diag)
    : m_clock(clock)
    , m_queue(queue)
    , m_diag(std::move(diag))
{
}

ASRReconnectRequests::~ASRReconnectRequests()
{
    m_timer.cancel();
}

void ASRReconnectRequests::setRecognition(std::shared_ptr<ASRRestartPort> recognition)
{
    m_recognition = std::move(recognition);
}

bool ASRReconnectRequests::running() const
{
    return m_recognition && m_recognition->asrRunning();
}

void ASRReconnectRequests::requestASRReconnect(std::string_view reason)
{
    if (!running())
        return;
    diagPrintf(m_diag, "asr_reconnect_requested reason=%q pending=%t", reason, m_pending);
    if (m_pending)
        return;
    m_pending = true;
    const std::uint64_t armed = ++m_armed;
    std::weak_ptr<ASRReconnectRequests> weak = weak_from_this();
    // The weak pointer lets a late callback find the object gone; it locks only if a shared_ptr
    // owns this object.
    m_timer = m_clock.after(timeout, [weak, armed] {
        if (auto self = weak.lock(); self && self->m_armed.load() == armed)
            self->onASRReconnectTimeout();
    });
}

void ASRReconnectRequests::onASRReconnectTimeout()
{
    std::weak_ptr<ASRReconnectRequests> weak = weak_from_this();
    const std::uint64_t armed = m_armed.load();
    m_queue.enqueueUI(uiTaskASRReconnectTimeout, [weak, armed] {
        auto self = weak.lock();
        if (self && self->m_armed.load() == armed)
            self->reconnectASRAtPause("timeout");
    });
}

void ASRReconnectRequests::reconnectASRAtPause(std::string_view trigger)
{
    if (!m_pending)
        return;
    // Cleared before the running check, so a request left over from a stopped recognition is
    // dropped.
    m_pending = false;
    m_timer.cancel();
    m_timer = {};
    // Outdates a timeout task already queued, which cancel cannot reach: armed as 1, it finds 2
    // and does nothing.
    ++m_armed;
    if (!running())
        return;
    diagPrintf(m_diag, "asr_reconnect_at_pause trigger=%q", trigger);
    m_recognition->restartASR(true);
}

} // namespace ui
