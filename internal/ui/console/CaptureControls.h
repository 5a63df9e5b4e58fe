#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/audio/Recorder.h"
#include "internal/audio/State.h"
#include "internal/core/Clock.h"
#include "internal/core/StringPreferences.h"
#include "internal/core/TaskGroup.h"
#include "internal/ui/app/AccountSessionPort.h"
#include "internal/ui/console/CaptureRules.h"
#include "internal/ui/look/ControlWidgets.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Select.h"

// The control window's capture controls: the input drop-down, the level
// meter with its caption and the clip warning, the capture button, and the
// closures that start, stop and follow capture. Widgets change on the UI
// thread only (checked); starts and stops run in background tasks whose
// results come back as UI tasks.
namespace ui {

struct CaptureWidgets {
    std::shared_ptr<toolkit::Select> inputSelect;
    std::vector<std::shared_ptr<toolkit::Rectangle>> levelBars; // 50
    std::shared_ptr<toolkit::Label> levelCaption;
    std::shared_ptr<toolkit::Text> clipWarning;
    // The meter's background, once the window is laid out.
    std::function<std::shared_ptr<toolkit::Rectangle>()> meterBack;
    RoundedButton captureButton;
};

// Recognition as capture reaches it.
class CaptureConsolePort {
public:
    virtual ~CaptureConsolePort() = default;
    // Any thread.
    virtual bool recognitionRunning() const = 0;
    // Recognition start, called again once capture runs for it (UI thread).
    virtual void startRecognition() = 0;
    // The test audio file; empty for live capture. Any thread.
    virtual std::string testAudioPath() const = 0;
};

struct CaptureControlsParts {
    UITaskQueue* queue = nullptr;
    core::Clock* clock = nullptr;
    std::shared_ptr<audio::Recorder> recorder;
    core::StringPreferenceStore* prefs = nullptr;
    DiagLoggerPtr diag;
    // Absent: no recognition, live capture.
    CaptureConsolePort* console = nullptr;
    // The control window's status line (UI thread); absent: none.
    StatusLine* status = nullptr;
};

class CaptureControls final : public AccountSessionPort {
public:
    // The chosen input is the preference's once the first listing of the
    // devices (refreshInputDevicesLoop) finds the recorder kept it.
    CaptureControls(CaptureControlsParts parts, CaptureWidgets widgets);
    ~CaptureControls();
    CaptureControls(const CaptureControls&) = delete;
    CaptureControls& operator=(const CaptureControls&) = delete;

    // Bodies of "audio_state_subscription" and "audio_device_refresh".
    void watchAudioState(const std::shared_ptr<core::BoundedQueue<audio::Snapshot>>& snapshots, std::stop_token st);
    void refreshInputDevicesLoop(std::stop_token st);
    // Takes no more start and stop tasks and waits for those running, under
    // the quit's deadline (shutdown). The tasks still running once it passed
    // (its end returned: a test's).
    std::vector<std::string> stopTasks();

    bool startLocalCapture();
    bool stopLocalCapture();
    void refreshCaptureButton();
    void toggleCapture();
    void ensureCaptureRunning();
    // Login arms the monitor and starts capture; logout disarms and stops.
    void armCaptureMonitor();
    void stopCaptureMonitor();
    // The session: the monitor follows it.
    void onLogin(const SessionUser&) override { armCaptureMonitor(); }
    void onLogout() override { stopCaptureMonitor(); }
    // The quit: the monitor is disarmed and the starts and stops under way
    // are waited for, so nothing starts capture again once the recorder has
    // stopped. Later taps and ticks start nothing.
    void endCaptureForQuit();
    void onInputDeviceSelected(const std::string& label);
    void switchInputDeviceLive();
    // Recognition start's check: true when capture runs on the chosen input.
    // Otherwise the start is kept: once the capture start or switch under
    // way ends, recognition is started again (a capture that did not start
    // says so instead), unless the request was dropped meanwhile.
    bool ensureCaptureForASR();
    // Drops a recognition start that waits for capture; whether one waited.
    bool dropRecognitionRequest();
    bool recognitionRequested() const { return m_recognitionWaits; }
    bool restartCaptureForDevice(std::function<void(bool)> done);

    void applyAudioState(const audio::Snapshot& s, const std::string& signature);
    void showClipIndicator(bool on);
    void applyInputDeviceList(const std::vector<audio::Device>& devices, const std::string& selectedID);

    std::string chosenInputDevice() const;
    audio::Recorder& recorder() const { return *m_p.recorder; }
    bool captureRunning() const { return m_running.load(); }
    bool captureBusy() const { return m_busy.load(); }
    // How many "audio_state" updates were posted and applied (tests, bench).
    int postedUpdates() const { return m_posted.load(); }
    int appliedUpdates() const { return m_applied; }
    // How many snapshots the watching task has looked at.
    int seenSnapshots() const { return m_seen.load(); }
    // Cells redrawn by the last applied update.
    int lastRedrawnCells() const { return m_lastRedrawn; }
    const std::vector<InputDeviceOption>& inputOptions() const { return m_options; }

private:
    void runTask(std::string name, std::function<void()> fn);
    void post(std::string_view name, std::function<void()> fn);
    void setStatus(const std::string& text);
    bool recognitionRunning() const;
    void startRecognition();
    bool testAudioOn() const;
    bool tryTakeBusy();
    // A capture task ended (busy is free again): the recognition start
    // waiting for it goes on.
    void resumeRecognition();
    // Capture started or stopped by a task: the flag, and the state's serial
    // at that moment so a snapshot from before it cannot undo it.
    void noteRunning(bool on);

    CaptureControlsParts m_p;
    CaptureWidgets m_w;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // The preference's device, read at construction.
    std::string m_stored;
    mutable std::shared_mutex m_chosenMu;
    std::string m_chosen;
    std::vector<InputDeviceOption> m_options; // UI thread

    std::atomic<bool> m_running { false }, m_busy { false }, m_armed { false };
    std::mutex m_runningMu; // m_running's writers and m_runningSerial
    std::uint64_t m_runningSerial = 0;
    bool m_selectionQuiet = false, m_restarted = false; // UI thread
    // A recognition start waits for the capture task under way (UI thread).
    bool m_recognitionWaits = false;

    // What the window shows (UI thread) and what the watcher compares with.
    AudioStateThrottle m_throttle;
    LevelMeterModel m_meter;
    std::vector<toolkit::Color> m_cellColors;
    std::string m_shownSignature, m_shownSelected;
    // The failure the line holds for capture (its kind's words).
    std::string m_shownError;
    // The last error text told to the log.
    std::string m_loggedError;
    // A shown error cleared while capture did not run yet.
    bool m_recoveryUntold = false;
    bool m_shownRunning = false, m_shownClipping = false, m_shownOnce = false;
    std::atomic<int> m_posted { 0 }, m_seen { 0 };
    int m_applied = 0, m_lastRedrawn = 0;

    // The start and stop tasks; none is taken once they were stopped.
    std::mutex m_tasksMu;
    bool m_tasksStopped = false;
    core::TaskGroup m_tasks;
};

} // namespace ui
