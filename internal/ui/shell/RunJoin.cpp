// Start and stop as the shell joins them: the control window's side of a
// run, over the joint's live run and the display's.
#include "internal/ui/shell/Shell.h"
#include "internal/ui/look/PopupCard.h"
#include "internal/ui/translation/TranslatorUnavailable.h"

namespace ui {

// The control window as start and stop reach it.
class Shell::RunConsole final : public StartStopConsolePort {
public:
    explicit RunConsole(Shell& s)
        : m_s(s)
    {
    }
    void refreshTranslationToggleButton() override { m_s.m_translationControls->refreshTranslationToggleButton(); }
    void refreshSelectedTargetsLabel() override { m_s.m_translationControls->refreshSelectedTargetsLabel(); }
    void clearSourceEntry() override { m_s.m_console->sourceEntry->setText(""); }
    void setStartStopEnabled(bool start, bool stop) override { m_s.m_console->setStartStopEnabled(start, stop); }
    void setStatus(const std::string& text) override { m_s.m_labels->setStatusText(text); }
    void showLightInformation(const std::string& title, const std::string& message) override
    {
        ui::showLightInformation(*m_s.m_window, title, message);
    }
    std::string translatorUnavailable() override
    {
        return translatorUnavailableReason(m_s.m_joint->translation().provider, m_s.m_prefs.get(), m_s.m_diag);
    }

private:
    Shell& m_s;
};

void Shell::buildStartStop()
{
    m_runConsole = std::make_shared<RunConsole>(*this);
    m_startStop = std::make_unique<StartStop>(m_joint->translation().languages, m_prefs.get(),
        StartStopParts { m_joint.get(), m_display.get(), m_runConsole.get() });
}

} // namespace ui
