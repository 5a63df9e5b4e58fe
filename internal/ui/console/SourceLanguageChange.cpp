/*
 * Carries a change of speaker language through the language state, the preferences, the windows
 * and the recognition session. The drop-down and the switch card both end in changeSourceLanguage;
 * the first may ask for confirmation, the second does not. The language state is brought to its
 * final form first, and the refreshes, the window operation and the recognition restart then work
 * from it. The queue and the language state must be set, while the callbacks, preferences,
 * recognition and window sink may be absent.
 */
#include "internal/ui/console/SourceLanguageChange.h"

#include <algorithm>
#include <set>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/recognition/ASREngineLabels.h"

namespace ui {

namespace {

bool call(const std::function<bool()>& f) { return f && f(); }

template<class F, class... A>
void run(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

// Text made of blanks alone counts as none, so it does not cause a confirmation.
bool hasText(const std::function<std::string()>& f) { return f && !core::trimSpace(f()).empty(); }

} // namespace

// Tries three ways in order: handing over the slot of a hidden speaker window, a plain
// synchronisation during multi-language speech, and the ordinary move around a synchronisation.
void moveSpeakerWindows(const SpeakerWindowMoves& m, const std::string& previous, const std::string& next,
    bool previousIsTarget)
{
    const bool moving = call(m.speakerWindowExists) && call(m.subtitleWindowsShown)
        && !translate::sameLanguage(previous, next);
    // If the handover is refused or not provided, control falls through to the ordinary ways
    // below.
    if (moving && call(m.speakerWindowHidden) && m.handOverHiddenSourceSlot
        && m.handOverHiddenSourceSlot(next, previous)) {
        run(m.resyncLanguageWindows);
        return;
    }
    if (call(m.multiLanguageSpeechActive)) {
        run(m.syncLanguageWindows);
        return;
    }
    bool remember = false;
    // Must come before the synchronisation, which may rearrange the windows. When the old language
    // has no window of its own, it inherits the place where the speaker window stands now.
    if (moving && !(m.isLanguageWindowShown && m.isLanguageWindowShown(previous))) {
        remember = m.storeSpeakerSlotForLanguage && m.storeSpeakerSlotForLanguage(previous);
        run(m.noteSpeakerRectangle);
    }
    run(m.syncLanguageWindows);
    // The slot of the new language is tried first. Say the speaker goes from Chinese to English,
    // Chinese stays a target and has just inherited the speaker's slot: if English has no slot to
    // move to, the speaker window needs a free spot, or both would claim one place.
    if (moving && !(m.moveSpeakerWindowToLanguageSlot && m.moveSpeakerWindowToLanguageSlot(next)) && remember
        && previousIsTarget)
        run(m.moveSpeakerWindowToFreeSpot, std::string_view("new_source_language"));
}

SourceLanguageChange::SourceLanguageChange(SourceLanguageParts parts)
    : m_p(std::move(parts))
{
}

void SourceLanguageChange::setStatus(const std::string& text) const { run(m_p.setStatus, text); }

void SourceLanguageChange::confirmSourceLanguageChange(const std::string& label)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    const std::string current = m_p.languages->sourceLanguage();
    if (label == current)
        return;
    if (m_p.confirm && (hasText(m_p.committedText) || hasText(m_p.liveText) || hasText(m_p.sourceEntryText))) {
        m_p.confirm("切换演讲者语言", "切换语言将清空当前所有识别和翻译内容，确定切换吗？",
            [this, label, current](bool yes) {
                // A refusal selects the unchanged language in the drop-down again. That runs
                // confirmSourceLanguageChange once more, which returns at once because label and
                // current language are equal.
                if (yes)
                    changeSourceLanguage(label);
                else
                    run(m_p.selectSpeaker, m_p.languages->sourceLanguage());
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
    // Counted before the selection is altered below; zero means the old language had no targets to
    // translate into.
    const size_t count = langs.targetsForSource(previous).size();
    // switchCandidates follows the language order, so the language just left is offered first if
    // it is still ticked.
    langs.moveLanguageToFront(previous);
    diagPrintf(m_p.diag, "source_language_changed previous=%q next=%q", previous, next);
    langs.setSourceLanguage(next);

    run(m_p.applySubtitleStyle);
    run(m_p.clearInputHistory);
    langs.ensureSourceInTargets();
    // The old speaker language was ticked only because it was the speaker's.
    if (count == 0 && !translate::sameLanguage(previous, next)) {
        // With only Chinese ticked and Chinese spoken, a change to English adds English and
        // removes Chinese here. Comparing with sameLanguage also catches other spellings of the
        // old language.
        std::set<std::string> kept;
        for (const auto& l : langs.selectedTargetLanguages())
            if (!translate::sameLanguage(l, previous))
                kept.insert(l);
        langs.replaceSelection(kept);
    }

    if (m_p.prefs) {
        m_p.prefs->SetString(prefSourceLang, next);
        langs.saveTargetLanguages(m_p.prefs);
    }
    run(m_p.refreshSelectedTargetsLabel);
    run(m_p.setSourceWindowTitle);
    run(m_p.syncScriptSourceWindow);

    if (m_p.windowOps) {
        // Worked out here, after the selection is final, and captured by value, so the window
        // worker need not read the language state.
        const bool previousIsTarget = langs.isActiveTarget(next, previous);
        (void)m_p.windowOps->Do("sync_language_windows:source_lang_changed",
            [this, previous, next, previousIsTarget] { moveSpeakerWindows(m_p.windows, previous, next, previousIsTarget); });
    }

    run(m_p.applyMeetingDomainRecognition);
    if (auto* r = m_p.recognition) {
        // This may change the engine, so the id is read afterwards. A reported switch rules out
        // the restart below. DashScope engines count as restartable as they are; Qwen and Azure
        // must also be available.
        const bool switched = r->ensureAzureForLanguages("source_lang");
        const std::string id = r->engineID();
        const bool restartable = isDashScopeInferenceEngine(id)
            || ((id == asrEngineQwen || id == asrEngineAzure) && r->isASREngineAvailable(id));
        if (r->asrRunning() && !switched && restartable) {
            diagPrintf(m_p.diag, "asr_restart_for_language_change engine=%q lang=%q", id, next);
            r->restartASR(true);
        }
    }
    run(m_p.debounceTranslation);
}

std::vector<std::string> SourceLanguageChange::switchCandidates() const
{
    const std::string speaker = m_p.languages->sourceLanguage();
    std::vector<std::string> candidates;
    std::set<std::string> keys;
    for (const auto& raw : m_p.languages->selectedTargetLanguages()) {
        const std::string l(core::trimSpace(raw));
        if (l.empty() || translate::sameLanguage(l, speaker))
            continue;
        // The normalised key removes duplicates in different spellings; the first spelling met is
        // kept.
        if (keys.insert(translate::normalizedLangKey(l)).second)
            candidates.push_back(l);
    }
    std::vector<std::string> ordered;
    auto taken = [&](const std::string& l) { return std::find(ordered.begin(), ordered.end(), l) != ordered.end(); };
    // Known languages come first in their stored order, the rest follow in selection order.
    // Candidates English, French, Japanese with the order Japanese, English give Japanese,
    // English, French. The match is by exact text, so a different spelling lands in the second
    // group and is not lost.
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
        setStatus("状态：没有可切换的目标语言，请先在目标语言中勾选");
        return;
    }
    if (m_p.showSwitchCard)
        m_p.showSwitchCard(candidates, [this](const std::string& choice) { applySwitchChoice(choice); });
}

void SourceLanguageChange::applySwitchChoice(const std::string& raw)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    const std::string choice(core::trimSpace(raw));
    // Checked again because the speaker language may have changed while the card was open.
    if (choice.empty() || translate::sameLanguage(choice, m_p.languages->sourceLanguage()))
        return;
    changeSourceLanguage(choice);
    // Selecting after the change matters: the drop-down's handler then finds the language already
    // current and returns, without a question or a second change.
    run(m_p.selectSpeaker, choice);
    setStatus("状态：识别语言已切换为 " + choice);
}

} // namespace ui
