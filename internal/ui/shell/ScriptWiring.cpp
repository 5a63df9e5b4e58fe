/*
 * Connects script mode to the shell. The manager calls in through the hooks installed here, and
 * each hook body turns its call into operations on the shell, the recognized text or the
 * preferences. Pushed text is committed first, and the cue id that comes back ties the
 * translations to it. When the script changes, the speaker window's role and the window for the
 * spoken language are brought in line, using the last known mixed state to tell a real switch from
 * a repeat.
 */
#include "internal/ui/shell/ScriptWiring.h"

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

std::string scriptDisplayBlock(bool translating, bool hasTargets)
{
    if (translating)
        return {};
    if (hasTargets)
        return "还没开始翻译：先在主界面点「开始翻译」，讲稿才会显示到投屏上。";
    return "还没选翻译语言：先在主界面选翻译目标语言、点「开始翻译」，讲稿才会显示到投屏上。";
}

ScriptWiring::ScriptWiring(ScriptWiringParts parts)
    : m_p(std::move(parts))
{
    // Seeded from the script as it stands, so the first onChange acts on the role only if the
    // number of languages has really crossed one since. The script pointer is used here unchecked
    // and must be set.
    m_speakerMixed = multiLanguageSpeechActive();
}

// Fills in only the acting hooks and returns the rest of the argument as it came. The lambdas hold
// this object's address, so it must outlive whoever keeps the hooks.
SpeechScriptHooks ScriptWiring::hooks(SpeechScriptHooks h)
{
    h.applyLanguages = [this](const std::string& spoken, const std::vector<std::string>& targets) {
        applyLanguages(spoken, targets);
    };
    h.hideSpeaker = [this] { return m_p.shell->scriptHideSpeaker(); };
    h.setHideSpeaker = [this](bool hide) { setHideSpeaker(hide); };
    h.displayBlock = [this] { return displayBlock(); };
    h.applyOverride = [this](const std::string& lang, std::uint64_t uid, const std::string& text, bool hide) {
        applyOverride(lang, uid, text, hide);
    };
    h.pushUnit = [this](const std::string& source, const std::map<std::string, std::string>& translations) {
        return pushUnit(source, translations);
    };
    h.appendSource = [this](const std::string& text) { appendSource(text); };
    h.onChange = [this] { onChange(); };
    return h;
}

void ScriptWiring::applyLanguages(const std::string& spoken, const std::vector<std::string>& targets)
{
    const std::vector<std::string> speakers = translate::supportedSourceLanguages();
    const std::string label = translate::canonicalLanguageLabel(spoken, speakers);
    const std::string current = m_p.shell->sourceLanguage();
    // An unsupported spoken language gives an empty label and leaves the selection alone.
    if (!label.empty() && label != current)
        m_p.shell->selectSourceLanguage(label);
    const std::vector<std::string> all = translate::supportedTargetLanguages();
    std::set<std::string> chosen;
    for (const auto& t : targets) {
        const std::string l = translate::canonicalLanguageLabel(t, all);
        if (l.empty() || translate::sameLanguage(l, spoken) || translate::sameLanguage(l, current))
            continue;
        chosen.insert(l);
    }
    // The set folds targets that resolve to the same label. An empty set is applied too.
    m_p.shell->applyTargetLanguageSelection(chosen);
    m_p.script->EnsurePretranslations();
}

std::string ScriptWiring::displayBlock() const
{
    const bool translating = m_p.shell->isTranslating();
    // Targets are looked up only while not translating, since the block is empty otherwise
    // whatever they are.
    return scriptDisplayBlock(
        translating, !translating && !m_p.shell->targetsForSource(m_p.shell->sourceLanguage()).empty());
}

void ScriptWiring::applyOverride(const std::string& lang, std::uint64_t utterance, const std::string& text, bool hide)
{
    m_p.shell->overrideCue(lang, utterance, text, hide);
}

std::uint64_t ScriptWiring::pushUnit(const std::string& source, const std::map<std::string, std::string>& translations)
{
    std::uint64_t uid = 0;
    if (m_p.text) {
        const std::string trimmed(core::trimSpace(source));
        uid = m_p.text->commitScriptSourceText(trimmed, withScriptSourceSpace(m_p.text->sourceCommitted(), trimmed));
        // Without its own words the cue still needs a source to hang the
        // translations on.
        if (uid == 0 && !translations.empty()) {
            // The map is ordered by language name, so with "English" and "Japanese" the English
            // text becomes the cue's source.
            if (ProjCueStore* store = m_p.text->cueStore())
                uid = store->OnScriptCommit(translations.begin()->second);
        }
    }
    diag("speech_script_push uid=%d langs=%d", uid, translations.size());
    for (const auto& [lang, text] : translations)
        applyOverride(lang, uid, text, false);
    return uid;
}

void ScriptWiring::appendSource(const std::string& text)
{
    if (m_p.text)
        m_p.text->appendCommittedSourceText(text);
}

void ScriptWiring::setHideSpeaker(bool hide)
{
    m_p.shell->setScriptHideSpeaker(hide);
    if (m_p.prefs)
        m_p.prefs->SetBool("ui.speech_script_hide_speaker", hide);
    diag("speech_script_hide_speaker hide=%t", hide);
    m_p.shell->refreshSpeakerHidden("speech_script_hide_speaker", false);
}

void ScriptWiring::onChange()
{
    const bool mixed = multiLanguageSpeechActive();
    const bool changed = mixed != m_speakerMixed;
    if (changed) {
        // Stored before any window call, so speakerMixedState already gives the new value while
        // those run.
        m_speakerMixed = mixed;
        diag("speaker_window_role mixed=%t", mixed);
    }
    // Going from one language to two, the role changes before the source window is synced; going
    // from two to one, after it.
    if (changed && mixed)
        m_p.shell->applySpeakerWindowRoleAndWait(true);
    syncScriptSourceWindow(true);
    if (changed && !mixed)
        m_p.shell->applySpeakerWindowRoleAndWait(false);
    m_p.shell->refreshSpeakerHidden("speech_script_changed", false);
}

bool ScriptWiring::multiLanguageSpeechActive() const { return m_p.script->MultiLanguageSpeech().size() > 1; }

std::string ScriptWiring::speakerWindowLang() const
{
    if (multiLanguageSpeechActive())
        return std::string(SubtitleGeometry::kSpeakerFallbackKey);
    return std::string(core::trimSpace(m_p.shell->sourceLanguage()));
}

void ScriptWiring::syncScriptSourceWindow(bool sync)
{
    const std::string lang = m_p.shell->sourceLanguage();
    const std::string next = m_p.script->SourceWindow(lang) ? lang : std::string();
    // Repeated changes stop here, so the windows are synced and pretranslations requested only
    // when the language differs from the stored one. An empty string means no source window.
    if (next == m_p.shell->scriptSourceWindowLanguage())
        return;
    m_p.shell->setScriptSourceWindowLanguage(next);
    diag("speech_script_source_window lang=%q", next);
    m_p.shell->refreshSelectedTargetsLabel();
    m_p.shell->refreshVoiceOutputPanel();
    m_p.shell->setSourceWindowTitle();
    if (sync)
        m_p.shell->syncLanguageWindowsAndWait();
    m_p.script->EnsurePretranslations();
}

bool ScriptWiring::scriptModeOn() const { return m_p.script->Enabled(); }

std::vector<std::string> ScriptWiring::spokenLanguages() const { return m_p.script->MultiLanguageSpeech(); }

} // namespace ui
