#include "internal/ui/translation/TranslationDispatch.h"

#include "internal/textfix/TextAccumulation.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/Utf8.h"
#include "internal/textfix/Mojibake.h"
#include "internal/translate/Languages.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/translate/TextHelpers.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/translation/TargetStatus.h"
#include "internal/ui/translation/TranslationLog.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/translation/TranslationTaskNames.h"
#include "internal/ui/runtime/UITaskQueue.h"

namespace ui {

namespace {

std::string withoutZeroWidthSpace(std::string_view s) { return core::replaceAll(s, "\u200B", ""); }

std::string textWindow(std::string_view text, int n) { return textfix::trimTrailingTextWindowPreferBoundary(text, n); }

} // namespace

TranslationDispatch::TranslationDispatch(Deps deps)
    : m_deps(std::move(deps))
    , m_clock(m_deps.clock ? *m_deps.clock : core::Clock::steady())
{
}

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
    if (m_deps.scheduler) {
        auto r = m_deps.scheduler->RequestContext(std::chrono::milliseconds(1));
        r.cancel();
        m_deps.scheduler->OnComplete(r.generation);
    }
    std::unique_lock lock(m_runningMu);
    m_runningCv.wait(lock, [&] { return m_runningRequests == 0; });
}

int TranslationDispatch::runningRequests() const
{
    std::lock_guard lock(m_runningMu);
    return m_runningRequests;
}

void TranslationDispatch::post(std::string name, std::function<void()> fn)
{
    if (m_deps.ui)
        m_deps.ui->enqueueUI(name, std::move(fn));
    else
        enqueueUI(name, std::move(fn));
}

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

bool TranslationDispatch::followRead() const
{
    return m_deps.displays && m_deps.displays->displayMode() == DisplayMode::FollowRead;
}

std::string TranslationDispatch::speakerLabel() const
{
    const std::string source = m_deps.languages ? m_deps.languages->sourceLanguage() : std::string();
    std::string src = translate::canonicalLanguageLabel(textfix::FixMojibake(source), translate::supportedSourceLanguages());
    return src.empty() ? source : src;
}

// --- queue and debounce ---------------------------------------------------

void TranslationDispatch::resetPendingUtterances()
{
    m_pending.reset();
    m_overrideUtteranceID.store(0);
}

void TranslationDispatch::debounceTranslation()
{
    std::lock_guard lock(m_debounceMu);
    m_debounceTimer.cancel();
    const std::uint64_t seq = ++m_debounceSeq;
    m_debounceTimer = m_clock.after(translationDebounceDelay, [this, life = m_life, seq] {
        std::lock_guard alive(life->mu);
        if (!life->alive)
            return;
        post(std::string(uiTaskTranslationDebounce), [this, seq] {
            {
                std::lock_guard lock(m_debounceMu);
                if (seq == m_debounceSeq)
                    m_debounceTimer = {};
            }
            translateNow();
        });
    });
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
    post(std::string(uiTaskTranslationTriggerPrefix) + std::string(triggerReasonText(reason)), [this, reason] {
        if (!m_deps.languages || !m_deps.languages->translationEnabled())
            return;
        const std::string committed = m_deps.sourceText ? m_deps.sourceText->sourceCommitted() : std::string();
        if (core::trimSpace(committed).empty())
            return;
        m_deps.sourceText->setSourceForTranslation(textWindow(committed, 1200));
        dispatchTranslationTrigger(reason);
    });
}

void TranslationDispatch::dispatchTranslationTrigger(TriggerReason reason)
{
    post(std::string(uiTaskTranslationTriggerDispatchPrefix) + std::string(triggerReasonText(reason)), [this] {
        if (m_deps.languages && m_deps.languages->translationEnabled())
            translateNow();
    });
}

void TranslationDispatch::showTranslationState(TranslationState state)
{
    post(std::string(uiTaskTranslationState), [this, state] {
        if (m_deps.labels)
            m_deps.labels->setStatusText("状态：" + std::string(Label(state)));
    });
}

// --- translateNow -----------------------------------------------------------

void TranslationDispatch::translateNow()
{
    const std::string src = speakerLabel();
    const std::vector<std::string> targets = m_deps.languages ? m_deps.languages->targetsForSource(src) : std::vector<std::string> {};
    if (targets.empty()) {
        core::logLine("[translation_request] no target languages selected, skip");
        setLastRequestSignature({});
        resetTranslationDisplayState();
        if (m_deps.labels)
            m_deps.labels->setStatusText("状态：请至少勾选一个目标语言");
        return;
    }

    const bool follow = followRead();
    const DisplayMode mode = follow ? DisplayMode::FollowRead : DisplayMode::Projection;
    const std::string modeLabel = Label(mode);
    const std::string profile = gateProfileNameForDisplayMode(mode);
    const std::string gateKey = std::string(core::trimSpace(src)) + "|" + profile;
    if (gateKey != m_gateLogKey) {
        m_gateLogKey = gateKey;
        if (follow)
            logPieces("[翻译门控] 跟读快路径: sourceLang=", src, ", profile=", profile);
        else
            logPieces("[翻译门控] 语言策略切换: sourceLang=", src, ", profile=", profile, ", minAppend=", 0,
                ", appendGateMS=", 0, ", dispatchMS=", 0, ", resetCooldownMS=", 0);
    }

    auto protect = [&](std::string_view s) {
        return m_deps.protection ? m_deps.protection->protectSourceText(s) : std::string(s);
    };
    const std::string window(core::trimSpace(protect(textWindow(committedSourceText(), 1200))));

    std::uint64_t id = m_overrideUtteranceID.exchange(0);
    if (id == 0 && !m_pending.pop(id))
        id = m_deps.sourceText ? m_deps.sourceText->latestUtteranceID() : 0;

    std::string text(core::trimSpace(m_deps.cueStore ? m_deps.cueStore->SourceForUtterance(id) : std::string()));
    if (core::utf8::runeCount(text) < 2) {
        core::logLine("[翻译请求] 句段过短，跳过");
        return;
    }
    text = std::string(core::trimSpace(protect(text)));
    const std::size_t n = core::utf8::runeCount(text);
    if (n < 2) {
        core::logLine("[翻译请求] 句段过短，跳过");
        return;
    }
    if ((n <= 8 && translate::isLikelyFillerUtterance(text)) || (n <= 28 && translate::isLikelyFillerSequence(text))) {
        core::logLine("[翻译请求] 口语填充，跳过");
        return;
    }

    logPieces("[翻译请求] 句段翻译: mode=", modeLabel, ", utterance=", id, ", len=", n);
    diagPrintf(m_deps.diag, "translation_segment_start mode=%q utterance_id=%d segment_isolated=true api_text=%q",
        displayModeText(mode), id, abbreviateLogText(text, 120));
    core::logf("[translation] translating: mode=%s, text=%q", modeLabel, abbreviateLogText(text, 100));
    diagPrintf(m_deps.diag, "translation_source source_lang=%q segment_isolated=%t source=%q append=%q", src, true,
        window, text);

    const std::string signature = core::sprintf("seg:%d:%s:%s", id, text, core::join(targets, "|"));
    if (signature == lastRequestSignature()) {
        core::logLine("[翻译请求] 重复请求，跳过: signature重复");
        return;
    }

    std::optional<TranslationScheduler::Request> request;
    {
        // With the flight lock held, the request in flight cannot finish
        // between this refusal and the id's return to the queue, so its end
        // always finds the id and dispatches it.
        std::lock_guard flight(m_flightMu);
        request = m_deps.scheduler->RequestContextIfIdle(translationRequestTimeout());
        if (!request) {
            // Back to the front: utterances reach the audience in speech order.
            m_pending.pushFront(id);
        }
    }
    if (!request) {
        const auto [active, age] = m_deps.scheduler->InflightInfo();
        const auto ageMS = std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
        logPieces("[翻译请求] 在飞请求存在，挂起最新快照: appendLen=", n, ", inflightMS=", ageMS);
        diagPrintf(m_deps.diag, "translation_request_deferred append_runes=%d inflight_ms=%d reason=%q", n, ageMS,
            "inflight_pending_latest");
        return;
    }

    setLastRequestSignature(signature);
    logPieces("[翻译请求] 发送请求: gen=", request->generation, ", segmentIsolated=", true, ", utterance=", id,
        ", appendLen=", n);
    if (m_deps.trigger)
        m_deps.trigger->OnTranslationStarted();
    if (m_deps.stats)
        ++m_deps.stats->requested;
    const core::TimePoint started = m_clock.now();
    diagPrintf(m_deps.diag,
        "translation_request_start gen=%d reset=%t segment_isolated=%t utterance_id=%d source_lang=%q targets=%q append_runes=%d",
        request->generation, follow, true, id, src, core::join(targets, "|"), n);

    std::string requestSource = src;
    const std::string lang = m_deps.sourceText ? m_deps.sourceText->languageOfUtterance(id) : std::string();
    if (!lang.empty() && !translate::sameLanguage(lang, src)) {
        diagPrintf(m_deps.diag, "translation_utterance_lang utterance=%d lang=%q source=%q", id, lang, src);
        requestSource = lang;
    }

    auto info = std::make_shared<RequestInfo>();
    info->generation = request->generation;
    info->context = request->context;
    info->cancel = request->cancel;
    info->utteranceID = id;
    info->sourceLanguage = requestSource;
    info->text = text;
    info->targets = targets;
    info->startedAt = started;
    info->firstDisplay = std::make_shared<std::atomic<bool>>(false);

    {
        std::lock_guard lock(m_runningMu);
        ++m_runningRequests;
    }
    core::goNamed(std::string(taskTranslationRequest), [this, info] { runTranslationRequest(info); }).detach();
}

// --- cancel and reset -------------------------------------------------------

void TranslationDispatch::cancelTranslationPipeline(bool clearPreview, bool clearOverlay, bool resetStream,
    std::string_view reason)
{
    {
        std::lock_guard lock(m_debounceMu);
        m_debounceTimer.cancel();
        m_debounceTimer = {};
        ++m_debounceSeq;
    }
    resetPendingUtterances();
    auto r = m_deps.scheduler->RequestContext(std::chrono::milliseconds(1));
    r.cancel();
    m_deps.scheduler->OnComplete(r.generation);
    if (m_deps.trigger)
        m_deps.trigger->Stop();
    setLastRequestSignature({});
    if (resetStream)
        resetTranslationDisplayState();
    if (clearOverlay && m_deps.displays)
        m_deps.displays->clearSubtitleDisplays();
    diagPrintf(m_deps.diag,
        "translation_pipeline_cancel reason=%q clear_preview=%t clear_overlay=%t reset_stream=%t generation=%d", reason,
        clearPreview, clearOverlay, resetStream, m_deps.scheduler->generation());
}

void TranslationDispatch::translateAfterRecognitionStop()
{
    cancelTranslationPipeline(false, false, false, "stop_asr");
    if (!m_deps.languages || !m_deps.languages->translationEnabled())
        return;
    const std::uint64_t latest = m_deps.sourceText ? m_deps.sourceText->latestUtteranceID() : 0;
    bool allLocked = latest != 0 && m_deps.cueStore;
    if (allLocked) {
        const std::string src = speakerLabel();
        for (const auto& target : m_deps.languages->targetsForSource(src)) {
            if (!m_deps.cueStore->HasLockedCue(target, latest)) {
                allLocked = false;
                break;
            }
        }
    }
    if (!allLocked)
        translateNow();
}

void TranslationDispatch::resetTranslationDisplayState()
{
    m_translationTexts.clear();
    m_lastTranslations.clear();
    resetPendingUtterances();
    if (m_deps.statuses)
        m_deps.statuses->reset();
    const std::vector<std::string> languages = m_deps.displays ? m_deps.displays->displayLanguages() : std::vector<std::string> {};
    for (const auto& lang : languages)
        m_deps.displays->invalidateProjectionTranslation(lang);
    if (m_deps.cueStore)
        m_deps.cueStore->Reset();
    if (m_deps.displays)
        m_deps.displays->resetStreamPreview();
    // Utterance ids start again at 1: what is keyed by the old ids must go
    // too, or a new utterance would inherit an old one's language and its
    // latencies would count as already recorded.
    if (m_deps.sourceText) {
        m_deps.sourceText->resetLatestUtteranceID();
        m_deps.sourceText->forgetUtteranceLanguages();
    }
    if (m_deps.displays) {
        m_deps.displays->forgetRecordedLatencies();
        m_deps.displays->resetFingerprintMemo();
        for (const auto& lang : languages) {
            if (m_deps.displays->hasDisplay(lang) && !core::trimSpace(lang).empty())
                m_deps.displays->showProjectionTranslationImmediate(lang, "");
        }
    }
}

// --- source text ------------------------------------------------------------

std::string TranslationDispatch::committedSourceText() const
{
    const std::string committed = m_deps.sourceText ? m_deps.sourceText->sourceCommitted() : std::string();
    std::string w(core::trimSpace(withoutZeroWidthSpace(textWindow(committed, 4800))));
    if (!w.empty())
        return textfix::FixMojibake(w);
    return translationSourceText();
}

std::string TranslationDispatch::translationSourceText() const
{
    if (!m_deps.sourceText)
        return {};
    std::string s(core::trimSpace(withoutZeroWidthSpace(m_deps.sourceText->sourceForTranslation())));
    if (!s.empty())
        return textfix::FixMojibake(s);
    return textfix::FixMojibake(textWindow(m_deps.sourceText->sourceEntryText(), 1200));
}

void TranslationDispatch::clearRecognizedText()
{
    if (m_deps.sourceText)
        m_deps.sourceText->clearSourceText();
    if (m_deps.script)
        m_deps.script->resetPreparedTranslation(true);
    if (m_deps.displays)
        m_deps.displays->updateSourceDisplay();
}

void TranslationDispatch::onSourceEntryChanged(std::string_view text)
{
    if (!m_deps.sourceText || m_deps.sourceText->sourceEntryWriteInProgress())
        return;
    const std::string t(core::trimSpace(text));
    m_deps.sourceText->replaceSourceText(t, textWindow(t, 4800), t, textWindow(t, 1200));
    if (m_deps.displays)
        m_deps.displays->updateSourceDisplay();
    m_deps.sourceText->refreshTranslationSourceText(true);
}

} // namespace ui
