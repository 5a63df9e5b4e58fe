/*
 * Turns translation and source text updates into what the audience windows draw. A translation
 * update passes through the cue store, a fingerprint check and a per-language state, and ends in a
 * task on the UI queue. Each such task carries the run number its state had when queued and draws
 * nothing if a later change has raised it. Fingerprints, memoised cues, states and recorded
 * latencies have separate mutexes, and drawing happens with none of them held. Source text skips
 * the queue and is drawn directly on the UI thread.
 */
#include "internal/ui/display/AudienceDisplayRoad.h"

#include <initializer_list>

#include "internal/core/Log.h"
#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/translate/Languages.h"
#include "internal/translate/TextHelpers.h"
#include "internal/ui/display/DisplayPorts.h"
#include "internal/ui/display/Punctuation.h"
#include "internal/ui/runtime/Trimmed.h"

namespace ui {

namespace {

// Length limit for a translation's display form and for the live source text; the source history
// is not cut to it.
constexpr int displayWindowRunes = 800;

// A standard-log line of pieces separated by single spaces.
void logPieces(std::initializer_list<std::string_view> pieces)
{
    std::string line;
    for (std::string_view p : pieces) {
        if (!line.empty())
            line += ' ';
        line += p;
    }
    core::logLine(line);
}

// Compares whole UTF-8 sequences but copies single bytes, which is sound because a lead byte never
// occurs inside another character. "a", the zero-width space and "b" are five bytes and come out
// as the two bytes "ab".
std::string withoutZeroWidthSpace(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    constexpr std::string_view zwsp = "\u200b";
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.substr(i, zwsp.size()) == zwsp) {
            i += zwsp.size();
            continue;
        }
        out += s[i++];
    }
    return out;
}

} // namespace

// Both latency windows read the clock from m_deps, so m_deps has to be initialised before them.
AudienceDisplayRoad::AudienceDisplayRoad(AudienceDisplayParts deps, DisplayMode mode)
    : m_deps(std::move(deps))
    , m_mode(mode)
    , m_previewLatency(core::required(m_deps.clock, "AudienceDisplayRoad: a clock"))
    , m_sentenceEndLatency(*m_deps.clock)
{
}

// Trimming comes last, so the limit applies to the normalised text with its repeated punctuation
// already collapsed.
std::string AudienceDisplayRoad::displayForm(const std::string& language, std::string_view text)
{
    std::string s = normalizeProjectionDisplayTextForLang(language, text);
    s = collapseRepeatedPunctuation(s);
    return textfix::trimTrailingTextWindowPreferBoundary(s, displayWindowRunes);
}

std::vector<translate::ReplacementRule> AudienceDisplayRoad::rules() const
{
    if (!m_deps.protection)
        return {};
    // Holding the shared pointer keeps this list alive while it is copied, even if a new one is
    // installed meanwhile.
    std::shared_ptr<const translate::ProtectionLists::Rules> r = m_deps.protection->replacementRules();
    return r ? *r : std::vector<translate::ReplacementRule> {};
}

// Entry point for preview and final text. The text given here decides whether the update counts;
// what gets drawn is read back from the store by showFromStore, so without a store nothing is
// drawn from here.
void AudienceDisplayRoad::updateAudienceDisplay(const std::string& language, const std::string& text,
    const std::string& preview, std::uint64_t utteranceID, bool final, bool /*segmentIsolated*/)
{
    std::string lang = trimmed(language);
    if (lang.empty())
        return;
    // Zero means the caller named no utterance, and the latest one stands in for the latency
    // records and the stream owner.
    if (utteranceID == 0 && m_deps.live)
        utteranceID = m_deps.live->latestUtteranceID();
    std::string t = trimmed(text);
    std::string p = trimmed(preview);
    // An update that carries only a preview uses it as its text.
    if (t.empty())
        t = p;
    ProjCueStore* store = m_deps.store.get();

    auto showFromStore = [&] {
        if (!store)
            return;
        auto [locked, live] = store->DisplayParts(lang);
        if (!core::trimSpace(locked).empty() || !core::trimSpace(live).empty())
            dedupeAudienceDisplayParts(lang, locked, live);
    };

    // A refresh request redraws what the store holds.
    if (!final && t.empty()) {
        showFromStore();
        return;
    }

    const DisplayMode mode = displayMode();
    // The resolved text is tested for emptiness and not drawn itself.
    std::string r = trimmed(resolveAudienceDisplayText(mode, store, lang, utteranceID, t, final, p, rules()));
    if (r.empty()) {
        // Only follow-read goes on with an empty result, and only if the store still has
        // follow-read text for the language.
        if (mode != DisplayMode::FollowRead || !store)
            return;
        if (core::trimSpace(store->FollowReadDisplayText(lang)).empty())
            return;
    }

    // Latencies and counters register accepted updates, including those whose display turns out
    // unchanged and is skipped further down.
    if (!final) {
        recordPreviewLatency(utteranceID);
        m_previewUpdates.fetch_add(1);
    } else {
        recordSentenceEndLatency(utteranceID);
        m_finalUpdates.fetch_add(1);
        if (m_deps.previewGate)
            m_deps.previewGate->ClearStreamOwner(utteranceID, lang);
    }
    showFromStore();
}

// Drops an update whose language, locked and live text give the same fingerprint as the language's
// last one, before any cue is normalised.
void AudienceDisplayRoad::dedupeAudienceDisplayParts(const std::string& language, const std::string& locked,
    const std::string& live)
{
    std::string lang = trimmed(language);
    std::string l = trimmed(locked);
    std::string v = trimmed(live);
    if (lang.empty() || (l.empty() && v.empty()))
        return;
    std::string fingerprint = projectionDisplayPartsFingerprint(lang, l, v);
    {
        std::lock_guard lock(m_fingerprintMu);
        std::string& last = m_fingerprints[lang];
        if (last == fingerprint)
            return;
        last = fingerprint;
    }
    // Called after the fingerprint lock is released, since it takes the memo and state locks
    // itself.
    showProjectionTranslationStreaming(lang, l, v);
}

// Gives one display form per raw cue, at the same index, and keeps both lists for the next call.
std::vector<std::string> AudienceDisplayRoad::normalisedCues(const std::string& language,
    std::vector<std::string> raw)
{
    std::lock_guard lock(m_memoMu);
    CueMemo& memo = m_memo[language];
    // Once the store's cue window is full every new cue pushes the others
    // down one place: the memo is looked up at the place where the first
    // cue now sits, so an unchanged cue keeps its form wherever it moved.
    std::size_t shift = 0;
    if (!raw.empty())
        while (shift < memo.raw.size() && memo.raw[shift] != raw.front())
            ++shift;
    std::vector<std::string> norm;
    norm.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // With A, B, C remembered and B, C, D coming in, shift is 1: B and C are found at places 1
        // and 2, while D falls on place 3, past the end, and is normalised. If the first cue is
        // not found at all, shift equals the memo's size and every cue is normalised anew.
        const std::size_t at = shift + i;
        if (at < memo.raw.size() && memo.raw[at] == raw[i])
            norm.push_back(memo.norm[at]);
        else
            norm.push_back(withoutZeroWidthSpace(trimmed(displayForm(language, raw[i]))));
    }
    memo.raw = std::move(raw);
    memo.norm = norm;
    return norm;
}

// The locked text is unused here because the cues are read from the store as separate entries.
void AudienceDisplayRoad::showProjectionTranslationStreaming(const std::string& language,
    const std::string& /*locked*/, const std::string& live)
{
    std::string lang = trimmed(language);
    if (lang.empty())
        return;
    std::string liveForm = displayForm(lang, trimmed(live));
    // The cues come from the store, read before any lock of the road: the
    // ones its display texts join (the newest, up to the cue limit), not the
    // whole run, so an update costs what a window can show.
    std::vector<std::string> raw = m_deps.store ? m_deps.store->NewestCueTexts(lang) : std::vector<std::string> {};
    std::vector<std::string> norm = normalisedCues(lang, std::move(raw));
    std::vector<std::string> kept;
    // Empty forms are dropped only now; dropping them inside normalisedCues would break the
    // matching indexes of its memo.
    for (std::string& n : norm)
        if (!n.empty())
            kept.push_back(std::move(n));

    std::uint64_t run = 0;
    {
        std::lock_guard lock(m_stateMu);
        State& st = m_states[lang];
        if (st.live == liveForm && st.cueTexts == kept) {
            m_noopSkips.fetch_add(1);
            return;
        }
        st.cueTexts = kept;
        st.committed = core::join(kept, "\n");
        st.live = liveForm;
        st.text = trimmed(textfix::JoinRecognizedChunk(st.committed, st.live));
        // Raising the run number makes tasks queued earlier for this language stale, so a burst of
        // updates draws just the newest state.
        run = ++st.runID;
    }

    // Shared and const, so copying the task does not copy the cue texts.
    auto queued = std::make_shared<const std::vector<std::string>>(std::move(kept));
    m_deps.queue->enqueueUI("proj_translation_streaming", [this, lang, run, queued, liveForm] {
        ST_ASSERT_UI_THREAD(*m_deps.queue);
        {
            std::lock_guard lock(m_stateMu);
            auto it = m_states.find(lang);
            // Checked again on the UI thread, because the state may have changed while the task
            // waited.
            if (it == m_states.end() || it->second.runID != run || it->second.live != liveForm
                || it->second.cueTexts != *queued)
                return;
        }
        AudienceDisplayTargets* t = targets();
        // The single window is updated only if the language's own display accepted the cues.
        if (!t || !t->showLanguageCues(lang, *queued, liveForm))
            return;
        if (SingleWindowPort* s = single())
            s->UpdateLang(lang, *queued, liveForm);
    });
}

// Shows one text as a single cue with no live part, bypassing the store and the fingerprint check.
void AudienceDisplayRoad::showProjectionTranslationImmediate(const std::string& language, const std::string& text)
{
    std::string lang = trimmed(language);
    if (lang.empty()) {
        core::logLine("[translation display immediate] empty lang, skip");
        return;
    }
    std::string s = displayForm(lang, trimmed(text));
    logPieces({ "[翻译框立即显示] 调用: lang=", lang, ", text=", abbreviateLogText(s, 120) });
    std::uint64_t run = 0;
    {
        std::lock_guard lock(m_stateMu);
        auto [it, created] = m_states.try_emplace(lang);
        if (created)
            logPieces({ "[翻译框立即显示] 创建新state: lang=", lang });
        // A newly created state has empty text, so an empty text for a new language also counts as
        // no change and queues nothing.
        if (it->second.text == s) {
            m_noopSkips.fetch_add(1);
            return;
        }
        it->second.text = s;
        run = ++it->second.runID;
    }

    m_deps.queue->enqueueUI("proj_translation_immediate", [this, lang, run, s] {
        ST_ASSERT_UI_THREAD(*m_deps.queue);
        bool valid = false;
        {
            std::lock_guard lock(m_stateMu);
            auto it = m_states.find(lang);
            valid = it != m_states.end() && it->second.runID == run && it->second.text == s;
        }
        if (!valid) {
            logPieces({ "[翻译框立即显示] 状态无效: lang=", lang, ", valid=", "false" });
            return;
        }
        logPieces({ "[翻译框立即显示] 执行显示: lang=", lang, ", text=", abbreviateLogText(s, 120) });
        std::vector<std::string> cues { s };
        AudienceDisplayTargets* t = targets();
        // The log line below covers both missing targets and a display that refused the cues.
        if (!t || !t->showLanguageCues(lang, cues, "")) {
            logPieces({ "[翻译框立即显示] projTranslationDisplays为nil: lang=", lang });
            return;
        }
        if (SingleWindowPort* sw = single())
            sw->UpdateLang(lang, cues, "");
    });
}

// Has no unchanged check: a clear is queued even for an empty or new state, and its new run number
// stops older text from being drawn after it.
void AudienceDisplayRoad::clearProjectionTranslation(const std::string& language)
{
    std::string lang = trimmed(language);
    if (lang.empty())
        return;
    std::uint64_t run = 0;
    {
        std::lock_guard lock(m_stateMu);
        State& st = m_states[lang];
        st.text.clear();
        st.committed.clear();
        st.live.clear();
        st.cueTexts.clear();
        run = ++st.runID;
    }
    m_deps.queue->enqueueUI("proj_translation_clear", [this, lang, run] {
        ST_ASSERT_UI_THREAD(*m_deps.queue);
        {
            std::lock_guard lock(m_stateMu);
            auto it = m_states.find(lang);
            // The run number alone is enough here, as any later update to the state raises it.
            if (it == m_states.end() || it->second.runID != run)
                return;
        }
        AudienceDisplayTargets* t = targets();
        if (!t || !t->showLanguageCues(lang, {}, ""))
            return;
        if (SingleWindowPort* s = single())
            s->ClearLang(lang);
    });
}

// Cancels queued drawing for the language without touching its stored texts or what is on screen.
// A language without a state is left without one.
void AudienceDisplayRoad::invalidateProjectionTranslation(const std::string& language)
{
    std::string lang = trimmed(language);
    if (lang.empty())
        return;
    std::lock_guard lock(m_stateMu);
    auto it = m_states.find(lang);
    if (it != m_states.end())
        ++it->second.runID;
}

// The member pointer selects which latency the store is asked for, so previews and sentence ends
// share this code but keep separate id sets.
void AudienceDisplayRoad::recordOnce(std::set<std::uint64_t>& recorded, std::uint64_t id,
    std::optional<std::int64_t> (ProjCueStore::*latency)(std::uint64_t) const, SloLatencyWindow& window)
{
    if (id == 0 || !m_deps.store)
        return;
    {
        std::lock_guard lock(m_latencyMu);
        // The id stays recorded even when no latency is known yet: each
        // utterance counts at the first update that asks for it.
        if (!recorded.insert(id).second)
            return;
    }
    std::optional<std::int64_t> ms = (m_deps.store.get()->*latency)(id);
    // Unknown, zero and negative values are left out; this also keeps the conversion to unsigned
    // from wrapping.
    if (ms && *ms > 0)
        window.Record(static_cast<std::uint64_t>(*ms));
}

void AudienceDisplayRoad::recordPreviewLatency(std::uint64_t utteranceID)
{
    recordOnce(m_previewRecorded, utteranceID, &ProjCueStore::PreviewLatencyMS, m_previewLatency);
}

void AudienceDisplayRoad::recordSentenceEndLatency(std::uint64_t utteranceID)
{
    recordOnce(m_sentenceEndRecorded, utteranceID, &ProjCueStore::SentenceEndLatencyMS, m_sentenceEndLatency);
}

// Ids seen before can be recorded again after this, while the values already in the latency
// windows stay.
void AudienceDisplayRoad::forgetRecordedLatencies()
{
    std::lock_guard lock(m_latencyMu);
    m_previewRecorded.clear();
    m_sentenceEndRecorded.clear();
}

// Lets the next update past the fingerprint check even with the same text; the comparison in
// showProjectionTranslationStreaming still applies.
void AudienceDisplayRoad::resetFingerprintMemo()
{
    std::lock_guard lock(m_fingerprintMu);
    m_fingerprints.clear();
}

void AudienceDisplayRoad::refreshFollowReadAfterFailure(const std::string& language, std::uint64_t utteranceID)
{
    if (displayMode() != DisplayMode::FollowRead)
        return;
    // Empty text with final false takes the refresh path of updateAudienceDisplay, so it redraws
    // the store's content and records no latency.
    updateAudienceDisplay(language, "", "", utteranceID, false, true);
}

// Holds back only unfinished text in follow-read mode, until it has a sentence end; final text and
// other modes always pass.
bool AudienceDisplayRoad::followReadSentenceComplete(bool final, const std::string& text) const
{
    if (displayMode() == DisplayMode::FollowRead && !final)
        return translate::hasSentenceEnd(text);
    return true;
}

// Uncommitted text is trimmed and marked with three dots, so " hello " is written as "hello ···";
// committed text is written unchanged.
void AudienceDisplayRoad::setSourceEntryText(const std::string& text, bool committed)
{
    ST_ASSERT_UI_THREAD(*m_deps.queue);
    if (text.empty())
        return;
    std::string shown = text;
    if (!committed) {
        shown = trimmed(text);
        if (!shown.empty())
            shown += " \u00b7\u00b7\u00b7";
    }
    // The flag is set only for the duration of the callback, which marks the change as made by the
    // program.
    m_programmaticWrite = true;
    if (m_deps.writeSourceBox)
        m_deps.writeSourceBox(shown);
    m_programmaticWrite = false;
    // The audience side is redrawn from the live source, not from the text passed in here.
    updateSourceDisplay();
}

void AudienceDisplayRoad::updateSourceDisplay()
{
    ST_ASSERT_UI_THREAD(*m_deps.queue);
    AudienceDisplayTargets* t = targets();
    if (!t || !t->hasSpeakerDisplay())
        return;
    auto protect = [this](const std::string& s) {
        return m_deps.protection ? m_deps.protection->protectSourceText(s) : s;
    };
    std::string c = withoutZeroWidthSpace(protect(m_deps.live ? m_deps.live->sourceHistory() : std::string()));
    std::string l = protect(m_deps.live ? m_deps.live->sourceLive() : std::string());
    std::string key = m_deps.speaker ? translate::normalizedLangKey(m_deps.speaker->speakerLanguage()) : std::string();
    // Han characters are stripped only when the speaker language is known and is not one of these
    // three; an empty key leaves the text alone.
    if (!key.empty() && key != "zh" && key != "yue" && key != "ja")
        std::tie(c, l) = translate::stripHanFromSourceDisplay(c, l);
    // Cut after protection and stripping, so the limit applies to the text that will be shown.
    l = textfix::trimTrailingTextWindowPreferBoundary(l, displayWindowRunes);
    t->showSpeakerText(c, l);
    if (SingleWindowPort* s = single())
        s->UpdateSource(c, l);
}

AudienceDisplayRoad::Counters AudienceDisplayRoad::counters() const
{
    // The counters are loaded one after another, so together they are not a snapshot of one
    // moment.
    return { m_previewUpdates.load(), m_finalUpdates.load(), m_noopSkips.load() };
}

// Returns a copy made under the lock. The language must be given in the trimmed form used as key,
// because it is not trimmed here.
std::optional<AudienceDisplayRoad::State> AudienceDisplayRoad::stateOf(const std::string& language) const
{
    std::lock_guard lock(m_stateMu);
    auto it = m_states.find(language);
    if (it == m_states.end())
        return std::nullopt;
    return it->second;
}

} // namespace ui
