// The quit's steps as the shell carries them out over what it built.
#include "internal/ui/shell/Shell.h"

namespace ui {

// The quit's steps over what the shell built.
class Shell::QuitSteps final : public ShutdownSteps {
public:
    explicit QuitSteps(Shell& s)
        : m_s(s)
    {
    }
    void saveMainWindowGeometry() override
    {
        std::optional<windowctl::Point> pos;
        if (auto got = m_s.m_windowCtl->GetPosition(m_s.m_window.get()))
            pos = *got;
        ui::saveMainWindowGeometry(m_s.m_app.preferences(), MainWindowSnapshot { m_s.m_window->canvas().size(), pos });
        // Written now, while the diagnostics log still takes a failure; the
        // changes of the later steps go with the application's last write.
        (void)m_s.m_app.preferences().flush();
    }
    void savePendingCorrections() override
    {
        if (m_s.m_meetingAI)
            m_s.m_meetingAI->savePendingCorrections();
    }
    void closeSpeakerWindow() override { m_s.m_display->closeSubtitleWindows(); }
    // Closed with the speaker window: the display hides every shown one.
    void closeLanguageWindows() override { }
    void closeBackgroundImageWindow() override { m_s.m_displayConsole->closeBackgroundImageWindow(); }
    void closeSettingsWindows() override
    {
        if (m_s.m_displayConsole)
            m_s.m_displayConsole->closeSettingsWindows();
        if (m_s.m_consoleWindows)
            m_s.m_consoleWindows->closeWindows();
    }
    void quitEventLoop() override
    {
        if (m_s.m_shown)
            m_s.m_app.quit();
    }
    void hideSingleWindow() override { m_s.m_display->hideSingleWindow(); }
    void closeSoundSystem() override
    {
        if (m_s.m_audio)
            m_s.m_audio->close();
    }
    void stopVoiceOutput() override { m_s.m_voice->StopAll(); }
    std::function<void()> takeRecognitionCancel() override
    {
        auto control = m_s.m_joint->recognition().control;
        if (!control->asrRunning())
            return {};
        return [control] { control->stopASR(); };
    }
    // A session that does not end cannot hold the quit past its deadline.
    void awaitRecognitionEnd() override { m_s.noteOutlived(m_s.m_joint->recognition().control->waitSessionsEnded()); }
    // The feed removes its subscription as it ends.
    void unsubscribeChunks() override { m_s.m_tasks.requestStop("audio_chunk_feed"); }
    void unsubscribeState() override { m_s.m_stateSubscription.reset(); }
    void endCaptureMonitor() override { m_s.m_capture->endCaptureForQuit(); }
    core::Result<> stopRecorder(const core::Context& ctx) override { return m_s.m_recorder->Stop(ctx); }
    void drainUITasks() override
    {
        // The kept tasks the ended session posted: bounded, so a task that
        // posts again cannot keep the quit alive.
        auto& q = m_s.m_ctx.queue();
        for (int i = 0; i < 16 && q.depth() > 0; ++i)
            q.pumpUITasks();
    }
    void diagLine(std::string_view l) override { diagPrintf(m_s.m_diag, "%s", std::string(l)); }
    void closeDiag() override
    {
        if (m_s.m_diag)
            (void)m_s.m_diag->Close();
    }
    void stopTranslationDebounce() override { m_s.m_joint->translation().dispatch.stopDebounce(); }
    void stopUIPump() override { m_s.m_ctx.queue().stop(); }

private:
    Shell& m_s;
};

void Shell::buildQuit()
{
    m_quitSteps = std::make_shared<QuitSteps>(*this);
    m_shutdown = std::make_unique<Shutdown>(*m_quitSteps, m_ctx.quitDeadline());
    m_window->setCloseIntercept([this] {
        m_ctx.quitDeadline().arm("console_close");
        m_shutdown->quitApplication();
    });
}

} // namespace ui
