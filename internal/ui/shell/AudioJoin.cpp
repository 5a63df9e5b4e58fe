// The shell's capture controls and voice-output rows over the control
// window's widgets.
#include "internal/audio/Player.h"
#include "internal/ui/shell/Shell.h"

namespace ui {

void Shell::buildCaptureControls()
{
    auto& c = *m_console;
    CaptureControlsParts p;
    p.queue = &m_ctx.queue();
    p.clock = &m_clock;
    p.recorder = m_recorder;
    p.prefs = m_prefs.get();
    p.diag = m_diag;
    p.setStatus = [this](const std::string& t) { setStatusLine(t); };
    p.recognitionRunning = [this] { return m_joint && m_joint->recognition().control->asrRunning(); };
    p.startRecognition = [this] {
        if (m_joint)
            m_joint->recognition().control->startASR();
    };
    p.testAudioPath = [rec = m_recorder] { return rec->testAudioPath(); };
    CaptureWidgets w;
    w.inputSelect = c.inputDeviceSelect;
    w.levelBars = c.levelBars;
    w.levelCaption = c.levelPercentLabel;
    w.clipWarning = c.clipWarning;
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
    p.languages = [this] {
        if (!m_joint)
            return std::vector<std::string> {};
        auto& l = m_joint->translation().languages;
        return l.targetsForSource(l.sourceLanguage());
    };
    p.listOutputs = [player] { return player->ListDevices(); };
    p.setStatus = [this](const std::string& t) { setStatusLine(t); };
    p.panelHolder = m_console->voicePanelHolder;
    p.rateRowHolder = m_console->voiceRateRow;
    m_voicePanel = std::make_unique<VoiceOutputControls>(std::move(p));
}

} // namespace ui
