#include "internal/ui/shell/Shutdown.h"

#include "internal/core/Log.h"
#include "internal/core/Required.h"
#include "internal/core/Task.h"

namespace ui {

namespace {

// A failing step must not keep the remaining steps from running.
void step(const char* name, const std::function<void()>& fn)
{
    if (!fn)
        return;
    auto failure = core::runCatching(fn);
    if (!failure.empty())
        core::logf("shutdown: %s failed: %s", std::string(name), failure);
}

} // namespace

Shutdown::Shutdown(ShutdownParts parts)
    : m_parts(std::move(parts))
{
}

void Shutdown::quitApplication()
{
    if (m_started.exchange(true))
        return;
    step("save_main_window_geometry", m_parts.saveMainWindowGeometry);
    step("save_pending_corrections", m_parts.savePendingCorrections);
    shutdownApp();
    step("close_speaker_window", m_parts.closeSpeakerWindow);
    step("close_language_windows", m_parts.closeLanguageWindows);
    step("close_background_image_window", m_parts.closeBackgroundImageWindow);
    step("close_settings_windows", m_parts.closeSettingsWindows);
    step("quit", m_parts.quitEventLoop);
}

void Shutdown::shutdownApp()
{
    step("hide_single_window", m_parts.hideSingleWindow);
    step("stop_voice_output", m_parts.stopVoiceOutput);
    step("cancel_recognition", [&] {
        if (!m_parts.takeRecognitionCancel)
            return;
        // Taken under the session lock inside the hook, called here without it.
        if (auto cancel = m_parts.takeRecognitionCancel())
            cancel();
    });
    step("await_recognition", m_parts.awaitRecognitionEnd);
    step("unsubscribe_chunks", m_parts.unsubscribeChunks);
    step("unsubscribe_state", m_parts.unsubscribeState);
    step("end_capture_monitor", m_parts.endCaptureMonitor);
    step("stop_recorder", [&] {
        if (!m_parts.stopRecorder)
            return;
        auto& clock = core::required(m_parts.clock, "the shutdown: a clock");
        // The deadline error of a capture that does not end is ignored.
        (void)m_parts.stopRecorder(core::Context::background(clock).withTimeout(kRecorderStopWait));
    });
    // The session ended above; what it posted runs now, then nothing more.
    step("drain_ui_tasks", m_parts.drainUITasks);
    step("diag_complete", [&] {
        if (m_parts.diagLine)
            m_parts.diagLine("app_shutdown_complete");
    });
    step("close_diag", m_parts.closeDiag);
    step("stop_translation_debounce", m_parts.stopTranslationDebounce);
    step("stop_ui_pump", m_parts.stopUIPump);
}

} // namespace ui
