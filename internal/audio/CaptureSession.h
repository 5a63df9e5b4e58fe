#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "internal/core/Clock.h"
#include "internal/core/Error.h"

namespace audio {

// One run of the capture task: how the recorder and the task talk.
class CaptureSession {
public:
    explicit CaptureSession(std::string deviceID);

    // stopCh: set once by the recorder.
    void requestStop() { m_stop.request_stop(); }
    bool stopRequested() const { return m_stop.stop_requested(); }
    std::stop_token stopToken() const { return m_stop.get_token(); }

    // doneCh: set by the task when it has fully ended.
    void markDone();
    bool done() const { return m_done.stop_requested(); }
    std::stop_token doneToken() const { return m_done.get_token(); }

    // readyCh, one slot: the result of the first opening (an empty error for
    // success). Only the first offer is kept.
    void offerReady(core::Error result);
    // Waits for the first result, or for the task's end without one (nullopt).
    std::optional<core::Error> waitReadyOrDone();

    // The device the task opens at its next (re)opening.
    std::string deviceID() const;
    void setDeviceID(std::string id);

    // switchCh, one slot: a token asks the task to reopen on deviceID().
    void offerSwitch();
    bool takeSwitch();

    enum class Wake { Timeout, Stop, Switch };
    // Sleeps on the clock until `d` passed, a stop, or a switch token.
    Wake sleep(core::Clock& clock, core::Duration d);

private:
    std::stop_source m_stop;
    std::stop_source m_done;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::optional<core::Error> m_ready;
    std::string m_deviceID;
    bool m_switchPending = false;
    std::stop_source* m_waker = nullptr;
};

} // namespace audio
