/*
 * Changes the speaker's language and carries everything that depends on it along: the target
 * selection, saved preferences, subtitle windows, recognition and translation. There are two ways
 * in. The console's speaker choice goes through confirmSourceLanguageChange, which asks first if
 * text would be lost; the switch card goes through applySwitchChoice without that question. Both
 * end in changeSourceLanguage, whose steps run in a fixed order because later ones read what
 * earlier ones set. All of it runs on the UI thread, apart from the window moves, which are handed
 * to windowOps.
 */
#include "internal/ui/live/SourceLanguageChange.h"

#include <algorithm>
#include <set>

#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/recognition/ASREngineLabels.h"

namespace ui {

namespace {

bool hasText(const std::string& s) { return !core::trimSpace(s).empty(); }

} // namespace

// Keeps the speaker window in a sensible place when its language changes. Without a visible change
// of language, or without the window, only the sync is done.
void moveSpeakerWindows(SpeakerWindowMoves& m, const std::string& previous, const std::string& next,
    bool previousIsTarget)
{
    const bool moving = m.speakerWindowExists() && m.subtitleWindowsShown() && !translate::sameLanguage(previous, next);
    // A hidden speaker window may pass its slot straight to the other language. If that succeeds,
    // a resync is enough and no rectangle is stored or moved.
    if (moving && m.speakerWindowHidden() && m.handOverHiddenSourceSlot(next, previous)) {
        m.resyncLanguageWindows();
        return;
    }
    if (m.multiLanguageSpeechActive()) {
        m.syncLanguageWindows();
        return;
    }
    // The old position is stored before the sync and the move below, while the window still stands
    // there. It is skipped if the previous language has a window of its own.
    bool remember = false;
    if (moving && !m.isLanguageWindowShown(previous)) {
        remember = m.storeSpeakerSlotForLanguage(previous);
        m.noteSpeakerRectangle();
    }
    m.syncLanguageWindows();
    // The free spot is the last resort: the new language has no slot, the old position was just
    // stored, and the previous language stays a target. Its own window may then claim the old
    // position, so the speaker window makes way.
    if (moving && !m.moveSpeakerWindowToLanguageSlot(next) && remember && previousIsTarget)
        m.moveSpeakerWindowToFreeSpot("new_source_language");
}

SourceLanguageChange::SourceLanguageChange(SourceLanguageParts parts)
    : m_p(std::move(parts))
    , m_windows(core::required(m_p.windows, "the speaker change: the subtitle windows"))
    , m_console(core::required(m_p.console, "the speaker change: the console"))
{
}

void SourceLanguageChange::confirmSourceLanguageChange(const std::string& label)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    const std::string current = m_p.languages->sourceLanguage();
    if (label == current)
        return;
    // Any one of the three texts is enough to ask; blanks alone are not.
    if (hasText(m_console.committedText()) || hasText(m_console.liveText()) || hasText(m_console.sourceEntryText())) {
        // The answer may come later and uses this object, which must therefore outlive the
        // question.
        m_console.confirm("切换演讲者语言", "切换语言将清空当前所有识别和翻译内容，确定切换吗？",
            [this, label, current](bool yes) {
                if (yes)
                    changeSourceLanguage(label);
                else
                    m_console.selectSpeaker(m_p.languages->sourceLanguage());
            });
        return;
    }
    changeSourceLanguage(label);
}

void SourceLanguageChange::changeSourceLanguage(const std::string& next)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    auto& langs = *m_p.languages;
    const std::string previous = langs.sourceLanguage();
    // Counted before the language changes, as the answer depends on the old speaker and the old
    // selection.
    const size_t count = langs.targetsForSource(previous).size();
    // The language just left moves to the front of the order, so switchCandidates offers it first
    // if it is still selected, which makes switching back quick.
    langs.moveLanguageToFront(previous);
    diagPrintf(m_p.diag, "source_language_changed previous=%q next=%q", previous, next);
    langs.setSourceLanguage(next);

    m_console.applySubtitleStyle();
    m_console.clearInputHistory();
    langs.ensureSourceInTargets();
    // The old speaker language was ticked only because it was the speaker's.
    if (count == 0 && !translate::sameLanguage(previous, next)) {
        // With no real targets, going from Chinese to English could leave both selected; dropping
        // the previous language leaves English alone. With at least one target the selection is
        // kept as it is.
        std::set<std::string> kept;
        for (const auto& l : langs.selectedTargetLanguages())
            if (!translate::sameLanguage(l, previous))
                kept.insert(l);
        langs.replaceSelection(kept);
    }

    // Saved only after the selection is final, so the preference does not keep a language removed
    // above.
    if (m_p.prefs) {
        m_p.prefs->SetString(prefSourceLang, next);
        langs.saveTargetLanguages(m_p.prefs);
    }
    m_console.refreshSelectedTargetsLabel();
    m_console.setSourceWindowTitle();
    m_console.syncScriptSourceWindow();

    if (m_p.windowOps) {
        // Worked out now and captured by value, so the window operation uses the state of this
        // change whenever it runs.
        const bool previousIsTarget = langs.isActiveTarget(next, previous);
        (void)m_p.windowOps->Do("sync_language_windows:source_lang_changed",
            [this, previous, next, previousIsTarget] { moveSpeakerWindows(m_windows, previous, next, previousIsTarget); });
    }

    m_console.applyMeetingDomainRecognition();
    if (auto* r = m_p.recognition) {
        // This may change the engine, so the id is read afterwards.
        const bool switched = r->ensureAzureForLanguages("source_lang");
        const std::string id = r->engineID();
        const bool restartable = isDashScopeInferenceEngine(id)
            || ((id == asrEngineQwen || id == asrEngineAzure) && r->isASREngineAvailable(id));
        // An engine switch already deals with the new language, so restarting as well would
        // interrupt recognition twice. Qwen and Azure must also be available, or the restart could
        // end a working session.
        if (r->asrRunning() && !switched && restartable) {
            diagPrintf(m_p.diag, "asr_restart_for_language_change engine=%q lang=%q", id, next);
            r->restartASR(true);
        }
    }
    m_console.debounceTranslation();
}

// Lists the selected targets the speaker could change to, without the current speaker language and
// without duplicates by normalised key. Languages in the recorded order come first, the rest
// follow as selected: with German and Japanese selected and only Japanese in the order, the result
// is Japanese, German.
std::vector<std::string> SourceLanguageChange::switchCandidates() const
{
    const std::string speaker = m_p.languages->sourceLanguage();
    std::vector<std::string> candidates;
    std::set<std::string> keys;
    for (const auto& raw : m_p.languages->selectedTargetLanguages()) {
        const std::string l(core::trimSpace(raw));
        if (l.empty() || translate::sameLanguage(l, speaker))
            continue;
        if (keys.insert(translate::normalizedLangKey(l)).second)
            candidates.push_back(l);
    }
    std::vector<std::string> ordered;
    auto taken = [&](const std::string& l) { return std::find(ordered.begin(), ordered.end(), l) != ordered.end(); };
    for (const auto& earlier : m_p.languages->languageOrder())
        for (const auto& c : candidates)
            if (c == earlier && !taken(c))
                ordered.push_back(c);
    for (const auto& c : candidates)
        if (!taken(c))
            ordered.push_back(c);
    return ordered;
}

void SourceLanguageChange::switchRecognitionLanguage()
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    auto candidates = switchCandidates();
    if (candidates.empty()) {
        m_console.setStatus("状态：没有可切换的目标语言，请先在目标语言中勾选");
        return;
    }
    m_console.showSwitchCard(candidates, [this](const std::string& choice) { applySwitchChoice(choice); });
}

void SourceLanguageChange::applySwitchChoice(const std::string& raw)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    const std::string choice(core::trimSpace(raw));
    // The card may have been open while the speaker changed by another route, so the choice is
    // compared with the language of this moment.
    if (choice.empty() || translate::sameLanguage(choice, m_p.languages->sourceLanguage()))
        return;
    changeSourceLanguage(choice);
    // Follows the change on purpose: if the console reports this selection back,
    // confirmSourceLanguageChange finds the label already current and returns without asking.
    m_console.selectSpeaker(choice);
    m_console.setStatus("状态：识别语言已切换为 " + choice);
}

} // namespace ui
