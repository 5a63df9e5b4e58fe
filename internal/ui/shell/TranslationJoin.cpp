// The translation panel's neighbours as the shell joins them: the subtitle
// windows follow the target selection, the hide-translation button its
// count, the voice panel and the start and stop buttons their states.
#include "internal/ui/shell/Shell.h"

namespace ui {

class Shell::TranslationNeighbours final : public TranslationPanelPort {
public:
    explicit TranslationNeighbours(Shell& s)
        : m_s(s)
    {
    }
    void refreshHideTranslationButton() override
    {
        if (m_s.m_display)
            m_s.m_display->controls().refreshHideTranslationButton();
    }
    void refreshVoiceOutputPanel() override
    {
        if (m_s.m_voicePanel)
            m_s.m_voicePanel->refreshVoiceOutputPanel();
    }
    void setSourceWindowTitle() override
    {
        ST_ASSERT_UI_THREAD(m_s.m_ctx.queue());
        m_s.m_display->windows().setSourceWindowTitle();
    }
    // The caller runs it as a window operation and waits; the windows touch
    // their widgets on the main thread themselves.
    void syncLanguageWindows() override { m_s.m_display->windows().syncLanguageWindows(); }
    bool recognitionRunning() const override
    {
        return m_s.m_joint && m_s.m_joint->recognition().control->asrRunning();
    }
    void stopASR() override { m_s.m_joint->recognition().control->stopASR(); }
    void updateStartStopButtons() override
    {
        if (m_s.m_startStop)
            m_s.m_startStop->updateStartStopButtons();
    }
    void updateEngineStatusLabel() override
    {
        if (m_s.m_joint)
            m_s.m_joint->recognition().control->updateEngineStatusLabel();
    }
    std::string meetingTranslationHint() const override
    {
        return m_s.m_meeting ? m_s.m_meeting->selection().currentMeetingDomain().TranslationHint : std::string();
    }

private:
    Shell& m_s;
};

TranslationPanelPort& Shell::translationNeighbours()
{
    if (!m_translationNeighbours)
        m_translationNeighbours = std::make_shared<TranslationNeighbours>(*this);
    return *m_translationNeighbours;
}

} // namespace ui
