// Speech-script mode joined to the roads: the manager answers recognition's
// and translation's questions of script mode, and reads the speaker
// language, the targets, the engine and the model service from the shell.
#include "internal/meetingdomain/Generate.h"
#include "internal/ui/shell/Shell.h"

namespace ui {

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
    m_script->setHooks(std::move(h));
    m_script->Restore();
}

} // namespace ui
