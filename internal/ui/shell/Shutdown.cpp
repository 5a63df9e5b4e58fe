#include "internal/ui/shell/Shutdown.h"

#include "internal/core/Log.h"
#include "internal/core/Task.h"

namespace ui {

Shutdown::Shutdown(ShutdownSteps& steps, core::QuitDeadline& deadline)
    : m_steps(steps)
    , m_deadline(deadline)
{
}

void Shutdown::step(const char* name, const std::function<void()>& fn)
{
    {
        std::lock_guard lock(m_begunMu);
        if (!m_begun.insert(name).second)
            return;
    }
    // A failing step must not keep the remaining steps from running.
    auto failure = core::runCatching(fn);
    if (!failure.empty())
        core::logf("shutdown: %s failed: %s", std::string(name), failure);
}

void Shutdown::quitApplication()
{
    m_deadline.arm("quit");
    if (m_started.exchange(true))
        return;
    auto& s = m_steps;
    step("save_main_window_geometry", [&] { s.saveMainWindowGeometry(); });
    step("save_pending_corrections", [&] { s.savePendingCorrections(); });
    shutdownApp(true);
    step("close_speaker_window", [&] { s.closeSpeakerWindow(); });
    step("close_language_windows", [&] { s.closeLanguageWindows(); });
    step("close_background_image_window", [&] { s.closeBackgroundImageWindow(); });
    step("close_settings_windows", [&] { s.closeSettingsWindows(); });
    step("quit", [&] { s.quitEventLoop(); });
}

void Shutdown::displayLost(std::string_view display)
{
    m_deadline.arm("display_lost");
    m_started.store(true);
    auto& s = m_steps;
    step("diag_display_lost", [&] { s.diagLine(core::sprintf("app_display_lost display=%q", std::string(display))); });
    step("save_pending_corrections", [&] { s.savePendingCorrections(); });
    shutdownApp(false);
}

void Shutdown::shutdownApp(bool windows)
{
    auto& s = m_steps;
    if (windows)
        step("hide_single_window", [&] { s.hideSingleWindow(); });
    step("close_sound_system", [&] { s.closeSoundSystem(); });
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
        // Ends early only as the deadline passes, which ends the process.
        (void)s.stopRecorder(m_deadline.context());
    });
    // The session ended above; what it posted runs now, then nothing more
    // (without a display, nothing: it would only show the session's end).
    if (windows)
        step("drain_ui_tasks", [&] { s.drainUITasks(); });
    step("diag_complete", [&] { s.diagLine("app_shutdown_complete"); });
    step("close_diag", [&] { s.closeDiag(); });
    step("stop_translation_debounce", [&] { s.stopTranslationDebounce(); });
    step("stop_ui_pump", [&] { s.stopUIPump(); });
}

} // namespace ui
