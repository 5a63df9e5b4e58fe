#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Result.h"

// Closing the program: what must survive the run is saved, every long-lived
// activity stops, the other windows close and the event loop is told to
// end. Each part is a function the shell fills; an absent one is skipped.
namespace ui {

struct ShutdownParts {
    core::Clock* clock = nullptr;

    // quitApplication.
    std::function<void()> saveMainWindowGeometry;
    std::function<void()> savePendingCorrections;
    std::function<void()> closeSpeakerWindow;
    std::function<void()> closeLanguageWindows;
    // Saves the background image window's place and closes it.
    std::function<void()> closeBackgroundImageWindow;
    // The console's settings windows: closed while what they show and
    // change is still there.
    std::function<void()> closeSettingsWindows;
    std::function<void()> quitEventLoop;

    // shutdownApp.
    std::function<void()> hideSingleWindow;
    std::function<void()> stopVoiceOutput;
    // Takes the running session's cancel function out of its cell under the
    // session lock; the caller calls it after the lock is released.
    std::function<std::function<void()>()> takeRecognitionCancel;
    // Waits (bounded) for the cancelled session's tasks to hand in what they
    // still hold: a final result posted as a kept UI task.
    std::function<void()> awaitRecognitionEnd;
    std::function<void()> unsubscribeChunks;
    std::function<void()> unsubscribeState;
    // Disarms the capture monitor and waits for the capture starts and stops
    // under way, so the recorder's stop below is the last word.
    std::function<void()> endCaptureMonitor;
    std::function<core::Result<>(const core::Context&)> stopRecorder;
    // Runs the UI tasks still queued (the committed final among them) on the
    // calling thread before the pump stops; bounded by the caller.
    std::function<void()> drainUITasks;
    std::function<void(std::string_view)> diagLine;
    std::function<void()> closeDiag;
    std::function<void()> stopTranslationDebounce;
    std::function<void()> stopUIPump;
};

inline constexpr auto kRecorderStopWait = std::chrono::seconds(3);

class Shutdown {
public:
    explicit Shutdown(ShutdownParts parts);

    // The main window's close intercept and the update flow's end. A second
    // call (a second close while the first is still running, or after it)
    // does nothing.
    void quitApplication();
    bool started() const { return m_started.load(); }

private:
    void shutdownApp();

    ShutdownParts m_parts;
    std::atomic<bool> m_started { false };
};

} // namespace ui
