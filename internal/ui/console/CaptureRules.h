#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "internal/audio/Device.h"
#include "internal/audio/State.h"
#include "internal/core/Error.h"
#include "toolkit/Geometry.h"

// The rules behind the capture controls that need no widget: the input
// drop-down's labels, the level meter's colours and fall, and which audio
// state snapshots are worth a UI update.
namespace ui {

// One entry of the input drop-down: what it shows and the device it picks.
struct InputDeviceOption {
    std::string label;
    std::string deviceID;
};

// The drop-down's entries in device order. A device without a name is
// "麦克风 n" (n its position from 1). Names shared by several devices get the
// start of their id in brackets: at least 10 bytes, longer where the starts
// of two ids agree, never cutting a character, so every entry differs from
// every other and each device can be chosen.
std::vector<InputDeviceOption> inputDeviceOptions(const std::vector<audio::Device>& devices);

// The colour of meter cell `index` of 50: green at the left, red at the right.
toolkit::Color levelBarColor(int index);
inline constexpr toolkit::Color LevelBarUnlit { 30, 30, 30, 255 };
inline constexpr int LevelBarCount = 50;

// A capture failure in the operator's words: what happened and what to do
// (the error's own text goes to the log).
std::string captureFailureWords(const core::Error& failure);

// One text that changes whenever any listed device's id, label or rate does.
std::string deviceListSignature(const std::vector<audio::Device>& devices);

// The meter's shown level: a rise shows at once, a drop falls by at most
// 0.02 per update.
struct LevelMeterModel {
    double displayed = 0;
    int percentShown = -1;

    // Applies level `level`; true when the shown percent changed (then
    // `percentShown` and `lit()` are the new ones).
    bool apply(double level);
    int lit() const;
};

// Decides which snapshots the watching task posts: only level changes are
// held back, to one update per 40 ms; everything else goes at once. The
// watching task asks; the UI task records what it applied. Safe from any
// thread.
class AudioStateThrottle {
public:
    static constexpr std::chrono::milliseconds LevelInterval { 40 };

    // True when the snapshot should be posted now; then it notes `now` as
    // the time of the last post.
    bool shouldPost(const audio::Snapshot& s, const std::string& signature, std::chrono::steady_clock::time_point now);
    // What the window shows after an applied update.
    void noteApplied(const audio::Snapshot& s, const std::string& signature);

private:
    mutable std::mutex m_mu;
    std::string m_signature, m_selected, m_error;
    bool m_running = false, m_clipping = false;
    bool m_posted = false;
    std::chrono::steady_clock::time_point m_lastPost {};
};

} // namespace ui
