/*
 * Turns recognised results into live text, committed sentences and the matching display and cue
 * store updates. Interims wait in a single slot that runLiveTask drains into applyASRResult, while
 * finals go on through commitFinalResult and commitASRSentence to commitSentence. When script mode
 * follows on a worker, a result is parked under a ticket and followDone finishes it. The counts of
 * issued and applied commits hold live text back behind the commits ahead of it. Two mutexes guard
 * the slot, the counts and the pending text; the committed and live text are changed on the UI
 * thread.
 */
#include "internal/ui/recognition/RecognizedTextState.h"
#include "internal/core/Trimmed.h"
#include "internal/ui/runtime/UITaskQueue.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "internal/textfix/TextAccumulation.h"
#include "internal/asr/TextCleaning.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/TextHelpers.h"
#include "internal/ui/subtitles/DisplayMode.h"

namespace ui {

namespace {

// Normalised, fillers stripped and runaway repeats collapsed: how live and
// committed snapshots are cleaned.
std::string cleanSnapshot(std::string_view text)
{
    return translate::collapseExcessiveRepeatUnits(asr::stripASRFillers(asr::normalizeASRRecognizedText(text)));
}

} // namespace

std::string localClockText()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local {};
    // localtime_r fills our own struct; the shared one of localtime could be overwritten by
    // another thread.
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

// Store, script port, commit sink and joint hook may be null and are tested before use. The queue
// is held by reference and must outlive this object, which must itself be owned by a shared_ptr:
// otherwise weak_from_this is empty and the live tasks do nothing.
RecognizedTextState::RecognizedTextState(UITaskQueue& queue, std::shared_ptr<ProjCueStore> store,
    SpeechScriptPort* script, DiagLoggerPtr diag, RecognizedTextParts hooks, CommitPort* commits, LiveFacts facts)
    : m_queue(queue)
    , m_store(std::move(store))
    , m_script(script)
    , m_diag(std::move(diag))
    , m_hooks(std::move(hooks))
    , m_commits(commits)
    , m_facts(facts)
{
}

// --- Live-update coalescing ---

void RecognizedTextState::queueLiveASRUpdate(std::string_view source, std::string_view language, std::string_view text,
    core::Context session)
{
    std::string t = asr::normalizeASRRecognizedText(text);
    if (t.empty())
        return;
    bool wasPosted = false;
    {
        std::lock_guard lk(m_liveMu);
        // A newer interim overwrites one not yet shown. The count of issued commits is stored with
        // it, so that runLiveTask knows which commits must come first.
        m_pendingLiveUpdate = { std::move(t), std::string(language), std::string(source), m_commitsIssued, std::move(session) };
        wasPosted = m_liveTaskPosted;
        m_liveTaskPosted = true;
    }
    // The task already on its way picks up the new text.
    if (wasPosted)
        return;
    postLiveTask(std::string(source) + "_live", 0);
}

// The task and its drop handler hold only a weak pointer, so a queued task does not keep this
// object alive. A drop reposts with the same count; only waiting for a commit uses one up.
void RecognizedTextState::postLiveTask(const std::string& name, int reposts)
{
    std::weak_ptr<RecognizedTextState> weak = weak_from_this();
    UITaskOptions options;
    // A dropped live task would leave liveTaskPosted set and every later
    // interim stored but never shown; it goes to the back of the lane again.
    options.onDrop = [weak, name, reposts] {
        if (auto self = weak.lock())
            self->postLiveTask(name, reposts);
    };
    m_queue.enqueueUI(
        name,
        [weak, name, reposts] {
            if (auto self = weak.lock())
                self->runLiveTask(name, reposts);
        },
        std::move(options));
}

void RecognizedTextState::runLiveTask(const std::string& name, int reposts)
{
    for (;;) {
        PendingASRLiveUpdate copy;
        bool repost = false;
        {
            std::lock_guard lk(m_liveMu);
            // An interim stored with commitGen 3 while only 2 commits are applied is posted again
            // with reposts one higher. The slot then stays filled and the flag set, so a newer
            // interim can still replace the text.
            copy = m_pendingLiveUpdate;
            // Commits issued ahead of this interim have not run yet: wait for
            // them, but not forever.
            repost = !core::blank(copy.text) && m_commitsApplied < copy.commitGen && reposts < maxLiveReposts;
            if (!repost)
                m_pendingLiveUpdate = {};
        }
        if (repost) {
            postLiveTask(name, reposts + 1);
            return;
        }
        // Text from a session that has ended is taken out of the slot but not applied.
        if (!core::blank(copy.text) && !copy.session.done())
            applyASRResult(copy.source, copy.lang, copy.text, false);
        // The blank test and the clearing of the flag share one lock: an interim stored just
        // before gets another round, one stored just after posts its own task. Split apart, they
        // could strand an interim in the slot.
        std::lock_guard lk(m_liveMu);
        if (core::blank(m_pendingLiveUpdate.text)) {
            m_liveTaskPosted = false;
            return;
        }
    }
}

// Each call needs a later noteASRCommitApplied. If one goes missing, interims queued afterwards
// are held until maxLiveReposts is used up.
void RecognizedTextState::noteASRCommitIssued()
{
    std::lock_guard lk(m_liveMu);
    ++m_commitsIssued;
}

void RecognizedTextState::noteASRCommitApplied()
{
    std::lock_guard lk(m_liveMu);
    ++m_commitsApplied;
}

std::uint64_t RecognizedTextState::commitsIssued() const
{
    std::lock_guard lk(m_liveMu);
    return m_commitsIssued;
}

std::uint64_t RecognizedTextState::commitsApplied() const
{
    std::lock_guard lk(m_liveMu);
    return m_commitsApplied;
}

bool RecognizedTextState::liveTaskPosted() const
{
    std::lock_guard lk(m_liveMu);
    return m_liveTaskPosted;
}

std::string RecognizedTextState::pendingASRText() const
{
    std::lock_guard lk(m_pendingMu);
    return m_pendingASRText;
}

// --- UI thread ---

void RecognizedTextState::setSourceEntry(const std::string& text, bool live)
{
    if (m_hooks.joint)
        m_hooks.joint->setSourceEntryText(text, live);
}

void RecognizedTextState::setTranslationState(TranslationState state)
{
    if (m_hooks.joint)
        m_hooks.joint->setTranslationState(state);
}

std::string RecognizedTextState::clockText() const
{
    return m_hooks.joint ? m_hooks.joint->clockText() : localClockText();
}

DisplayMode RecognizedTextState::displayMode() const
{
    return m_facts.mode();
}

// A final that was only fillers ends the sentence with nothing to commit:
// the live text goes and a pending reconnect may run.
void RecognizedTextState::endSentenceOnFiller()
{
    m_partialCommitText.clear();
    m_lastAppliedASRText.clear();
    {
        std::lock_guard lk(m_pendingMu);
        m_pendingASRText.clear();
    }
    // Redraws only if live text was on show; otherwise the entry and the translation state stay as
    // they are.
    if (!core::blank(m_sourceLive)) {
        m_sourceLive.clear();
        setSourceEntry(m_source.visibleNow(), false);
        setTranslationState(TranslationStateIdle);
    }
    if (m_hooks.reconnectASRAtPause)
        m_hooks.reconnectASRAtPause("sentence_end");
}

// Serves whole finals and partial commits alike: the text that applyASRResult has just left in
// m_pendingASRText becomes the live snapshot, and commitASRSentence commits from there.
void RecognizedTextState::commitFinalResult(std::string_view source, std::string_view language, const std::string& text)
{
    m_lastAppliedASRText.clear();
    std::string pending;
    {
        std::lock_guard lk(m_pendingMu);
        pending = asr::normalizeASRRecognizedText(m_pendingASRText);
        m_pendingASRText.clear();
    }
    if (!pending.empty())
        m_sourceLive = pending;
    // The language reaches commitASRSentence through this member; a hand-over to the script worker
    // copies it into the parked entry before it is cleared here.
    m_sourceCommitLang = std::string(language);
    commitASRSentence();
    m_sourceCommitLang.clear();
    showASRActivity(source);
    if (m_hooks.addRecognized)
        m_hooks.addRecognized(m_facts.speakerLanguage(), text);
    if (m_hooks.reconnectASRAtPause)
        m_hooks.reconnectASRAtPause("sentence_end");
}

// An interim ends in the live text or with the script worker, a final in commitFinalResult. Text
// that is empty once normalised changes nothing.
void RecognizedTextState::applyASRResult(std::string_view source, std::string_view language, std::string_view rawText,
    bool final)
{
    ST_ASSERT_UI_THREAD(m_queue);
    std::string text = asr::normalizeASRRecognizedText(rawText);
    if (text.empty())
        return;
    // A partial commit arrives with final set but does not end the sentence; its source name tells
    // it apart.
    const bool partial = final && asr::isASRPartialCommitSource(source);

    const std::string stripped = asr::stripASRFillers(text);
    if (stripped != text) {
        // A whole final also counts as filler if, with its fillers gone, it differs from the
        // partial commits before it only in punctuation and spaces: "so it is." after a committed
        // "so it is," brings nothing new.
        const bool filler = stripped.empty()
            || (final && !partial && !m_partialCommitText.empty()
                && textfix::stripPunctAndSpace(stripped) == textfix::stripPunctAndSpace(m_partialCommitText));
        if (filler) {
            diagPrintf(m_diag, "asr_filler_drop source=%q final=%t text=%q", source, final, abbreviateLogText(text, 120));
            // A filler in a partial commit leaves the sentence open and the pieces gathered so far
            // in place.
            if (final && !partial)
                endSentenceOnFiller();
            return;
        }
        text = stripped;
    }

    // The pieces of the running sentence add up here for the filler test above, until a whole
    // final clears them.
    if (partial)
        m_partialCommitText = textfix::joinClauses(m_partialCommitText, text);
    else if (final)
        m_partialCommitText.clear();

    diagPrintf(m_diag, "asr_ui_apply source=%q final=%t lang=%q text=%q queue_depth=%d", source, final,
        core::trimSpace(language), abbreviateLogText(text, 180), m_queue.depth());

    // A final goes on even if it equals the last interim, because it still has to be committed.
    if (!final && text == m_lastAppliedASRText)
        return;
    m_lastAppliedASRText = text;
    {
        std::lock_guard lk(m_pendingMu);
        m_pendingASRText = text;
    }

    if (final) {
        commitFinalResult(source, language, text);
        return;
    }

    // Once the worker has the interim, its text is shown only when followDone brings the answer. A
    // refused hand-over falls through to the direct call below.
    if (followOnWorker() && handOverToScript(language, text, false)) {
        showASRActivity(source);
        return;
    }
    auto [shown, live] = m_script ? m_script->interimText(text, language) : std::pair { text, true };
    if (live)
        applyLiveSnapshot(shown);
    showASRActivity(source);
}

// Commits a front part and keeps the remainder live. The remainder reaches commitSentence through
// m_sourceCarryOver, and m_finalHandedOver reports back whether commitASRSentence parked the final
// with the script worker.
void RecognizedTextState::applyCommitLeavingLive(std::string_view source, std::string_view language,
    std::string_view committed, std::string_view rest)
{
    ST_ASSERT_UI_THREAD(m_queue);
    m_sourceCarryOver = std::string(rest);
    m_finalHandedOver = false;
    applyASRResult(source, language, committed, true);
    m_sourceCarryOver.clear();
    // back() is the entry that commitASRSentence has just pushed.
    if (m_finalHandedOver) {
        // The rest may show only after the front it follows is decided.
        m_followFinals.back().rest = std::string(rest);
        m_finalHandedOver = false;
    } else if (!rest.empty()) {
        applyLiveSnapshot(rest);
    }
    // This settles the commit itself. A parked final raised the issued count once more in
    // handOverToScript, and followDone settles that one.
    noteASRCommitApplied();
}

// Commits m_sourceLive without what the committed tail already holds. A snapshot that is not empty
// has one of four outcomes: parked for the worker, dropped by the script, skipped as a duplicate,
// or committed.
void RecognizedTextState::commitASRSentence()
{
    ST_ASSERT_UI_THREAD(m_queue);
    const std::string u = cleanSnapshot(m_sourceLive);
    if (u.empty())
        return;

    // exchange makes the wider window count for one commit only; an empty snapshot returns above
    // and leaves the request standing.
    const bool longWindow = m_longWindowNextCommit.exchange(false);
    const std::string tail = m_source.tail(longWindow ? committedWindow : duplicateWindow);

    // A repeat of what was committed last (the text of a pushed script unit,
    // say) is never committed again, but script mode still follows it.
    const bool duplicate = core::utf8::runeCount(u) >= 6 && tail.ends_with(u);

    // An overlap with the tail is cut off here, while u keeps the uncut snapshot for the log. A
    // repeat shorter than 6 runes is not flagged as a duplicate and takes this path too.
    std::string sentence = u;
    if (auto t = duplicate ? std::nullopt : textfix::computeSnapshotAppend(tail, u); t && *t != u) {
        sentence = *t;
        diagPrintf(m_diag, "asr_commit_overlap_tail snapshot=%q tail=%q", abbreviateLogText(u, 160),
            abbreviateLogText(sentence, 160));
    }

    // The entry is pushed only after the hand-over succeeds, so the answer must come in a later UI
    // task: followDone ignores a ticket it cannot find. m_sourceLive is not cleared here; the
    // answer does that.
    if (followOnWorker() && handOverToScript(m_sourceCommitLang, sentence, true)) {
        m_followFinals.push_back({ m_followTicket, u, sentence, m_sourceCommitLang, m_sourceCarryOver, {}, duplicate });
        m_finalHandedOver = true;
        return;
    }
    if (m_script && m_script->matchFinalDrops(sentence, m_sourceCommitLang)) {
        dropScriptFinal(sentence);
        return;
    }
    if (duplicate) {
        skipDuplicateFinal(u);
        return;
    }
    commitSentence(u, sentence);
}

// Only the live snapshot goes; the committed text, the cue store and the commit sink see nothing
// of a duplicate.
void RecognizedTextState::skipDuplicateFinal(const std::string& snapshot)
{
    const std::string tail = m_source.tail(duplicateWindow);
    diagPrintf(m_diag, "asr_commit_skip_duplicate snapshot=%q recent=%q", abbreviateLogText(snapshot, 160),
        abbreviateLogText(tail, 160));
    m_sourceLive.clear();
}

// Ends a sentence without committing it: the source entry falls back to the committed text, and
// the previews in the speaker's target languages are cleared as well.
void RecognizedTextState::dropScriptFinal(const std::string& sentence)
{
    diagPrintf(m_diag, "speech_script_drop matched=%t text=%q", false, abbreviateLogText(sentence, 120));
    m_sourceLive.clear();
    setSourceEntry(m_source.visibleNow(), false);
    if (m_store && m_hooks.joint) {
        const std::string speaker = m_facts.speakerLanguage();
        for (const auto& lang : m_hooks.joint->targetsForSource(speaker)) {
            // A language whose ClearPreview returns false is not redrawn.
            if (!m_store->ClearPreview(lang))
                continue;
            auto [locked, preview] = m_store->DisplayParts(lang);
            if (m_hooks.dedupeAudienceDisplayParts)
                m_hooks.dedupeAudienceDisplayParts(lang, locked, preview, latestUtteranceID(), true);
        }
    }
    setTranslationState(TranslationStateIdle);
}

// The commit proper, for the direct path and for followDone. The caller must have set
// m_sourceCommitLang and m_sourceCarryOver, which are read here; u is only logged.
void RecognizedTextState::commitSentence(const std::string& u, const std::string& sentence)
{
    // Copied before m_source changes, for the before and after values in the log line.
    const std::string committedBefore = m_source.committed();
    const std::string visibleBefore = m_source.visible();
    const std::string translationBefore = m_source.translationView();
    m_source.commitSentence(sentence);

    // The display refresh below already shows the rest of a partial commit.
    m_sourceLive = asr::stripASRFillers(asr::normalizeASRRecognizedText(m_sourceCarryOver));
    setSourceEntry(m_source.visible(), false);

    const bool sentenceEnd = translate::hasSentenceEnd(sentence);
    // Script mode may know the sentence was spoken in another language; the
    // cue store keeps that on the utterance's record.
    const std::string lang = m_script ? m_script->utteranceLanguage(m_sourceCommitLang, sentence) : std::string();
    // Without a store the id is 0, and the commit sink is still told.
    const std::uint64_t id = m_store ? m_store->OnSourceCommit(sentence, sentenceEnd, lang) : 0;

    diagPrintf(m_diag,
        "asr_commit snapshot=%q canonical_before=%q canonical_after=%q visible_before=%q visible_after=%q "
        "translation_before=%q translation_after=%q",
        abbreviateLogText(u, 160), abbreviateLogText(committedBefore, 180), abbreviateLogText(m_source.committed(), 180),
        abbreviateLogText(visibleBefore, 120), abbreviateLogText(m_source.visible(), 120),
        abbreviateLogText(translationBefore, 120), abbreviateLogText(m_source.translationView(), 120));

    // The rest of a partial commit comes back through the session's own
    // applyLiveSnapshot that follows.
    m_sourceLive.clear();

    // Last: the sink may translate at once, and must find the commit done.
    if (m_commits)
        m_commits->onSentenceCommitted({ id, static_cast<int>(core::utf8::runeCount(sentence)), sentenceEnd,
            !core::trimSpace(m_source.committed()).empty() });
}

// --- Script mode's follow worker ---

bool RecognizedTextState::followOnWorker() const
{
    // While a final waits for its answer, later results keep going to the worker even if the
    // script port no longer asks for it; handled directly, they would overtake that final.
    return m_script && (m_script->followsOnWorker() || !m_followFinals.empty());
}

// Callers test followOnWorker first, which guarantees m_script. A ticket number is used up only if
// the port accepts, so m_followTicket is that of the newest accepted result.
bool RecognizedTextState::handOverToScript(std::string_view language, std::string_view text, bool final)
{
    const std::uint64_t ticket = m_followTicket + 1;
    if (!m_script->handOver(weak_from_this(), ticket, std::string(text), std::string(language), final))
        return false;
    m_followTicket = ticket;
    if (final) {
        // Live text queued from now on waits for this answer.
        noteASRCommitIssued();
    } else {
        // Only the newest interim is remembered; the answer to an older one no longer matches.
        m_followInterimTicket = ticket;
        m_followInterimText = std::string(text);
    }
    return true;
}

void RecognizedTextState::postFollowTask(std::function<void()> task)
{
    UITaskOptions options;
    // A final's answer must not get lost: its entry would stay in m_followFinals, keep later
    // results on the worker road and leave the applied count one short.
    options.keep = true;
    m_queue.enqueueUI("asr_script_follow", std::move(task), std::move(options));
}

// verdict has opposite senses: for an interim, true lets the text be shown; for a final, true
// drops it.
void RecognizedTextState::followDone(std::uint64_t ticket, bool final, bool verdict)
{
    ST_ASSERT_UI_THREAD(m_queue);
    // A final raises the ticket too: after interim 7 and final 8, the answer for 7 is stale and
    // changes nothing.
    if (!final) {
        // Only the newest result may change the live text.
        if (verdict && ticket == m_followTicket && ticket == m_followInterimTicket)
            applyLiveSnapshot(m_followInterimText);
        return;
    }
    auto it = std::ranges::find(m_followFinals, ticket, &FollowFinal::ticket);
    if (it == m_followFinals.end())
        return;
    // Taken off the list before the commit, so that this final no longer counts as waiting when
    // the commit sink runs.
    FollowFinal f = std::move(*it);
    m_followFinals.erase(it);
    if (verdict) {
        dropScriptFinal(f.sentence);
    } else if (f.duplicate) {
        skipDuplicateFinal(f.snapshot);
    } else {
        // commitSentence reads these members, so the values parked at the hand-over are put back
        // for the call and cleared after it.
        m_sourceCommitLang = f.lang;
        m_sourceCarryOver = f.carryOver;
        commitSentence(f.snapshot, f.sentence);
        m_sourceCommitLang.clear();
        m_sourceCarryOver.clear();
    }
    noteASRCommitApplied();
    // With this final at ticket 8 and a newer interim at 9, the rest is outdated and the interim's
    // answer decides the live text.
    if (!f.rest.empty() && ticket == m_followTicket)
        applyLiveSnapshot(f.rest);
}

// --- Pushed script text ---

std::uint64_t RecognizedTextState::commitScriptSourceText(std::string_view text, std::string_view joined)
{
    // Script text is committed without an overlap check, and neither the live text nor the commit
    // sink is involved. The result is the store's id, or 0 for blank text or without a store.
    ST_ASSERT_UI_THREAD(m_queue);
    const std::string sentence(core::trimSpace(text));
    if (sentence.empty())
        return 0;
    m_source.commitScript(sentence, joined);
    setSourceEntry(m_source.visible(), false);
    return m_store ? m_store->OnScriptCommit(sentence) : 0;
}

void RecognizedTextState::appendCommittedSourceText(std::string_view text)
{
    ST_ASSERT_UI_THREAD(m_queue);
    if (core::blank(text))
        return;
    // Extends the committed text without a record in the cue store, unlike commitScriptSourceText.
    m_source.appendRevealed(text);
    setSourceEntry(m_source.visible(), false);
}

// Makes a snapshot the live text or rejects it. It is compared with the committed tail first, then
// with the live text on show.
void RecognizedTextState::applyLiveSnapshot(std::string_view snapshot)
{
    ST_ASSERT_UI_THREAD(m_queue);
    std::string s = cleanSnapshot(snapshot);
    if (s.empty())
        return;
    const std::string tail = m_source.tail(duplicateWindow);

    // Tested only while no live text is showing; within a running sentence the snapshot goes on to
    // the checks below.
    if (core::blank(m_sourceLive) && textfix::isStaleRepeatOfCommitted(s, tail, m_source.lastSegment())) {
        diagPrintf(m_diag, "asr_live_reject_stale_repeat snapshot=%q last_segment=%q", abbreviateLogText(s, 160),
            abbreviateLogText(m_source.lastSegment(), 120));
        return;
    }
    // An empty tail must be excluded: find succeeds at once for an empty string and would reject
    // the very first snapshot.
    if (!tail.empty() && s.find(tail) != std::string::npos) {
        diagPrintf(m_diag, "asr_live_reject_contains_committed snapshot=%q contains=%q", abbreviateLogText(s, 160),
            abbreviateLogText(tail, 160));
        return;
    }
    if (auto t = textfix::computeSnapshotAppend(tail, s); t && *t != s) {
        diagPrintf(m_diag, "asr_live_overlap_tail snapshot=%q tail=%q", abbreviateLogText(s, 160),
            abbreviateLogText(*t, 160));
        s = *t;
    }

    const std::string prev(core::trimSpace(m_sourceLive));
    // A snapshot that does not extend the live text is a revision. Against 10 live runes, one of
    // 13 or more replaces them outright; one of up to 12 is merged onto them where the two
    // overlap, and otherwise the old text stays.
    if (!prev.empty() && s != prev && !s.starts_with(prev) && !textfix::extendsLiveIgnoringPunct(prev, s)) {
        const auto sRunes = static_cast<std::int64_t>(core::utf8::runeCount(s));
        const auto prevRunes = static_cast<std::int64_t>(core::utf8::runeCount(prev));
        if (sRunes - prevRunes > 2) {
            diagPrintf(m_diag, "asr_live_interim_revert snapshot=%q previous=%q significant_growth=%d",
                abbreviateLogText(s, 160), abbreviateLogText(prev, 80), sRunes - prevRunes);
        } else if (auto t = textfix::computeSnapshotAppend(prev, s)) {
            s = prev + *t;
        } else {
            diagPrintf(m_diag, "asr_live_interim_nomatch snapshot=%q previous=%q", abbreviateLogText(s, 160),
                abbreviateLogText(prev, 80));
            s = prev;
        }
    }

    // Holds back the very first text until it is long enough: with a minimum of 4, 3 runes show
    // nothing, and a setting of 0 counts as 1. Once there is live or committed text the limit no
    // longer applies.
    if (core::blank(m_source.committed()) && core::blank(m_sourceLive)) {
        const auto minRunes = std::max<std::int64_t>(1, m_facts.profile().InitialASRLiveMinRunes);
        if (static_cast<std::int64_t>(core::utf8::runeCount(s)) < minRunes)
            return;
    }

    diagPrintf(m_diag, "asr_live_snapshot incoming=%q previous_live=%q committed_visible=%q", abbreviateLogText(s, 160),
        abbreviateLogText(m_sourceLive, 120), abbreviateLogText(m_source.visible(), 120));
    // m_sourceLive keeps the live part alone, because commitASRSentence commits it; only the
    // display gets it joined to the committed text.
    m_sourceLive = s;
    setSourceEntry(textfix::joinClauses(m_source.visibleNow(), s), true);
    setTranslationState(TranslationStateRecognizing);
}

// Offers the last applied text as live once more and uses it up, so a second flush without a new
// result does nothing.
void RecognizedTextState::flushPendingLiveASR()
{
    ST_ASSERT_UI_THREAD(m_queue);
    std::string pending;
    {
        std::lock_guard lk(m_pendingMu);
        pending = std::string(core::trimSpace(m_pendingASRText));
        m_pendingASRText.clear();
    }
    if (pending.empty())
        return;
    diagPrintf(m_diag, "asr_flush pending=%q last_live=%q committed_visible=%q", abbreviateLogText(pending, 160),
        abbreviateLogText(m_sourceLive, 120), abbreviateLogText(m_source.visible(), 120));
    applyLiveSnapshot(pending);
    m_facts.setProgressText("状态：ASR 识别更新 " + clockText());
}

void RecognizedTextState::resetASRLiveState()
{
    ST_ASSERT_UI_THREAD(m_queue);
    {
        std::lock_guard lk(m_pendingMu);
        m_pendingASRText.clear();
    }
    m_sourceLive.clear();
    m_partialCommitText.clear();
    {
        std::lock_guard lk(m_liveMu);
        // The flag goes with the slot, so the next interim posts a new task; an old one still
        // queued finds a blank slot or takes the new text first. The commit counts stay, which
        // keeps commits still on their way balanced.
        m_pendingLiveUpdate = {};
        m_liveTaskPosted = false;
    }
    if (m_hooks.joint)
        m_hooks.joint->updateSourceDisplay();
}

void RecognizedTextState::showASRActivity(std::string_view source)
{
    ST_ASSERT_UI_THREAD(m_queue);
    const char* engine = nullptr;
    const char* status = nullptr;
    // The engine is told by a part of the source name, such as "qwen" in "qwen_asr_result"; other
    // sources leave both status texts alone.
    if (source.find("qwen") != std::string_view::npos) {
        engine = "Qwen3 ASR：识别中";
        status = "状态：Qwen3 ASR 识别更新 ";
    } else if (source.find("azure") != std::string_view::npos) {
        engine = "Azure ASR：识别中";
        status = "状态：Azure ASR 识别更新 ";
    } else {
        return;
    }
    if (m_hooks.setRecognitionStatus)
        m_hooks.setRecognitionStatus(engine);
    m_facts.setProgressText(status + clockText());
}

void RecognizedTextState::clearSourceText()
{
    ST_ASSERT_UI_THREAD(m_queue);
    // Changes the state only; the source entry is not redrawn here.
    m_source.clear();
    m_sourceLive.clear();
}

void RecognizedTextState::replaceSourceText(std::string visible, std::string committed, std::string history,
    std::string translationView)
{
    ST_ASSERT_UI_THREAD(m_queue);
    // Swaps the four views of the committed text together; the live text followed the old ones, so
    // it goes too. As in clearSourceText, nothing is redrawn.
    m_source.replace(std::move(visible), std::move(committed), std::move(history), std::move(translationView));
    m_sourceLive.clear();
}

} // namespace ui
