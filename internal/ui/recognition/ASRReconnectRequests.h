#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/UITaskQueue.h"

namespace ui {

// Recognition as a reconnect request reaches it. UI thread.
class ASRRestartPort {
public:
    virtual ~ASRRestartPort() = default;
    virtual bool asrRunning() const = 0;
    virtual void restartASR(bool restart) = 0;
};

// Changes that an engine takes only at a new session (hot words, a meeting
// scene, the script's languages) ask for a reconnect; it is carried out at
// the next applied final result, or 3 s after the first request at the
// latest, so no sentence is cut in the middle.
//
// UI thread only: the timer's expiry comes back through the UI task
// "asr_reconnect_timeout". Create with std::make_shared; pending callbacks
// hold it weakly.
class ASRReconnectRequests : public std::enable_shared_from_this<ASRReconnectRequests> {
public:
    static constexpr core::Duration timeout = std::chrono::seconds(3);

    ASRReconnectRequests(core::Clock& clock, UITaskQueue& queue, DiagLoggerPtr diag = nullptr);
    ~ASRReconnectRequests();
    ASRReconnectRequests(const ASRReconnectRequests&) = delete;
    ASRReconnectRequests& operator=(const ASRReconnectRequests&) = delete;

    // A request made before recognition is set is dropped.
    void setRecognition(std::shared_ptr<ASRRestartPort> recognition);

    void requestASRReconnect(std::string_view reason);
    // Carries out a pending request: "sentence_end" after every applied
    // final result, "timeout" from the timer.
    void reconnectASRAtPause(std::string_view trigger);
    void onASRReconnectTimeout();

    bool pending() const { return m_pending; }

private:
    bool running() const;

    core::Clock& m_clock;
    UITaskQueue& m_queue;
    DiagLoggerPtr m_diag;
    std::shared_ptr<ASRRestartPort> m_recognition;
    bool m_pending = false;
    core::Timer m_timer;
    // Tells the expiry of the armed timer from one that was stopped after it
    // had already posted its task. The expiry reads it on the clock's thread.
    std::atomic<std::uint64_t> m_armed { 0 };
};

} // namespace ui
