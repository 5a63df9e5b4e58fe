// The shell's capture controls and voice-output rows over the control
// window's widgets.
#include "internal/audio/Player.h"
#include "internal/ui/shell/Shell.h"

namespace ui {

// Capture's and voice output's side of the control window and the roads.
class Shell::AudioConsole final : public CaptureConsolePort, public VoiceOutputConsolePort {
public:
    AudioConsole(Shell& shell, std::shared_ptr<audio::Player> player)
        : m_s(shell)
        , m_player(std::move(player))
    {
    }

    // Without a joint this answers false and startRecognition does nothing, so the capture
    // controls can ask before the live side exists.
    bool recognitionRunning() const override { return m_s.m_joint && m_s.m_joint->recognition().control->asrRunning(); }
    void startRecognition() override
    {
        if (m_s.m_joint)
            m_s.m_joint->recognition().control->startASR();
    }
    // The recorder is used here without a null check, unlike the joint above, so it has to be set
    // before the controls ask for the path.
    std::string testAudioPath() const override { return m_s.m_recorder->testAudioPath(); }

    std::vector<std::string> targetLanguages() const override
    {
        // Without a joint the list is empty. Otherwise it is worked out from the source language
        // at the time of the call, so a changed speaker language shows at the next one.
        if (!m_s.m_joint)
            return {};
        auto& l = m_s.m_joint->translation().languages;
        return l.targetsForSource(l.sourceLanguage());
    }
    core::Result<std::vector<audio::Device>> listOutputs() const override
    {
        // A missing player counts as success with no devices, not as an error, so the caller's
        // failure path stays for what ListDevices itself reports.
        if (!m_player)
            return std::vector<audio::Device> {};
        return m_player->ListDevices();
    }

    void setPlayer(std::shared_ptr<audio::Player> player) { m_player = std::move(player); }

private:
    Shell& m_s;
    std::shared_ptr<audio::Player> m_player;
};

Shell::AudioConsole& Shell::audioConsole()
{
    // Made on first use with a null player, so the capture and voice-output controls share one
    // object whichever is built first. buildVoiceOutputControls puts the player in later.
    if (!m_audioConsole)
        m_audioConsole = std::make_shared<AudioConsole>(*this, nullptr);
    return *m_audioConsole;
}

void Shell::buildCaptureControls()
{
    auto& c = *m_console;
    CaptureControlsParts p;
    p.queue = &m_ctx.queue();
    p.clock = &m_clock;
    p.recorder = m_recorder;
    p.prefs = m_prefs.get();
    p.diag = m_diag;
    p.console = &audioConsole();
    p.status = m_labels.get();
    CaptureWidgets w;
    w.inputSelect = c.inputDeviceSelect;
    w.levelBars = c.levelBars;
    w.levelCaption = c.levelPercentLabel;
    w.clipWarning = c.clipWarning;
    // Looked up at each call, unlike the widgets copied above, so it gives null once m_console is
    // empty. It captures the shell, which has to outlive the capture controls.
    w.meterBack = [this] { return m_console ? m_console->levelMeterBack : nullptr; };
    w.captureButton = c.captureButton;
    m_capture = std::make_unique<CaptureControls>(std::move(p), std::move(w));
}

void Shell::buildVoiceOutputControls(std::shared_ptr<audio::Player> player)
{
    VoiceOutputControlsParts p;
    p.queue = &m_ctx.queue();
    p.prefs = &m_app.preferences();
    p.manager = m_voice;
    p.diag = m_diag;
    // Set before the port is handed over, so a listOutputs call made as early as the controls'
    // constructor already finds the player.
    audioConsole().setPlayer(std::move(player));
    p.console = &audioConsole();
    p.status = m_labels.get();
    p.clock = &m_clock;
    p.panelHolder = m_console->voicePanelHolder;
    p.rateRowHolder = m_console->voiceRateRow;
    m_voicePanel = std::make_unique<VoiceOutputControls>(std::move(p));
}

} // namespace ui
