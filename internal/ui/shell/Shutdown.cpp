#include "internal/ui/shell/Shutdown.h"

#include "internal/core/Log.h"
#include "internal/core/Task.h"

namespace ui {

namespace {

// A failing step must not keep the remaining steps from running.
void step(const char* name, const std::function<void()>& fn)
{
    auto failure = core::runCatching(fn);
    if (!failure.empty())
        core::logf("shutdown: %s failed: %s", std::string(name), failure);
}

} // namespace

Shutdown::Shutdown(core::Clock& clock, ShutdownSteps& steps)
    : m_clock(clock)
    , m_steps(steps)
{
}

void Shutdown::quitApplication()
{
    if (m_started.exchange(true))
        return;
    auto& s = m_steps;
    step("save_main_window_geometry", [&] { s.saveMainWindowGeometry(); });
    step("save_pending_corrections", [&] { s.savePendingCorrections(); });
    shutdownApp();
    step("close_speaker_window", [&] { s.closeSpeakerWindow(); });
    step("close_language_windows", [&] { s.closeLanguageWindows(); });
    step("close_background_image_window", [&] { s.closeBackgroundImageWindow(); });
    step("close_settings_windows", [&] { s.closeSettingsWindows(); });
    step("quit", [&] { s.quitEventLoop(); });
}

void Shutdown::shutdownApp()
{
    auto& s = m_steps;
    step("hide_single_window", [&] { s.hideSingleWindow(); });
    step("stop_voice_output", [&] { s.stopVoiceOutput(); });
    step("cancel_recognition", [&] {
        // Taken under the session lock inside the step, called here without it.
        if (auto cancel = s.takeRecognitionCancel())
            cancel();
    });
    step("await_recognition", [&] { s.awaitRecognitionEnd(); });
    step("unsubscribe_chunks", [&] { s.unsubscribeChunks(); });
    step("unsubscribe_state", [&] { s.unsubscribeState(); });
    step("end_capture_monitor", [&] { s.endCaptureMonitor(); });
    step("stop_recorder", [&] {
        // The deadline error of a capture that does not end is ignored.
        (void)s.stopRecorder(core::Context::background(m_clock).withTimeout(kRecorderStopWait));
    });
    // The session ended above; what it posted runs now, then nothing more.
    step("drain_ui_tasks", [&] { s.drainUITasks(); });
    step("diag_complete", [&] { s.diagLine("app_shutdown_complete"); });
    step("close_diag", [&] { s.closeDiag(); });
    step("stop_translation_debounce", [&] { s.stopTranslationDebounce(); });
    step("stop_ui_pump", [&] { s.stopUIPump(); });
}

} // namespace ui
