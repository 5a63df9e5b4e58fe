// Speech-script mode joined to the roads: the manager answers recognition's
// and translation's questions of script mode, and reads the speaker
// language, the targets, the engine and the model service from the shell;
// its pushes reach the speaker text, the cue store and the windows.
#include "internal/meetingdomain/Generate.h"
#include "internal/ui/display/DisplayAdapters.h"
#include "internal/ui/shell/Shell.h"

namespace ui {

// The shell's neighbours as script mode reaches them.
class Shell::ScriptShell final : public ScriptShellPort {
public:
    explicit ScriptShell(Shell& s)
        : m_s(s)
        , m_languages(s.m_joint->translation().languages)
        , m_dedupe(dedupeDisplayPartsOf(s.m_display->road()))
    {
    }
    std::string sourceLanguage() const override { return m_languages.sourceLanguage(); }
    std::vector<std::string> targetsForSource(std::string_view source) const override
    {
        return m_languages.targetsForSource(source);
    }
    bool isTranslating() const override { return m_s.m_translationControls->isTranslating(); }
    void selectSourceLanguage(const std::string& label) override
    {
        m_s.m_console->sourceLanguageSelect->setSelected(label);
    }
    void applyTargetLanguageSelection(const std::set<std::string>& labels) override
    {
        m_s.m_translationControls->applyTargetLanguageSelection(labels);
    }
    std::string scriptSourceWindowLanguage() const override { return m_languages.scriptSourceWindowLanguage(); }
    void setScriptSourceWindowLanguage(const std::string& language) override
    {
        m_languages.setScriptSourceWindowLanguage(language);
    }
    void overrideCue(const std::string& language, std::uint64_t utterance, const std::string& text, bool hide) override
    {
        ProjCueStore& store = m_s.m_joint->cues();
        store.SetCueOverride(language, utterance, text, hide);
        auto [locked, live] = store.DisplayParts(language);
        m_dedupe(language, locked, live, utterance, false);
    }
    void setScriptHideSpeaker(bool hide) override { m_s.m_display->hideRules().setScriptHideSpeaker(hide); }
    bool scriptHideSpeaker() const override { return m_s.m_display->hideRules().scriptHideSpeaker(); }
    void refreshSpeakerHidden(const std::string& reason, bool force) override
    {
        m_s.m_display->switches().refreshSpeakerHidden(reason, force);
    }
    void applySpeakerWindowRoleAndWait(bool mixed) override
    {
        (void)m_s.m_windowOps->Do("speaker_window_role_changed",
            [d = m_s.m_display.get(), mixed] { d->applySpeakerWindowRole(mixed); });
    }
    void syncLanguageWindowsAndWait() override
    {
        (void)m_s.m_windowOps->Do("sync_language_windows:speech_script_source_window",
            [d = m_s.m_display.get()] { d->windows().syncLanguageWindows(); });
    }
    void refreshSelectedTargetsLabel() override { m_s.m_translationControls->refreshSelectedTargetsLabel(); }
    void refreshVoiceOutputPanel() override { m_s.m_translationPanel->refreshVoiceOutputPanel(); }
    void setSourceWindowTitle() override { m_s.m_display->setSourceWindowTitle(); }

private:
    Shell& m_s;
    LanguageState& m_languages;
    DedupeDisplayPartsFn m_dedupe;
};

void Shell::buildScriptManager()
{
    m_script = SpeechScriptManager::create(SpeechScriptServices { .clock = &m_ctx.clock(), .runner = &m_ctx.tasks(),
        .http = m_ctx.providers().client.get(), .regions = &m_ctx.regions(), .environment = m_ctx.environment() });
}

void Shell::joinScript()
{
    SpeechScriptHooks h;
    LanguageState& languages = m_joint->translation().languages;
    h.sourceLang = [&languages] { return languages.sourceLanguage(); };
    h.targetLangs = [&languages] { return languages.targetsForSource(languages.sourceLanguage()); };
    h.engine = [control = m_joint->recognition().control] { return control->engineID(); };
    h.endpoint = [this, &provider = m_joint->translation().provider] {
        return meetingdomain::termGenerationEndpoint(provider.config(), m_ctx.hosts());
    };
    h.diag = m_ctx.diagPrint() ? m_ctx.diagPrint() : diagPrintFnFor(m_diag);
    h.enqueue = [&queue = m_ctx.queue()](std::string_view name, std::function<void()> fn) {
        queue.enqueueUI(name, std::move(fn));
    };
    // The script's terms are among the hot words; a changed language set
    // needs the engine that speaks it, or a reconnect of the running one.
    h.recognitionChanged = [this] {
        if (m_meeting)
            m_meeting->selection().applyMeetingDomainRecognition();
        auto& control = *m_joint->recognition().control;
        if (control.ensureAzureForLanguages("speech_script"))
            return;
        if (control.asrRunning())
            m_joint->recognition().reconnects->requestASRReconnect("speech_script");
    };
    m_scriptShell = std::make_unique<ScriptShell>(*this);
    m_scriptWiring = std::make_unique<ScriptWiring>(ScriptWiringParts {
        .script = m_script.get(), .text = &m_joint->text(), .shell = m_scriptShell.get(), .prefs = m_prefs.get(), .diag = h.diag });
    h = m_scriptWiring->hooks(std::move(h));
    h.onChange = [this] {
        m_scriptWiring->onChange();
        if (m_scriptWindowRefresh)
            m_scriptWindowRefresh();
    };
    m_script->setHooks(std::move(h));
    m_script->Restore();
    m_display->joinScriptMode(m_scriptWiring.get());
    // Results go through the follow worker from now on, so a long script's
    // matching never holds a frame.
    m_tasks.start("speech_script_follow", [script = m_script](std::stop_token st) { script->runFollowWorker(st); });
}

} // namespace ui
