#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/QuitDeadline.h"
#include "internal/core/Result.h"

// Closing the program: what must survive the run is saved, every long-lived
// activity stops, the other windows close and the event loop is told to
// end. The order is kept here; the steps are the shell's, which owns what
// each one ends.
namespace ui {

// The steps of the quit, as the shell offers them. A step that throws is
// logged and the rest still run.
class ShutdownSteps {
public:
    virtual ~ShutdownSteps() = default;

    // quitApplication.
    virtual void saveMainWindowGeometry() = 0;
    virtual void savePendingCorrections() = 0;
    virtual void closeSpeakerWindow() = 0;
    virtual void closeLanguageWindows() = 0;
    // Saves the background image window's place and closes it.
    virtual void closeBackgroundImageWindow() = 0;
    // The console's settings windows: closed while what they show and
    // change is still there.
    virtual void closeSettingsWindows() = 0;
    virtual void quitEventLoop() = 0;

    // shutdownApp.
    virtual void hideSingleWindow() = 0;
    // Nothing needs the sound server from here on: every call waiting for
    // it (a server that does not answer keeps one up to seconds) returns
    // now, so the steps and tasks below end.
    virtual void closeSoundSystem() = 0;
    virtual void stopVoiceOutput() = 0;
    // Takes the running session's cancel function out of its cell under the
    // session lock; the caller calls it after the lock is released.
    virtual std::function<void()> takeRecognitionCancel() = 0;
    // Waits for the cancelled session's tasks to hand in what they still
    // hold (a final result posted as a kept UI task), under the deadline.
    virtual void awaitRecognitionEnd() = 0;
    virtual void unsubscribeChunks() = 0;
    virtual void unsubscribeState() = 0;
    // Disarms the capture monitor and waits for the capture starts and stops
    // under way, so the recorder's stop below is the last word.
    virtual void endCaptureMonitor() = 0;
    // Waits for the capture to end until `ctx` ends (the deadline passed).
    virtual core::Result<> stopRecorder(const core::Context& ctx) = 0;
    // Runs the UI tasks still queued (the committed final among them) on the
    // calling thread before the pump stops; bounded by the caller.
    virtual void drainUITasks() = 0;
    virtual void diagLine(std::string_view line) = 0;
    virtual void closeDiag() = 0;
    virtual void stopTranslationDebounce() = 0;
    virtual void stopUIPump() = 0;
};

class Shutdown {
public:
    // Both must outlive the object. The steps wait without bounds of their
    // own: the first quit arms `deadline`, and its passing ends every wait
    // (and the process).
    Shutdown(ShutdownSteps& steps, core::QuitDeadline& deadline);

    // The main window's close intercept and the update flow's end. A second
    // call (a second close while the first is still running, or after it)
    // does nothing. Arms the deadline unless a request before did.
    void quitApplication();
    bool started() const { return m_started.load(); }

    // The display is gone: no window can be shown, closed or asked again,
    // and the process ends right after. The quit's steps run in its order,
    // less those that need a window (the geometry, hiding and closing
    // windows, the UI tasks that would show what the ended session said,
    // the loop's end): what the quit saves is saved and every activity
    // stops. A quit that was under way when the display went never comes
    // back from its window call; the steps it had not begun run here.
    // Main thread.
    void displayLost(std::string_view display);

private:
    void shutdownApp(bool windows);
    // Runs `fn` unless a step of that name began before; a failure is logged
    // and the remaining steps still run.
    void step(const char* name, const std::function<void()>& fn);

    ShutdownSteps& m_steps;
    core::QuitDeadline& m_deadline;
    std::atomic<bool> m_started { false };
    std::mutex m_begunMu;
    std::set<std::string_view> m_begun;
};

} // namespace ui
