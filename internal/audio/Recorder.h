#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/audio/AppSources.h"
#include "internal/audio/CaptureSession.h"
#include "internal/audio/PCMChunk.h"
#include "internal/audio/State.h"
#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/QuitDeadline.h"
#include "internal/core/Result.h"
#include "internal/core/TaskGroup.h"
#include "internal/platform/Audio.h"
#include "internal/platform/Processes.h"

namespace audio {

inline const core::Error ErrNoCaptureDevice { "no active capture device found" };
// A device stream that delivered, then nothing for noSoundAfter: the sound
// system or the device stalls. Over as soon as sound arrives again.
inline const core::Error ErrNoSoundArrives { "the input delivers no sound" };
inline constexpr core::Duration noSoundAfter = std::chrono::seconds(3);
// Start's answer when Stop ended the session before its first opening.
inline const core::Error ErrCaptureStoppedBeforeStart { "capture stopped before it started" };

// What capture talks to. The sound system and the processes are required
// (the application context's, or a test's fakes); the others have defaults.
struct RecorderOptions {
    std::shared_ptr<platform::AudioSystem> audio;
    std::shared_ptr<platform::Processes> processes;
    core::Clock* clock = nullptr;
    // The test audio file; empty for live capture. Default: none (the
    // program passes testAudioFilePath of its environment).
    std::function<std::string()> testAudioPath;
};

// The single front of audio capture: the device list, the chosen device, one
// capture task at a time, and the chunks it hands to every subscriber without
// ever waiting for one. Safe from any thread.
//
// Lock order: the recorder lock may be held while the registry lock is taken,
// never the other way round; neither is held while publishing or waiting.
class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    Recorder(std::shared_ptr<State> state, RecorderOptions opts);

    QueueSubscription<PCMChunk> SubscribeChunks(int capacity);
    void SetChunkDurationMS(int ms);
    int ChunkDurationMS() const;
    void SetSelectedDevice(std::string id);
    std::string SelectedDevice() const;
    bool SwitchDevice(std::string id);
    std::string CaptureDeviceID() const;
    core::Result<> RefreshDevices();
    core::Result<> Start();
    // Waits for the capture task at most until ctx ends; meanwhile the
    // capture is listed under the quit's deadline of the thread that made
    // the recorder (core::QuitDeadline).
    core::Result<> Stop(const core::Context& ctx);

    // Used by the capture task.
    void publishChunk(const PCMChunk& chunk);
    void publishEndOfStream();
    int samplesPerChunk() const;
    State& state() const { return *m_state; }
    platform::AudioSystem& audioSystem() const { return *m_audio; }
    platform::Processes& processes() const { return *m_processes; }
    core::Clock& clock() const { return *m_clock; }
    std::string testAudioPath() const { return m_testAudioPath(); }

private:
    core::Result<> startCapture();
    std::shared_ptr<CaptureSession> runningSession() const;

    const std::shared_ptr<State> m_state;
    const std::shared_ptr<platform::AudioSystem> m_audio;
    const std::shared_ptr<platform::Processes> m_processes;
    core::Clock* const m_clock;
    const std::function<std::string()> m_testAudioPath;
    const std::weak_ptr<core::QuitDeadline> m_deadline;
    // The applications' names its device lists found.
    AppNameCache m_appNames;

    mutable std::mutex m_mu; // recorder lock
    std::vector<std::shared_ptr<core::BoundedQueue<PCMChunk>>> m_chunkSubs;
    int m_chunkDurationMS = 500;
    std::string m_selectedDevice;

    mutable std::mutex m_registryMu; // registry lock
    std::shared_ptr<CaptureSession> m_session;

    // The capture tasks, each holding the recorder until its loop ends, so
    // the last one ends before the recorder goes (or is the one that ends it).
    core::TaskGroup m_captureTasks;
};

std::shared_ptr<Recorder> NewRecorder(std::shared_ptr<State> state, RecorderOptions opts = {});

// The body of the capture task (CaptureLoop.cpp).
void captureLoop(std::shared_ptr<Recorder> rec, std::shared_ptr<CaptureSession> session);

} // namespace audio
