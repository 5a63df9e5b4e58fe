// The request task and the UI tasks that apply its results.
#include "internal/ui/translation/TranslationDispatch.h"

#include <ctime>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"
#include "internal/translate/ResultCleaning.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/translate/TextHelpers.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/translation/TargetStatus.h"
#include "internal/ui/translation/TargetTranslation.h"
#include "internal/ui/translation/TranslationLog.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/translation/TranslationTaskNames.h"

namespace ui {

namespace {

// The local wall-clock time as "HH:MM:SS" for the status line.
std::string wallClockText()
{
    std::time_t t = std::time(nullptr);
    std::tm local {};
    localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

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
        if (m_fn)
            m_fn();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> m_fn;
};

} // namespace

void TranslationDispatch::runTranslationRequest(const std::shared_ptr<const RequestInfo>& req)
{
    ScopeExit done([this, req] {
        finishTranslationRequest(*req);
        std::lock_guard lock(m_runningMu);
        --m_runningRequests;
        m_runningCv.notify_all();
    });

    logPieces("[翻译结果] 开始翻译: gen=", req->generation, ", srcLang=", req->sourceLanguage, ", apiText=",
        core::utf8::cutBytes(req->text, 100), ", targets=", "[" + core::join(req->targets, " ") + "]");
    diagPrintf(m_deps.diag,
        "translation_result_start gen=%d segment_isolated=%t utterance_id=%d src_lang=%q api_text=%q targets=%q",
        req->generation, true, req->utteranceID, req->sourceLanguage, req->text, core::join(req->targets, "|"));

    std::string joined;
    if (m_deps.targets) {
        joined = m_deps.targets->translateAllTargets(req->context, req->generation, req->sourceLanguage, req->text,
            req->targets, [this, req](const TargetTranslationResult& r) {
                post(std::string(uiTaskTranslationTargetResult), [this, req, r] { applyTargetResult(*req, r); });
            });
    }
    const std::string translated = translate::sanitizeTranslatedOutput(req->sourceLanguage, "", req->text, joined);
    const std::int64_t cost = millisSince(m_clock, req->startedAt);
    recordTranslationCost(cost);
    logPieces("[翻译结果] 翻译完成: gen=", req->generation, ", costMS=", cost, ", translated=",
        core::utf8::cutBytes(translated, 200));
    diagPrintf(m_deps.diag, "translation_result_done gen=%d cost_ms=%d translated=%q", req->generation, cost, translated);

    post(std::string(uiTaskTranslationResult), [this, gen = req->generation, id = req->utteranceID,
                                                   targets = req->targets, cost] {
        showTranslationResult(gen, id, targets, cost);
    });
}

void TranslationDispatch::finishTranslationRequest(const RequestInfo& req)
{
    if (req.cancel)
        req.cancel();
    std::uint64_t id = 0;
    {
        std::lock_guard flight(m_flightMu);
        m_deps.scheduler->OnComplete(req.generation);
        if (m_deps.scheduler->ActiveGenerationCount() != 0)
            return;
        if (!m_pending.pop(id))
            return;
    }
    post(std::string(uiTaskTranslationDeferredUtterance), [this, id] {
        if (!m_deps.languages || !m_deps.languages->translationEnabled())
            return;
        m_overrideUtteranceID.store(id);
        translateNow();
    });
}

void TranslationDispatch::recordTranslationCost(std::int64_t ms)
{
    if (ms < 0 || !m_deps.stats)
        return;
    const auto v = static_cast<std::uint64_t>(ms);
    ++m_deps.stats->completed;
    m_deps.stats->lastMS.store(v);
    m_deps.stats->totalMS += v;
    storeMax(m_deps.stats->maxMS, v);
}

void TranslationDispatch::showTranslationResult(std::int64_t generation, std::uint64_t utteranceID,
    const std::vector<std::string>& targets, std::int64_t costMS)
{
    if (!m_deps.scheduler->IsGenerationActive(generation)) {
        if (m_deps.stats)
            ++m_deps.stats->dropStale;
        diagPrintf(m_deps.diag, "translation_result_drop_stale gen=%d", generation);
        return;
    }
    if (followRead() && m_deps.displays && m_deps.languages) {
        const std::string speaker = m_deps.languages->sourceLanguage();
        for (const auto& target : targets) {
            if (!m_deps.languages->isActiveTarget(speaker, target))
                continue;
            auto it = m_lastTranslations.find(translate::normalizedLangKey(target));
            if (it == m_lastTranslations.end())
                continue;
            const std::string t(core::trimSpace(it->second));
            if (!t.empty())
                m_deps.displays->updateAudienceDisplay(target, t, t, utteranceID, true, false);
        }
    }
    if (m_deps.labels) {
        if (m_deps.statuses && m_deps.languages) {
            const std::string line = m_deps.statuses->targetStatusText(*m_deps.languages);
            if (!line.empty())
                m_deps.labels->setDiagnosticsText(line);
        }
        m_deps.labels->setStatusText(core::sprintf("状态：已翻译 %d 个目标语言，耗时 %dms，%s", targets.size(), costMS,
            wallClockText()));
    }
}

void TranslationDispatch::applyTargetResult(const RequestInfo& req, const TargetTranslationResult& r)
{
    const std::uint64_t id = req.utteranceID;
    if (!m_deps.scheduler->IsGenerationActive(req.generation)) {
        // A result of a cancelled or long-finished request still counts
        // while its utterance is on screen.
        const bool shown = id != 0 && m_deps.cueStore && !core::trimSpace(m_deps.cueStore->SourceForUtterance(id)).empty();
        if (!shown) {
            if (m_deps.stats)
                ++m_deps.stats->dropStale;
            diagPrintf(m_deps.diag, "translation_target_result_drop_stale gen=%d lang=%q", req.generation, r.TargetLang);
            return;
        }
        diagPrintf(m_deps.diag, "translation_target_result_keep_stale_segment gen=%d lang=%q utterance_id=%d",
            req.generation, r.TargetLang, id);
    }
    const std::string lang(core::trimSpace(r.TargetLang));
    if (lang.empty() || !m_deps.languages)
        return;
    if (!m_deps.languages->isActiveTarget(m_deps.languages->sourceLanguage(), lang))
        return;
    if (m_deps.statuses)
        m_deps.statuses->recordTargetStatus(r);

    if (r.SoftFailed) {
        if (m_deps.statuses && m_deps.labels) {
            const std::string line = m_deps.statuses->targetStatusText(*m_deps.languages);
            if (!line.empty())
                m_deps.labels->setDiagnosticsText(line);
        }
        if (m_deps.displays)
            m_deps.displays->refreshFollowReadAfterFailure(lang, id);
        diagPrintf(m_deps.diag, "translation_target_soft_failed gen=%d lang=%q cost_ms=%d err=%q", req.generation,
            lang, r.CostMS, r.ErrorText);
        return;
    }

    const auto words = m_deps.protection ? m_deps.protection->sensitiveWords() : nullptr;
    const std::string shown = translate::cleanTranslationForDisplay(req.sourceLanguage, lang, req.text, r.Text,
        words ? *words : std::vector<std::string> {});
    const std::string key = translate::normalizedLangKey(lang);
    if (shown.empty()) {
        m_lastTranslations.erase(key);
        return;
    }
    if (translate::isWindowSuppressedTranslationText(shown))
        return;

    bool counted = false;
    bool expected = false;
    if (req.firstDisplay && req.firstDisplay->compare_exchange_strong(expected, true)) {
        counted = true;
        const std::uint64_t c = r.CostMS < 1 ? 0 : static_cast<std::uint64_t>(r.CostMS);
        if (m_deps.stats) {
            ++m_deps.stats->firstDisplayCount;
            m_deps.stats->firstDisplayLastMS.store(c);
            m_deps.stats->firstDisplayTotalMS += c;
            storeMax(m_deps.stats->firstDisplayMaxMS, c);
        }
        if (m_deps.samples)
            m_deps.samples->add(m_clock.now(), c);
    }

    auto last = m_lastTranslations.find(key);
    if (last != m_lastTranslations.end() && core::trimSpace(last->second) == shown) {
        if (m_deps.displays)
            m_deps.displays->updateAudienceDisplay(lang, shown, shown, id, true, false);
        return;
    }

    m_lastTranslations[key] = shown;
    core::logf("[voice-output] speak triggered: utterance=%d lang=%q text=%q", id, lang, shown);
    if (m_deps.voice)
        m_deps.voice->Speak(lang, shown);
    m_translationTexts[key] = shown;
    if (m_deps.stats)
        storeMax(m_deps.stats->accumPeak, core::utf8::runeCount(shown));

    if (TranslationDisplaySide* d = m_deps.displays) {
        d->ensureTranslationWindow(lang);
        if (d->hasDisplay(lang))
            d->updateAudienceDisplay(lang, shown, shown, id, true, counted);
        if (d->hasLanguageWindow(lang)) {
            const bool single = d->singleWindowEnabled();
            const bool hidden = d->languageWindowHidden(lang);
            if (!d->languageWindowShown(lang) && d->projectionVisible() && !single && !hidden) {
                d->markLanguageWindowShown(lang);
                if (m_deps.windowOps) {
                    m_deps.windowOps->Enqueue(std::string(windowOpTranslationArrivalShowPrefix) + lang,
                        [d, lang] { d->showTranslationWindowOnArrival(lang); });
                }
            } else if (!single && !hidden) {
                d->refreshWindowOptions(lang);
            }
        }
    }
    diagPrintf(m_deps.diag, "translation_target_result gen=%d lang=%q cost_ms=%d text=%q", req.generation, lang,
        r.CostMS, abbreviateLogText(shown, 160));
}

} // namespace ui
