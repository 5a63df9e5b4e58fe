/*
 * Turns committed utterances into translation requests, one in flight at a time, and brings the
 * results back to the UI thread. Commits, trigger firings, the debounce timer and the stop of
 * recognition lead to translateNow, which picks an utterance, claims a scheduler generation and
 * posts a task. The task translates on the runner and posts its results as UI tasks; its end takes
 * the next waiting id and leads to translateNow again. The pending queue and the flight lock join
 * the two sides, the signature stops an immediate repeat, and the lifeline lets late callbacks
 * find out that the dispatch is gone.
 */
#include "internal/ui/translation/TranslationDispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/Required.h"
#include "internal/core/TaskRunner.h"
#include "internal/core/Utf8.h"
#include "internal/textfix/Mojibake.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/translate/Languages.h"
#include "internal/translate/ResultCleaning.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/translate/TextHelpers.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/translation/TargetStatus.h"
#include "internal/ui/translation/TargetTranslation.h"
#include "internal/ui/translation/TranslationLog.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/translation/TranslationTaskNames.h"

namespace ui {

namespace {

// Callers test the result for emptiness, so a text made up of nothing but zero-width spaces has to
// become empty here.
std::string withoutZeroWidthSpace(std::string_view s) { return core::replaceAll(s, "\u200B", ""); }

std::string textWindow(std::string_view text, int n) { return textfix::trimTrailingTextWindowPreferBoundary(text, n); }

} // namespace

// `parts` is moved from first, so the later initialisers read m_parts; that works because m_parts
// is declared ahead of the clock, the runner and the results. The results take their pointers here
// once, while the trigger can still be replaced through setTrigger.
TranslationDispatch::TranslationDispatch(Parts parts)
    : m_parts(std::move(parts))
    , m_clock(core::required(m_parts.clock, "TranslationDispatch: a clock"))
    , m_tasks(core::required(m_parts.tasks, "TranslationDispatch: a task runner"))
    , m_results({ .clock = m_parts.clock,
          .ui = m_parts.ui,
          .scheduler = m_parts.scheduler,
          .languages = m_parts.languages,
          .statuses = m_parts.statuses,
          .stats = m_parts.stats,
          .samples = m_parts.samples,
          .cueStore = m_parts.cueStore,
          .protection = m_parts.protection,
          .displays = m_parts.displays,
          .voice = m_parts.voice,
          .subtitleWindows = m_parts.subtitleWindows,
          .labels = m_parts.labels,
          .diag = m_parts.diag })
{
    // Every UI-side call checks against this queue's thread.
    core::required(m_parts.ui, "TranslationDispatch: a UI queue");
}

// The order matters: first late callbacks are turned away, then the timer and the requests in
// flight are cancelled, and last comes the wait for the tasks that had already begun. The
// lifeline's lock is let go in between because those tasks need it to report their end.
TranslationDispatch::~TranslationDispatch()
{
    {
        std::lock_guard lock(m_life->mu);
        m_life->alive = false;
    }
    {
        std::lock_guard lock(m_debounceMu);
        m_debounceTimer.cancel();
    }
    if (m_parts.scheduler)
        m_parts.scheduler->CancelAll();
    // A request still queued finds the dispatch gone and ends at once.
    std::unique_lock lock(m_life->mu);
    // Waits for `started`, not `pending`: a request still queued in the runner never touches this
    // object once `alive` is false, so there is no need to wait until the runner gets to it.
    m_life->cv.wait(lock, [&] { return m_life->started == 0; });
}

// Counts from the post until the runner lets go of the task, so a request that is queued but has
// not begun is included, and the count can stay above 0 for a moment after the translation itself
// has ended.
int TranslationDispatch::runningRequests() const
{
    std::lock_guard lock(m_life->mu);
    return m_life->pending;
}

UITaskQueue& TranslationDispatch::uiQueue() const { return *m_parts.ui; }

void TranslationDispatch::post(std::string name, std::function<void()> fn) { uiQueue().enqueueUI(name, std::move(fn)); }

// An empty signature matches no request, since those built in translateNow start with "seg:";
// storing one therefore allows the same utterance to be sent again.
void TranslationDispatch::setLastRequestSignature(std::string signature)
{
    std::lock_guard lock(m_signatureMu);
    m_lastRequestSignature = std::move(signature);
}

std::string TranslationDispatch::lastRequestSignature() const
{
    std::lock_guard lock(m_signatureMu);
    return m_lastRequestSignature;
}

bool TranslationDispatch::followRead() const { return followReadShown(m_parts.displays); }

// The configured source language, repaired and mapped to its canonical label. A value that maps to
// nothing is returned as configured, so an unlisted language still reaches the target lookup.
std::string TranslationDispatch::speakerLabel() const
{
    const std::string source = m_parts.languages ? m_parts.languages->sourceLanguage() : std::string();
    std::string src = translate::canonicalLanguageLabel(textfix::FixMojibake(source), translate::supportedSourceLanguages());
    return src.empty() ? source : src;
}

// --- queue and debounce ---------------------------------------------------

void TranslationDispatch::resetPendingUtterances()
{
    m_pending.reset();
    // The override holds an id already taken off the queue; left in place, the next translateNow
    // would start with an utterance from before the reset.
    m_overrideUtteranceID.store(0);
}

// A new call replaces the timer still waiting, so a burst ends in one translation: calls at 0, 10
// and 20 ms lead to one task at about 50 ms, with the delay of 30 ms.
void TranslationDispatch::debounceTranslation()
{
    std::lock_guard lock(m_debounceMu);
    m_debounceTimer.cancel();
    const std::uint64_t seq = ++m_debounceSeq;
    m_debounceTimer = m_clock.after(translationDebounceDelay, [this, life = m_life, seq] {
        // The lifeline is captured as a shared pointer, so its mutex outlives the dispatch. The
        // lock stays held across the post: the destructor needs it to clear `alive`, and so cannot
        // get ahead while `this` is in use.
        std::lock_guard alive(life->mu);
        if (!life->alive)
            return;
        post(std::string(uiTaskTranslationDebounce), [this, seq] {
            {
                std::lock_guard lock(m_debounceMu);
                // Another call may have armed a new timer between the firing and this task. If
                // number 4's task runs when 5 is already set, the numbers differ and timer 5 is
                // kept.
                if (seq == m_debounceSeq)
                    m_debounceTimer = {};
            }
            translateNow();
        });
    });
}

void TranslationDispatch::stopDebounce()
{
    // Stops the timer that is still waiting; a debounce task already posted to the UI queue is not
    // taken back.
    std::lock_guard lock(m_debounceMu);
    m_debounceTimer.cancel();
    m_debounceTimer = {};
}

// --- trigger path ---------------------------------------------------------

TranslationTrigger::Callback TranslationDispatch::triggerCallback()
{
    return [this, life = m_life](TriggerReason reason) {
        std::lock_guard alive(life->mu);
        if (life->alive)
            onTranslationTrigger(reason);
    };
}

void TranslationDispatch::onTranslationTrigger(TriggerReason reason)
{
    post(std::string(uiTaskTranslationTriggerPrefix) + std::string(triggerReasonText(reason)),
        [this, reason] { translateOnTrigger(reason); });
}

// The id is queued even when translation is off or the committed text is empty. It must be queued
// before translateNow, which takes the front of the queue: that may be an older utterance, in
// which case this one waits its turn.
void TranslationDispatch::onCommit(std::uint64_t utteranceID, int runes, bool sentenceEnd, bool committedText)
{
    ST_ASSERT_UI_THREAD(uiQueue());
    m_pending.push(utteranceID);
    // The commit is the trigger: it is counted, and translated at once.
    if (m_parts.trigger)
        (void)m_parts.trigger->takeCommit(runes, sentenceEnd);
    if (committedText && m_parts.languages && m_parts.languages->translationEnabled())
        translateNow();
}

// First half of the trigger path: a firing with translation off or with blank committed text ends
// here, before a dispatch task is posted.
void TranslationDispatch::translateOnTrigger(TriggerReason reason)
{
    ST_ASSERT_UI_THREAD(uiQueue());
    if (!m_parts.languages || !m_parts.languages->translationEnabled())
        return;
    const std::string committed = m_parts.sourceText ? m_parts.sourceText->sourceCommitted() : std::string();
    if (core::trimSpace(committed).empty())
        return;
    dispatchTranslationTrigger(reason);
}

void TranslationDispatch::dispatchTranslationTrigger(TriggerReason reason)
{
    ST_ASSERT_UI_THREAD(uiQueue());
    post(std::string(uiTaskTranslationTriggerDispatchPrefix) + std::string(triggerReasonText(reason)), [this] {
        // The switch is tested again because it may have been turned off while this task waited,
        // and translateNow does not look at it.
        if (m_parts.languages && m_parts.languages->translationEnabled())
            translateNow();
    });
}

void TranslationDispatch::showTranslationState(TranslationState state)
{
    post(std::string(uiTaskTranslationState), [this, state] {
        if (m_parts.labels)
            m_parts.labels->setProgressText("状态：" + std::string(Label(state)));
    });
}

// --- translateNow -----------------------------------------------------------

void TranslationDispatch::translateNow()
{
    // The targets are settled before an id is taken. From takeSegment on the id has left the
    // queue: a skipped or repeated utterance is dropped, and only a refusal in claimRequest puts
    // it back.
    ST_ASSERT_UI_THREAD(uiQueue());
    const std::string src = speakerLabel();
    const std::vector<std::string> targets = m_parts.languages ? m_parts.languages->targetsForSource(src) : std::vector<std::string> {};
    if (targets.empty()) {
        skipWithoutTargets();
        return;
    }
    const bool follow = followRead();
    logGateProfile(src, follow);

    const std::optional<Segment> segment = takeSegment();
    if (!segment)
        return;
    const std::uint64_t id = segment->utteranceID;
    const std::string& text = segment->text;
    const std::size_t n = segment->runes;
    logSegment(*segment, src, follow);

    // Utterance 7 with the text "hello" and targets A and B gives "seg:7:hello:A|B". With an empty
    // queue takeSegment falls back to the latest utterance, so a further trigger firing would send
    // it again without this test; a changed text or target selection makes a new signature and
    // goes through.
    const std::string signature = core::sprintf("seg:%d:%s:%s", id, text, core::join(targets, "|"));
    if (signature == lastRequestSignature()) {
        core::logLine("[翻译请求] 重复请求，跳过: signature重复");
        return;
    }
    const std::optional<TranslationScheduler::Request> request = claimRequest(*segment);
    if (!request)
        return;

    // Stored only once the claim has succeeded. Stored earlier, a refused utterance would meet its
    // own signature when it comes back from the queue and be dropped as a repeat.
    setLastRequestSignature(signature);
    logPieces("[翻译请求] 发送请求: gen=", request->generation, ", segmentIsolated=", true, ", utterance=", id,
        ", appendLen=", n);
    if (m_parts.trigger)
        m_parts.trigger->OnTranslationStarted();
    if (m_parts.stats)
        ++m_parts.stats->requested;
    const core::TimePoint started = m_clock.now();
    diagPrintf(m_parts.diag,
        "translation_request_start gen=%d reset=%t segment_isolated=%t utterance_id=%d source_lang=%q targets=%q append_runes=%d",
        request->generation, follow, true, id, src, core::join(targets, "|"), n);

    std::string requestSource = src;
    const std::string lang = m_parts.cueStore ? m_parts.cueStore->UtteranceLanguage(id) : std::string();
    // The language recorded for the utterance wins over the configured one when the two differ,
    // but for the request's source language only: the targets and the signature were already made
    // from the speaker's label.
    if (!lang.empty() && !translate::sameLanguage(lang, src)) {
        diagPrintf(m_parts.diag, "translation_utterance_lang utterance=%d lang=%q source=%q", id, lang, src);
        requestSource = lang;
    }

    auto info = std::make_shared<TranslationRequest>();
    info->generation = request->generation;
    info->context = request->context;
    info->cancel = request->cancel;
    info->utteranceID = id;
    info->sourceLanguage = requestSource;
    info->text = text;
    info->targets = targets;
    info->startedAt = started;
    // Held by pointer so that the flag can still change after the request is shared as const
    // between the task and the UI handlers.
    info->firstDisplay = std::make_shared<std::atomic<bool>>(false);
    postRequest(std::move(info));
}

void TranslationDispatch::skipWithoutTargets()
{
    core::logLine("[translation_request] no target languages selected, skip");
    // Forgotten so that the same utterance can be requested as soon as a target is chosen; the
    // reset below may go to an outside callback, so it is not relied on for this.
    setLastRequestSignature({});
    resetTranslationDisplayState();
    if (m_parts.labels)
        m_parts.labels->setStatusText("状态：请至少勾选一个目标语言");
}

// Called for each translation with targets, but writes only when the source language or the
// profile differs from the last line logged. The mode is used for logging alone: the request is
// built the same way in both.
void TranslationDispatch::logGateProfile(const std::string& src, bool follow)
{
    const std::string profile = gateProfileNameForDisplayMode(follow ? DisplayMode::FollowRead : DisplayMode::Projection);
    const std::string gateKey = std::string(core::trimSpace(src)) + "|" + profile;
    if (gateKey == m_gateLogKey)
        return;
    m_gateLogKey = gateKey;
    if (follow)
        logPieces("[翻译门控] 跟读快路径: sourceLang=", src, ", profile=", profile);
    else
        logPieces("[翻译门控] 语言策略切换: sourceLang=", src, ", profile=", profile, ", minAppend=", 0,
            ", appendGateMS=", 0, ", dispatchMS=", 0, ", resetCooldownMS=", 0);
}

std::string TranslationDispatch::protectSource(std::string_view text) const
{
    return m_parts.protection ? m_parts.protection->protectSourceText(text) : std::string(text);
}

std::optional<TranslationDispatch::Segment> TranslationDispatch::takeSegment()
{
    // An id of 0 means none. The order is the id handed over by a finished request, then the front
    // of the queue, then the latest cue; the exchange clears the override so that it counts once.
    std::uint64_t id = m_overrideUtteranceID.exchange(0);
    if (id == 0 && !m_pending.pop(id))
        id = m_parts.cueStore ? m_parts.cueStore->LatestID() : 0;

    // A unit script mode pushed shows the script's own translations; the
    // cue holds only the part revealed when it was pushed.
    if (m_parts.cueStore && m_parts.cueStore->IsScriptUtterance(id)) {
        diagPrintf(m_parts.diag, "translation_skip_script_utterance utterance_id=%d", id);
        return std::nullopt;
    }
    std::string text(core::trimSpace(m_parts.cueStore ? m_parts.cueStore->SourceForUtterance(id) : std::string()));
    // Counts runes, not bytes: a single Chinese character is three bytes in UTF-8 but one rune,
    // and is skipped.
    if (core::utf8::runeCount(text) < 2) {
        core::logLine("[翻译请求] 句段过短，跳过");
        return std::nullopt;
    }
    // Protection can change the text, so the length is measured again; this second count is the
    // one the filler limits, the logs and the segment use.
    text = std::string(core::trimSpace(protectSource(text)));
    const std::size_t n = core::utf8::runeCount(text);
    if (n < 2) {
        core::logLine("[翻译请求] 句段过短，跳过");
        return std::nullopt;
    }
    // The limits keep longer speech from being taken for filler: up to 8 runes both tests apply,
    // from 9 to 28 only the sequence test, and a text of 29 runes goes out without either.
    if ((n <= 8 && translate::isLikelyFillerUtterance(text)) || (n <= 28 && translate::isLikelyFillerSequence(text))) {
        core::logLine("[翻译请求] 口语填充，跳过");
        return std::nullopt;
    }
    return Segment { id, std::move(text), n };
}

// The window of committed text is computed for the diagnostic line alone; what is sent to the
// translators is the segment's own text.
void TranslationDispatch::logSegment(const Segment& segment, const std::string& src, bool follow)
{
    const DisplayMode mode = follow ? DisplayMode::FollowRead : DisplayMode::Projection;
    const std::string modeLabel = Label(mode);
    const std::string window(core::trimSpace(protectSource(textWindow(committedSourceText(), textfix::translationTextWindow))));
    logPieces("[翻译请求] 句段翻译: mode=", modeLabel, ", utterance=", segment.utteranceID, ", len=", segment.runes);
    diagPrintf(m_parts.diag, "translation_segment_start mode=%q utterance_id=%d segment_isolated=true api_text=%q",
        displayModeText(mode), segment.utteranceID, abbreviateLogText(segment.text, 120));
    core::logf("[translation] translating: mode=%s, text=%q", modeLabel, abbreviateLogText(segment.text, 100));
    diagPrintf(m_parts.diag, "translation_source source_lang=%q segment_isolated=%t source=%q append=%q", src, true,
        window, segment.text);
}

std::optional<TranslationScheduler::Request> TranslationDispatch::claimRequest(const Segment& segment)
{
    std::optional<TranslationScheduler::Request> request;
    {
        // With the flight lock held, the request in flight cannot finish
        // between this refusal and the id's return to the queue, so its end
        // always finds the id and dispatches it.
        std::lock_guard flight(m_flightMu);
        request = m_parts.scheduler->RequestContextIfIdle(translationRequestTimeout());
        if (!request) {
            // Back to the front: utterances reach the audience in speech order.
            m_pending.pushFront(segment.utteranceID);
        }
    }
    if (!request) {
        // Read after the flight lock is released, so the request that caused the refusal may have
        // ended by now; the figures serve the log only.
        const auto [active, age] = m_parts.scheduler->InflightInfo();
        const auto ageMS = std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
        logPieces("[翻译请求] 在飞请求存在，挂起最新快照: appendLen=", segment.runes, ", inflightMS=", ageMS);
        diagPrintf(m_parts.diag, "translation_request_deferred append_runes=%d inflight_ms=%d reason=%q", segment.runes,
            ageMS, "inflight_pending_latest");
    }
    return request;
}

void TranslationDispatch::postRequest(std::shared_ptr<const TranslationRequest> info)
{
    {
        std::lock_guard lock(m_life->mu);
        // Counted before the task is posted, so a request handed to the runner is never missing
        // from runningRequests.
        ++m_life->pending;
    }
    // The ticket goes with the task: run or dropped, the request stops
    // counting as pending once the runner lets go of it.
    std::shared_ptr<void> ticket(nullptr, [life = m_life](void*) {
        // A shared pointer made with a deleter runs it when the last copy goes, even though the
        // pointer itself is null; that is what makes the ticket work without an object behind it.
        std::lock_guard lock(life->mu);
        --life->pending;
        life->cv.notify_all();
    });
    auto run = [this, life = m_life, info = std::move(info), ticket](std::stop_token stop) {
        {
            std::lock_guard lock(life->mu);
            if (!life->alive)
                return;
            // Raised under the same lock as the test of `alive`: either the destructor sees this
            // task and waits for it, or the task sees the dispatch gone and leaves.
            ++life->started;
        }
        // The quit cancels the request as a newer one would: it ends at its
        // next step instead of waiting out the translators.
        std::stop_callback quit(stop, [context = info->context] { context.cancel(); });
        runTranslationRequest(info);
        std::lock_guard lock(life->mu);
        --life->started;
        life->cv.notify_all();
    };
    // Leaves the task holding the only ticket; this function's copy would otherwise keep the
    // request pending until it returned, even if the task had already ended.
    ticket.reset();
    m_tasks.post(taskTranslationRequest, core::ShutdownFate::Cancel, std::move(run));
}

// --- cancel and reset -------------------------------------------------------

void TranslationDispatch::cancelTranslationPipeline(bool clearPreview, bool clearOverlay, bool resetStream,
    std::string_view reason)
{
    ST_ASSERT_UI_THREAD(uiQueue());
    {
        std::lock_guard lock(m_debounceMu);
        m_debounceTimer.cancel();
        m_debounceTimer = {};
        // A debounce task already posted then finds that the number is no longer its own and
        // leaves a timer armed later alone.
        ++m_debounceSeq;
    }
    // Emptied before the requests are cancelled: the end of a cancelled request takes the next id
    // from the queue, and would dispatch an utterance this call is meant to drop.
    resetPendingUtterances();
    // Idle before and after: no state change reaches the status line, where
    // it would come after (and replace) what the operator's action said.
    m_parts.scheduler->CancelAll();
    if (m_parts.trigger)
        m_parts.trigger->Stop();
    // Without this, translateAfterRecognitionStop could not send the last utterance again: its
    // signature would equal that of the request just cancelled.
    setLastRequestSignature({});
    if (resetStream)
        resetTranslationDisplayState();
    if (clearOverlay && m_parts.displays)
        m_parts.displays->clearSubtitleDisplays();
    diagPrintf(m_parts.diag,
        "translation_pipeline_cancel reason=%q clear_preview=%t clear_overlay=%t reset_stream=%t generation=%d", reason,
        clearPreview, clearOverlay, resetStream, m_parts.scheduler->generation());
}

// The cancel empties the queue, so the translateNow at the end falls back to the latest utterance
// in the cue store; earlier ones still waiting are not sent.
void TranslationDispatch::translateAfterRecognitionStop()
{
    ST_ASSERT_UI_THREAD(uiQueue());
    cancelTranslationPipeline(false, false, false, "stop_asr");
    // Every target already holds the last utterance for good: a request
    // would only repeat it. No targets at all is not that case.
    const std::uint64_t latest = m_parts.cueStore ? m_parts.cueStore->LatestID() : 0;
    if (latest != 0 && m_parts.languages) {
        const auto targets = m_parts.languages->targetsForSource(speakerLabel());
        // all_of is true for an empty list, hence the separate test. With no targets the code goes
        // on, and translateNow then shows the line asking for a target language.
        const bool allLocked = !targets.empty()
            && std::all_of(targets.begin(), targets.end(),
                [&](const std::string& t) { return m_parts.cueStore->HasLockedCue(t, latest); });
        if (allLocked) {
            diagPrintf(m_parts.diag, "stop_asr_skip_retranslate reason=%q", "last_utterance_locked_for_all_targets");
            return;
        }
    }
    if (!m_parts.languages || !m_parts.languages->translationEnabled())
        return;
    const std::string committed = m_parts.sourceText ? m_parts.sourceText->sourceCommitted() : std::string();
    if (core::trimSpace(committed).empty())
        return;
    translateNow();
}

void TranslationDispatch::resetTranslationDisplayState()
{
    ST_ASSERT_UI_THREAD(uiQueue());
    if (m_parts.resetUtterances) {
        m_parts.resetUtterances();
        return;
    }
    resetUtteranceState(*this, m_parts.cueStore, m_parts.displays);
}

void TranslationDispatch::forgetUtterances()
{
    ST_ASSERT_UI_THREAD(uiQueue());
    m_results.forget();
    resetPendingUtterances();
    if (m_parts.statuses)
        m_parts.statuses->reset();
    // Comes after the board is reset, so that what is shown matches the emptied statuses and not
    // the utterances just forgotten.
    m_results.showTargetFailures();
    setLastRequestSignature({});
}

// Without displays the dispatch and the cue store are still reset, and just the display steps are
// left out. The windows are blanked last, once the cues and memos they were drawn from are gone.
void resetUtteranceState(TranslationDispatch& dispatch, ProjCueStore* cues, TranslationDisplayPort* displays)
{
    dispatch.forgetUtterances();
    const std::vector<std::string> languages = displays ? displays->displayLanguages() : std::vector<std::string> {};
    for (const auto& lang : languages)
        displays->invalidateProjectionTranslation(lang);
    if (cues)
        cues->Reset();
    if (!displays)
        return;
    displays->resetStreamPreview();
    // Utterance ids start again at 1: the cue store's records took their
    // languages with them; the display side's latencies keyed by the old ids
    // must go too, or they would count as already recorded.
    displays->forgetRecordedLatencies();
    displays->resetFingerprintMemo();
    // The list was read before the reset, so each language is checked for a display again; a blank
    // language name is passed over.
    for (const auto& lang : languages) {
        if (displays->hasDisplay(lang) && !core::trimSpace(lang).empty())
            displays->showProjectionTranslationImmediate(lang, "");
    }
}

// --- source text ------------------------------------------------------------

std::string TranslationDispatch::committedSourceText() const
{
    // Tries the window over the committed text first. If nothing is left after zero-width and
    // outer spaces are removed, translationSourceText supplies the text instead.
    const std::string committed = m_parts.sourceText ? m_parts.sourceText->sourceCommitted() : std::string();
    std::string w(core::trimSpace(withoutZeroWidthSpace(textWindow(committed, textfix::committedTextWindow))));
    if (!w.empty())
        return textfix::FixMojibake(w);
    return translationSourceText();
}

std::string TranslationDispatch::translationSourceText() const
{
    if (!m_parts.sourceText)
        return {};
    // Second choice for the source text; if this is blank too, a window over the entry's text is
    // returned, which may itself be empty.
    std::string s(core::trimSpace(withoutZeroWidthSpace(m_parts.sourceText->sourceForTranslation())));
    if (!s.empty())
        return textfix::FixMojibake(s);
    return textfix::FixMojibake(textWindow(m_parts.sourceText->sourceEntryText(), textfix::translationTextWindow));
}

// --- the request task ---------------------------------------------------------

namespace {

// Whole milliseconds, cut towards zero: 1.9 ms counts as 1.
std::int64_t millisSince(core::Clock& clock, core::TimePoint start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
}

// Runs on every way out of the request task, a failure included, so the
// scheduler is never left with a dead request.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> fn)
        : m_fn(std::move(fn))
    {
    }
    ~ScopeExit()
    {
        // Calling an empty std::function throws, and an exception leaving a destructor ends the
        // program.
        if (m_fn)
            m_fn();
    }
    // A copy would run the action a second time, which here would complete the same generation
    // twice.
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> m_fn;
};

} // namespace

void TranslationDispatch::runTranslationRequest(const std::shared_ptr<const TranslationRequest>& req)
{
    // Declared first so that it is destroyed last: the next utterance is handed on after this
    // request's result task has been posted. The captured pointer keeps the request alive until
    // then.
    ScopeExit done([this, req] { finishTranslationRequest(*req); });

    logPieces("[翻译结果] 开始翻译: gen=", req->generation, ", srcLang=", req->sourceLanguage, ", apiText=",
        core::utf8::cutBytes(req->text, 100), ", targets=", "[" + core::join(req->targets, " ") + "]");
    diagPrintf(m_parts.diag,
        "translation_result_start gen=%d segment_isolated=%t utterance_id=%d src_lang=%q api_text=%q targets=%q",
        req->generation, true, req->utteranceID, req->sourceLanguage, req->text, core::join(req->targets, "|"));

    std::string joined;
    if (m_parts.targets) {
        // The callback gets each target's result and only posts it, because m_results belongs to
        // the UI thread. The request and the result are captured by value, so they outlive this
        // function while the UI task waits.
        joined = m_parts.targets->translateAllTargets(req->context, req->generation, req->sourceLanguage, req->text,
            req->targets, [this, req](const TargetTranslationResult& r) {
                post(std::string(uiTaskTranslationTargetResult), [this, req, r] { m_results.applyTargetResult(*req, r); });
            });
    }
    // The joined text goes to the logs alone; the windows get their text from the per-target
    // results above.
    const std::string translated = translate::sanitizeTranslatedOutput(req->sourceLanguage, "", req->text, joined);
    const std::int64_t cost = millisSince(m_clock, req->startedAt);
    recordTranslationCost(cost);
    logPieces("[翻译结果] 翻译完成: gen=", req->generation, ", costMS=", cost, ", translated=",
        core::utf8::cutBytes(translated, 200));
    diagPrintf(m_parts.diag, "translation_result_done gen=%d cost_ms=%d translated=%q", req->generation, cost, translated);

    post(std::string(uiTaskTranslationResult), [this, gen = req->generation, id = req->utteranceID,
                                                   targets = req->targets, cost] {
        m_results.showRequestResult(gen, id, targets, cost);
    });
}

void TranslationDispatch::finishTranslationRequest(const TranslationRequest& req)
{
    if (req.cancel)
        req.cancel();
    std::uint64_t id = 0;
    {
        // Completion and the take from the queue are one step under the lock claimRequest uses.
        // With 5 in flight and 6 refused, 6 is back in the queue before 5 can complete, so it is
        // found here; if 5 completes first, the claim for 6 finds the scheduler idle.
        std::lock_guard flight(m_flightMu);
        m_parts.scheduler->OnComplete(req.generation);
        // Another generation is still active; its own end will take the next id, and dispatching
        // now would only be refused.
        if (m_parts.scheduler->ActiveGenerationCount() != 0)
            return;
        if (!m_pending.pop(id))
            return;
    }
    post(std::string(uiTaskTranslationDeferredUtterance), [this, id] {
        if (!m_parts.languages || !m_parts.languages->translationEnabled())
            return;
        // Set on the UI thread just before the call, so this id goes ahead of the queue: with 6
        // taken and 7 waiting, 6 is sent now and 7 follows when it ends.
        m_overrideUtteranceID.store(id);
        translateNow();
    });
}

// Costs of 300 and then 500 ms give completed 2, last 500, total 800 and maximum 500. The fields
// are updated one by one, so a reader on another thread may see the new count before the new
// total.
void TranslationDispatch::recordTranslationCost(std::int64_t ms)
{
    // A negative cost must not reach the cast: -1 would become 18446744073709551615 and spoil the
    // total and the maximum.
    if (ms < 0 || !m_parts.stats)
        return;
    const auto v = static_cast<std::uint64_t>(ms);
    ++m_parts.stats->completed;
    m_parts.stats->lastMS.store(v);
    m_parts.stats->totalMS += v;
    storeMax(m_parts.stats->maxMS, v);
}

} // namespace ui
