// Both roads as the shell builds them: voice output, the window-operation
// worker, the protection lists, the display side, the joint on one queue and
// one cue store, the engines and the recognition controls.
#include <filesystem>

#include "internal/audio/Player.h"
#include "internal/core/Files.h"
#include "internal/ui/live/RegionSettling.h"
#include "internal/ui/overlay/LanguageFontConfig.h"
#include "internal/ui/overlay/ToolkitTheme.h"
#include "internal/ui/shell/Shell.h"

namespace ui {

namespace fs = std::filesystem;

// The roads' neighbours.

class Shell::Voice final : public VoiceOutputPort {
public:
    explicit Voice(std::shared_ptr<tts::VoiceOutputManager> m)
        : m_m(std::move(m))
    {
    }
    void Speak(std::string_view language, std::string_view text) override
    {
        if (m_m)
            m_m->Speak(language, text);
    }

private:
    std::shared_ptr<tts::VoiceOutputManager> m_m;
};

class Shell::SourceBox final : public SourceBoxPort {
public:
    explicit SourceBox(ControlWindow& c)
        : m_c(c)
    {
    }
    std::string text() const override { return m_c.sourceEntry->text(); }
    void showQuietly(const std::string& text) override { m_c.sourceEntry->setTextQuietly(text); }
    void clear() override { m_c.sourceEntry->setText(""); }

private:
    ControlWindow& m_c;
};

class Shell::WindowOps final : public WindowOpPort {
public:
    explicit WindowOps(std::shared_ptr<WindowOpQueue> q)
        : m_q(std::move(q))
    {
    }
    void Enqueue(std::string label, std::function<void()> fn) override { m_q->Enqueue(std::move(label), std::move(fn)); }
    core::Result<> Do(std::string label, std::function<void()> fn) override { return m_q->Do(std::move(label), std::move(fn)); }

private:
    std::shared_ptr<WindowOpQueue> m_q;
};

void Shell::buildRoads()
{
    // Voice output.
    // On the default region until the engines settle it (below).
    m_synthesis = startVoiceOutputSynthesis(m_ctx, m_opt.ttsPath, "", [this](const std::string& l) { log(l); });
    auto player = std::make_shared<audio::Player>(m_audio);
    m_voice = tts::newVoiceOutputManager(m_synthesis.engine, tts::playerFor(player), m_synthesis.config, m_clock);
    restoreVoiceOutputAtStart(m_app.preferences(), *m_voice);
    m_voiceSink = std::make_shared<Voice>(m_voice);
    buildVoiceOutputControls(player);

    // The window-operation worker.
    m_windowOps = newWindowOpQueue();
    m_windowOpSink = std::make_shared<WindowOps>(m_windowOps);

    // The sensitive words and replacement rules: translation filters with
    // them, the audience display protects and replaces with the same lists.
    m_protection = std::make_unique<translate::ProtectionLists>();
    m_protection->load(*m_prefs);

    // The display road and the subtitle windows over the cue store
    // both roads share.
    buildDisplay();

    // Both roads on one queue and one cue store.
    buildJoint();
    mark("roads");

    // The translation panel on the road's language and provider state.
    buildTranslationPanel();
    // The Chinese default repair, then the speaker language among the targets.
    (void)initLanguageFontConfig(m_ctx.environment(), m_prefs.get());
    m_joint->translation().languages.ensureSourceInTargets();
    // The display fonts and their slots, the speaker window, the first style.
    m_display->start();
    buildDisplayConsole();

    // The engines and the recognition controls.
    ASREngineSetupParts env;
    env.prefs = m_prefs.get();
    env.qwenPath = m_opt.qwenPath;
    env.dashScopePath = m_opt.dashScopePath;
    env.azurePath = m_opt.azurePath;
    env.environment = m_ctx.environment();
    env.azure = m_azure;
    env.diag = m_diag;
    env.regions = &m_ctx.regions();
    env.qwenOptions.extraCaPem = m_ctx.extraCaPem();
    env.qwenOptions.clock = &m_clock;
    env.dashScopeOptions.extraCaPem = m_ctx.extraCaPem();
    auto& control = *m_joint->recognition().control;
    m_engines = buildLiveEngines(control, env,
        RegionSettlingParts { &m_joint->translation().provider, {}, m_opt.translatorConfigPath, &m_ctx.hosts() });
    settleVoiceOutputRegion(*m_voice, m_synthesis, m_engines.region, m_ctx.regions());
    m_engineSeam = std::make_unique<ToolkitSelectSeam<ASRSelectPort>>(m_console->engineSelect);
    m_cutSeam = std::make_unique<ToolkitSelectSeam<ASRSelectPort>>(m_console->sentenceCutSelect);
    control.buildEngineSelects(m_engineSeam.get(), m_cutSeam.get());
    control.attachRecognitionControls();
}

void Shell::buildJoint()
{
    LiveJointParts parts;
    parts.recognition.prefs = m_prefs.get();
    parts.recognition.gate = m_gate;
    // The bystander filter asks the recorder whether the test file plays.
    parts.recognition.testAudioEnabled = [rec = m_recorder] { return !rec->testAudioPath().empty(); };
    const DisplayRoadParts shown = m_display->roadParts();
    parts.recognition.textParts.dedupeAudienceDisplayParts = shown.dedupeDisplayParts;
    parts.recognition.textParts.setRecognitionStatus = [this](const std::string& t) {
        m_console->recognitionStatusLabel->setText(t);
        m_console->recognitionStatusLabel->refresh();
    };
    m_azure = std::make_shared<AzureSpeechSettings>(core::programDir().value_or(fs::path()), nullptr, m_ctx.environment());
    joinRecognitionPorts(parts.recognition.controlPorts);
    parts.translation.displays = shown.displays;
    parts.translation.subtitleWindows = shown.windowSink;
    buildScriptManager();
    parts.recognition.script = m_script.get();
    parts.translation.script = m_script.get();
    parts.translation.voice = m_voiceSink.get();
    parts.translation.windowOps = m_windowOpSink.get();
    parts.translation.labels = m_labels.get();
    parts.translation.protection = m_protection.get();
    m_sourceBox = std::make_shared<SourceBox>(*m_console);
    parts.sourceBox = m_sourceBox.get();
    parts.cues = shown.cues;
    parts.diag = m_diag;
    parts.translators = TranslatorFactory::forSettings(m_ctx.providers());
    parts.recognition.echoContext = [snapshots = m_meetingSnapshots] { return snapshots->echo(); };
    parts.translation.glossary = [snapshots = m_meetingSnapshots](std::string_view source, std::string_view target,
                                     std::string_view sentence) { return snapshots->glossary().sentenceGlossaryFor(source, target, sentence); };
    m_meetingHistory = std::make_shared<MeetingAIHistory>(m_clock);
    parts.recognition.textParts.addRecognized = [history = m_meetingHistory](const std::string& language,
                                                    const std::string& text) { history->addRecognized(language, text); };
    parts.translation.history = m_meetingHistory.get();
    m_joint = std::make_unique<LiveJoint>(m_ctx, std::move(parts));
    m_display->join(*m_joint);
    m_tasks.adopt("audio_chunk_feed", m_joint->recognition().startFeed(*m_recorder));
}

void Shell::buildDisplay()
{
    DisplayJoinParts d;
    d.app = &m_app;
    d.ctl = m_windowCtl.get();
    d.prefs = m_prefs.get();
    d.windowOps = m_windowOps.get();
    d.windowOpSink = m_windowOpSink.get();
    d.status = m_labels.get();
    d.diag = m_diag;
    d.theme = m_fontTheme.get();
    d.fontRoots = *m_opt.fontRoots;
    d.icons = m_icons.get();
    d.protection = m_protection.get();
    d.reinstallFontTheme = [this] {
        if (m_fontTheme)
            m_app.setTheme(toolkitTheme(m_fontTheme));
    };
    d.mainWindow = m_window.get();
    m_display = std::make_unique<DisplayJoin>(m_ctx, std::move(d));
}

} // namespace ui
