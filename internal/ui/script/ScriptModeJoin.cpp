/*
 * Connects the script manager to the running program. Facts the manager asks for are read from the
 * live joint on each call, with empty answers until join() has set it; effects go the other way,
 * to the recognised text, the cue store, the display and the console, each skipped when its
 * neighbour is absent. A change in script mode arrives at changed(), which compares the number of
 * spoken languages with the remembered state and then brings the windows into line. join() comes
 * before the effects have anything to act on, and shutdown() before the neighbours go.
 */
#include "internal/ui/script/ScriptModeJoin.h"

#include <set>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/live/LiveJoint.h"

namespace ui {

namespace {

// The speaker window's place while several languages are spoken.
constexpr std::string_view kSpeakerFallbackKey = "__speaker__";

} // namespace

// Translating is tested first, so hasTargets matters only while translation is not running.
std::string scriptDisplayBlock(bool translating, bool hasTargets)
{
    if (translating)
        return {};
    if (hasTargets)
        return "还没开始翻译：先在主界面点「开始翻译」，讲稿才会显示到投屏上。";
    return "还没选翻译语言：先在主界面选翻译目标语言、点「开始翻译」，讲稿才会显示到投屏上。";
}

ScriptModeJoin::ScriptModeJoin(AppContext& context)
    : m_context(context)
    , m_manager(SpeechScriptManager::create(SpeechScriptServices { .clock = &context.clock(),
          .runner = &context.tasks(), .http = context.providers().client.get(), .regions = &context.regions(),
          .environment = context.environment() }))
{
}

// The jobs end first, then the manager lets go of this host. The manager is shared and may outlive
// this object, so the subscription is dropped here, while the neighbours and overrides still
// exist.
ScriptModeJoin::~ScriptModeJoin()
{
    shutdown();
    m_hosted.reset();
}

void ScriptModeJoin::join(LiveJoint& joint, ScriptModeNeighbours neighbours)
{
    ST_ASSERT_UI_THREAD(m_context.queue());
    m_joint = &joint;
    m_n = std::move(neighbours);
    // The context's log is preferred; the neighbours' one is the fallback, and with neither diag()
    // drops its lines.
    m_diag = m_context.diagPrint() ? m_context.diagPrint() : m_n.diag;
    // Taken before restore(), so a saved script that brings several spoken languages is seen as a
    // change of role by changed().
    m_speakerMixed = multiLanguageSpeech();
    // The joint and neighbours are set by now, since the manager may ask for facts as soon as it
    // has a host.
    m_hosted = m_manager->hostedBy(*this);
    m_manager->restore();
    // Results go through the follow worker from now on, so a long script's
    // matching never holds a frame.
    if (m_n.tasks)
        m_n.tasks->start("speech_script_follow",
            [manager = m_manager](std::stop_token st) { manager->runFollowWorker(st); });
}

void ScriptModeJoin::shutdown() { (void)m_manager->shutdown(); }

// ---- the facts ----

std::string ScriptModeJoin::speakerLanguage() const
{
    return m_joint ? m_joint->translation().languages.sourceLanguage() : std::string();
}

std::vector<std::string> ScriptModeJoin::targets() const
{
    if (!m_joint)
        return {};
    const LanguageState& languages = m_joint->translation().languages;
    return languages.targetsForSource(languages.sourceLanguage());
}

std::string ScriptModeJoin::engine() const
{
    return m_joint ? m_joint->recognition().control->engineID() : std::string();
}

// Translation counts as running when recognition runs, translation is switched on and the current
// speaker language has targets. Before the join there is no block to report.
std::string ScriptModeJoin::displayBlock() const
{
    if (!m_joint)
        return {};
    const LanguageState& languages = m_joint->translation().languages;
    const bool hasTargets = !languages.targetsForSource(languages.sourceLanguage()).empty();
    const bool translating
        = m_joint->recognition().control->asrRunning() && languages.translationEnabled() && hasTargets;
    return scriptDisplayBlock(translating, !translating && hasTargets);
}

std::optional<meetingdomain::LLMEndpoint> ScriptModeJoin::endpoint() const
{
    if (!m_joint)
        return std::nullopt;
    return meetingdomain::termGenerationEndpoint(m_joint->translation().provider.config(), m_context.hosts());
}

void ScriptModeJoin::diag(std::string_view line)
{
    if (m_diag)
        m_diag(line);
}

void ScriptModeJoin::post(std::string_view name, std::function<void()> fn)
{
    m_context.queue().enqueueUI(name, std::move(fn));
}

void ScriptModeJoin::postKept(std::string_view name, std::function<void()> fn)
{
    m_context.queue().enqueueUI(name, std::move(fn), UITaskOptions { .keep = true });
}

// ---- the effects ----

void ScriptModeJoin::applyLanguages(const std::string& spoken, const std::vector<std::string>& targets)
{
    const std::vector<std::string> speakers = translate::supportedSourceLanguages();
    // An unknown language gives an empty label, and the speaker language then stays as it is.
    const std::string label = translate::canonicalLanguageLabel(spoken, speakers);
    const std::string current = speakerLanguage();
    if (!label.empty() && label != current && m_n.console)
        m_n.console->selectSpeakerLanguage(label);
    const std::vector<std::string> all = translate::supportedTargetLanguages();
    // A set, so two spellings of one language end as a single target.
    std::set<std::string> chosen;
    for (const auto& t : targets) {
        const std::string l = translate::canonicalLanguageLabel(t, all);
        if (l.empty() || translate::sameLanguage(l, spoken) || translate::sameLanguage(l, current))
            continue;
        chosen.insert(l);
    }
    // The whole set is handed over at once, even when it came out empty.
    if (m_n.console)
        m_n.console->selectTargetLanguages(chosen);
    // Last, so the manager asks for pre-translations with the new selection in place.
    m_manager->ensurePretranslations();
}

bool ScriptModeJoin::speakerHidden() const { return m_n.display && m_n.display->speakerHidden(); }

void ScriptModeJoin::setSpeakerHidden(bool hide)
{
    if (m_n.display)
        m_n.display->setSpeakerHidden(hide);
    // The choice is stored as a preference as well, before the window is refreshed from the
    // display's new state.
    if (m_n.prefs)
        m_n.prefs->SetBool("ui.speech_script_hide_speaker", hide);
    diagf("speech_script_hide_speaker hide=%t", hide);
    if (m_n.display)
        m_n.display->refreshSpeakerHidden("speech_script_hide_speaker");
}

void ScriptModeJoin::applyOverride(const std::string& language, std::uint64_t utterance, const std::string& text,
    bool hide)
{
    if (!m_joint)
        return;
    m_joint->cues().SetCueOverride(language, utterance, text, hide);
    if (m_n.display)
        m_n.display->redrawLanguage(language);
}

// Commits the unit's source to the speaker text, then hangs each translation on the utterance id
// that came back. The id is 0 when there is neither a source nor a translation to commit.
std::uint64_t ScriptModeJoin::pushUnit(const std::string& source, const std::map<std::string, std::string>& translations)
{
    std::uint64_t uid = 0;
    if (m_joint) {
        RecognizedTextState& text = m_joint->text();
        const std::string trimmed(core::trimSpace(source));
        // Two forms are passed: the trimmed source, and the same with a leading space where the
        // text committed so far needs one.
        uid = text.commitScriptSourceText(trimmed, withScriptSourceSpace(text.sourceCommitted(), trimmed));
        // Without its own words the cue still needs a source to hang the
        // translations on.
        if (uid == 0 && !translations.empty())
            uid = m_joint->cues().OnScriptCommit(translations.begin()->second);
    }
    diagf("speech_script_push uid=%d langs=%d", uid, translations.size());
    // The id must be known by now, since an override is stored under its language and utterance.
    for (const auto& [language, text] : translations)
        applyOverride(language, uid, text, false);
    return uid;
}

void ScriptModeJoin::appendSource(const std::string& text)
{
    if (m_joint)
        m_joint->text().appendCommittedSourceText(text);
}

void ScriptModeJoin::recognitionChanged()
{
    // The script's terms are among the hot words; a changed language set
    // needs the engine that speaks it, or a reconnect of the running one.
    if (m_n.console)
        m_n.console->refreshRecognitionTerms();
    if (!m_joint)
        return;
    // When ensureAzureForLanguages() returns true no reconnect is asked for; otherwise a running
    // recognition reconnects, and a stopped one is left alone.
    auto& control = *m_joint->recognition().control;
    if (control.ensureAzureForLanguages("speech_script"))
        return;
    if (control.asrRunning())
        m_joint->recognition().reconnects->requestASRReconnect("speech_script");
}

void ScriptModeJoin::notice(const std::string& text)
{
    if (m_n.console)
        m_n.console->failState("状态：" + text);
}

void ScriptModeJoin::stateSaved(const std::string& failure)
{
    if (!m_n.console)
        return;
    // An empty failure means a save worked again after a failed one, so the console's failure
    // state is taken back.
    if (failure.empty())
        m_n.console->stateRecovered();
    else
        m_n.console->failState("状态：" + failure);
}

void ScriptModeJoin::stateFileDamaged(const core::UnreadFile& unread)
{
    if (m_n.damagedFile)
        m_n.damagedFile(unread);
}

// The order depends on the direction. Going from one spoken language to two, the speaker window
// takes its mixed role before the source window is synced; going back from two to one, it gives
// the role up after the sync.
void ScriptModeJoin::changed()
{
    const bool mixed = multiLanguageSpeech();
    const bool roleChanged = mixed != m_speakerMixed;
    if (roleChanged) {
        // Stored before the display is called, so a nested call does not see the same change of
        // role again.
        m_speakerMixed = mixed;
        diagf("speaker_window_role mixed=%t", mixed);
    }
    if (roleChanged && mixed && m_n.display)
        m_n.display->applySpeakerWindowRoleAndWait(true);
    syncSourceWindow(true);
    if (roleChanged && !mixed && m_n.display)
        m_n.display->applySpeakerWindowRoleAndWait(false);
    if (m_n.display)
        m_n.display->refreshSpeakerHidden("speech_script_changed");
    if (m_n.console)
        m_n.console->refreshScriptWindow();
}

void ScriptModeJoin::speakerLanguageChanged() { syncSourceWindow(false); }

// ---- the speaker window ----

bool ScriptModeJoin::scriptModeOn() const { return m_manager->enabled(); }

std::vector<std::string> ScriptModeJoin::spokenLanguages() const { return m_manager->multiLanguageSpeech(); }

bool ScriptModeJoin::multiLanguageSpeech() const { return m_manager->multiLanguageSpeech().size() > 1; }

// With several spoken languages the window keeps one fixed key, so its place does not move with
// the current speaker language.
std::string ScriptModeJoin::speakerWindowLanguage() const
{
    if (multiLanguageSpeech())
        return std::string(kSpeakerFallbackKey);
    return std::string(core::trimSpace(speakerLanguage()));
}

// Gives the speaker's language a window of its own while the manager asks for one, and takes it
// away otherwise. The early return on an unchanged value keeps repeated calls cheap and stops a
// call that comes back through the steps below.
void ScriptModeJoin::syncSourceWindow(bool syncWindows)
{
    if (!m_joint)
        return;
    LanguageState& languages = m_joint->translation().languages;
    const std::string language = languages.sourceLanguage();
    const std::string next = m_manager->sourceWindow(language) ? language : std::string();
    if (next == languages.scriptSourceWindowLanguage())
        return;
    languages.setScriptSourceWindowLanguage(next);
    diagf("speech_script_source_window lang=%q", next);
    if (m_n.console)
        m_n.console->refreshLanguageTexts();
    if (m_n.display) {
        m_n.display->setSourceWindowTitle();
        // Without syncWindows the title still follows the language, but the set of windows is left
        // to the caller.
        if (syncWindows)
            m_n.display->syncLanguageWindowsAndWait();
    }
    m_manager->ensurePretranslations();
}

} // namespace ui
