#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/audio/Device.h"
#include "internal/audio/QueueSubscription.h"
#include "internal/core/Error.h"

namespace audio {

// Everything the operator sees about capture, as one self-contained value.
struct Snapshot {
    std::vector<Device> Devices;
    std::string SelectedDeviceID;
    double Level = 0;  // smoothed input level 0..1
    bool Clipping = false;
    bool CaptureRunning = false;
    // What failed last, as text (the log's) and as the error, whose kind
    // says what the operator is told (empty while nothing fails).
    std::string LastError;
    core::Error LastFailure;
    std::chrono::system_clock::time_point UpdatedAt {}; // zero until the first update
    // Grows with every announced change: a reader that learnt a newer fact
    // elsewhere can tell an older snapshot still on its way.
    std::uint64_t Serial = 0;
};

// The one place that holds and announces the capture state. Writers never
// wait for a reader: each subscriber's queue drops its oldest snapshot when
// full. Safe from any thread.
class State {
public:
    State() = default;

    audio::Snapshot Snapshot() const;
    // A queue of `capacity` (at least 1) snapshots; once the state was ever
    // updated, the current snapshot is its first element.
    QueueSubscription<audio::Snapshot> Subscribe(int capacity);

    void UpdateDevices(std::vector<Device> devices);
    void UpdateSelectedDevice(std::string id);
    // Limited to 0..1, then smoothed: 0.35 x new + 0.65 x previous.
    void UpdateLevel(double level);
    // Announces only a change.
    void UpdateClipping(bool on);
    void UpdateCaptureRunning(bool on);
    void UpdateLastError(std::string text);
    // The failure with its kind; an empty error clears it.
    void UpdateLastError(const core::Error& failure);
    // Capture delivers: whatever failed before (a listing or a read the
    // server did not answer) is over. Announces only a change.
    void ClearLastError();

private:
    using Queue = core::BoundedQueue<audio::Snapshot>;
    template<class F>
    void update(F&& change);

    mutable std::shared_mutex m_mu;
    audio::Snapshot m_current;
    std::vector<std::shared_ptr<Queue>> m_subs;
    double m_smoothed = 0;
    bool m_smoothedSet = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

std::shared_ptr<State> NewState();

} // namespace audio
