// Script mode built in its room and joined to the roads, the display side
// and the control window.
#include "internal/ui/shell/Shell.h"

namespace ui {

// The control window as script mode reaches it.
class Shell::ScriptConsole final : public ScriptConsolePort {
public:
    explicit ScriptConsole(Shell& s)
        : m_s(s)
    {
    }
    void selectSpeakerLanguage(const std::string& label) override { m_s.m_console->sourceLanguageSelect->setSelected(label); }
    void selectTargetLanguages(const std::set<std::string>& labels) override
    {
        m_s.m_translationControls->applyTargetLanguageSelection(labels);
    }
    void refreshLanguageTexts() override
    {
        m_s.m_translationControls->refreshSelectedTargetsLabel();
        m_s.m_translationPanel->refreshVoiceOutputPanel();
    }
    void refreshRecognitionTerms() override
    {
        if (m_s.m_meeting)
            m_s.m_meeting->selection().applyMeetingDomainRecognition();
    }
    void refreshScriptWindow() override
    {
        if (m_s.m_scriptWindowRefresh)
            m_s.m_scriptWindowRefresh();
    }
    void failState(const std::string& text) override { m_s.m_labels->fail(statusSource::scriptState(), text); }
    void stateRecovered() override { m_s.m_labels->recover(statusSource::scriptState()); }

private:
    Shell& m_s;
};

void Shell::buildScriptManager()
{
    m_scriptMode = std::make_unique<ScriptModeJoin>(m_ctx);
    m_script = m_scriptMode->sharedManager();
}

void Shell::joinScript()
{
    m_scriptConsole = std::make_unique<ScriptConsole>(*this);
    m_scriptMode->join(*m_joint,
        ScriptModeNeighbours { .display = m_display.get(), .console = m_scriptConsole.get(), .prefs = m_prefs.get(),
            .diag = diagPrintFnFor(m_diag), .tasks = &m_tasks,
            .damagedFile =
                [this](const core::UnreadFile& unread) {
                    m_damaged.add(unread);
                    // One found once the window shows (the script files
                    // read again in the background) brings the card back
                    // with it.
                    if (!m_shown)
                        return;
                    if (m_damagedCard)
                        m_damagedCard->hide();
                    showDamagedFiles();
                } });
    m_display->joinScriptMode(m_scriptMode.get());
}

} // namespace ui
