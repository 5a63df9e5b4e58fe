// The translation panel's neighbours as the shell joins them: the subtitle
// windows follow the target selection, the hide-translation button its
// count, the voice panel and the start and stop buttons their states.
#include "internal/ui/shell/Shell.h"

namespace ui {

TranslationPanelHooks Shell::translationPanelHooks()
{
    TranslationPanelHooks h;
    h.refreshHideTranslationButton = [this] {
        if (m_display)
            m_display->controls().refreshHideTranslationButton();
    };
    h.refreshVoiceOutputPanel = [this] {
        if (m_voicePanel)
            m_voicePanel->refreshVoiceOutputPanel();
    };
    h.setSourceWindowTitle = [this] {
        ST_ASSERT_UI_THREAD(m_ctx.queue());
        m_display->windows().setSourceWindowTitle();
    };
    // The caller runs it as a window operation and waits; the windows touch
    // their widgets on the main thread themselves.
    h.syncLanguageWindows = [this] { m_display->windows().syncLanguageWindows(); };
    h.recognitionRunning = [this] { return m_joint && m_joint->recognition().control->asrRunning(); };
    h.stopASR = [this] { m_joint->recognition().control->stopASR(); };
    h.updateStartStopButtons = [this] {
        if (m_startStop)
            m_startStop->updateStartStopButtons();
    };
    h.updateEngineStatusLabel = [this] {
        if (m_joint)
            m_joint->recognition().control->updateEngineStatusLabel();
    };
    h.meetingTranslationHint = [this] { return m_meeting ? m_meeting->selection().currentMeetingDomain().TranslationHint : std::string(); };
    return h;
}

} // namespace ui
