/*
 * Takes the answers of translation requests through a chain of filters and hands what is left to
 * the windows, voice output, status line and counters. A target's answer must pass the checks for
 * staleness, active language and cancellation before its outcome is recorded; only then is its
 * text cleaned, compared with the last one for that language and shown. The end of a request runs
 * separately and works from the texts remembered by those earlier calls. Both maps are keyed by
 * the normalized language key and are touched on the UI thread only, so they need no lock.
 */
#include "internal/ui/translation/TranslationResults.h"
#include "internal/ui/runtime/StatusSources.h"

#include <ctime>

#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"
#include "internal/translate/ResultCleaning.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/translate/TextHelpers.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/translation/TargetStatus.h"
#include "internal/ui/translation/TranslationScheduler.h"
#include "internal/ui/translation/TranslationSeams.h"

namespace ui {

namespace {

// The local wall-clock time as "HH:MM:SS" for the status line.
std::string wallClockText()
{
    std::time_t t = std::time(nullptr);
    std::tm local {};
    localtime_r(&t, &local);
    // The formatted time, such as "09:05:07", takes eight characters and a terminating zero, so it
    // fits.
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

} // namespace

bool followReadShown(const TranslationDisplayPort* displays)
{
    return displays && displays->displayMode() == DisplayMode::FollowRead;
}

TranslationResults::TranslationResults(Parts parts)
    : m_parts(std::move(parts))
{
}

void TranslationResults::forget()
{
    ST_ASSERT_UI_THREAD(uiQueue());
    m_translationTexts.clear();
    m_lastTranslations.clear();
}

void TranslationResults::showRequestResult(std::int64_t generation, std::uint64_t utteranceID,
    const std::vector<std::string>& targets, std::int64_t costMS)
{
    ST_ASSERT_UI_THREAD(uiQueue());
    // Unlike a single target's answer, a stale request end is dropped outright, even if its
    // utterance is still on screen.
    if (!m_parts.scheduler->IsGenerationActive(generation)) {
        if (m_parts.stats)
            ++m_parts.stats->dropStale;
        diagPrintf(m_parts.diag, "translation_result_drop_stale gen=%d", generation);
        return;
    }
    if (followReadShown(m_parts.displays) && m_parts.displays && m_parts.languages) {
        const std::string speaker = m_parts.languages->sourceLanguage();
        // The texts come from m_lastTranslations, not from this request: a target whose latest
        // answer failed shows its previous text again under this utterance. Targets deselected
        // meanwhile, and those without a remembered text, are skipped.
        for (const auto& target : targets) {
            if (!m_parts.languages->isActiveTarget(speaker, target))
                continue;
            auto it = m_lastTranslations.find(translate::normalizedLangKey(target));
            if (it == m_lastTranslations.end())
                continue;
            const std::string t(core::trimSpace(it->second));
            if (!t.empty())
                m_parts.displays->updateAudienceDisplay(target, t, t, utteranceID, true, false);
        }
    }
    if (m_parts.labels) {
        if (m_parts.statuses && m_parts.languages) {
            const std::string line = m_parts.statuses->targetStatusText(*m_parts.languages);
            if (!line.empty())
                m_parts.labels->setDiagnosticsText(line);
        }
        // The call both decides and acts: if a target is failing it has already put the failure on
        // the status line, and the success text must not overwrite it.
        if (!showTargetFailures())
            m_parts.labels->setProgressText(core::sprintf("状态：已翻译 %d 个目标语言，耗时 %dms，%s", targets.size(),
                costMS, wallClockText()));
    }
}

bool TranslationResults::showTargetFailures()
{
    ST_ASSERT_UI_THREAD(uiQueue());
    if (!m_parts.labels || !m_parts.statuses || !m_parts.languages)
        return false;
    // Judged from the status board over the current targets, so one target's success does not end
    // the failure while another target still fails.
    if (m_parts.statuses->anyTargetFailing(*m_parts.languages)) {
        // A failed request shows nothing in its window: without this line
        // the operator would not know the service is failing.
        m_parts.labels->fail(statusSource::translationTargets(), m_parts.statuses->targetStatusLine(*m_parts.languages));
        return true;
    }
    // Reached on every call without a failing target, so the failure clears as soon as the last
    // failing target succeeds or is no longer a current one.
    m_parts.labels->recover(statusSource::translationTargets());
    return false;
}

bool TranslationResults::keepsStaleResult(const TranslationRequest& req, const TargetTranslationResult& r)
{
    // A result of a cancelled or long-finished request still counts while
    // its utterance is on screen.
    const std::uint64_t id = req.utteranceID;
    // Id 0 stands for no utterance and is never on screen; an utterance whose stored source text
    // is blank counts as gone too.
    const bool shown = id != 0 && m_parts.cueStore && !core::trimSpace(m_parts.cueStore->SourceForUtterance(id)).empty();
    if (!shown) {
        if (m_parts.stats)
            ++m_parts.stats->dropStale;
        diagPrintf(m_parts.diag, "translation_target_result_drop_stale gen=%d lang=%q", req.generation, r.TargetLang);
        return false;
    }
    diagPrintf(m_parts.diag, "translation_target_result_keep_stale_segment gen=%d lang=%q utterance_id=%d",
        req.generation, r.TargetLang, id);
    return true;
}

void TranslationResults::showSoftFailure(const TranslationRequest& req, const TargetTranslationResult& r,
    const std::string& lang)
{
    // m_parts.languages is not tested here because applyTargetResult, the caller, has already
    // returned when it is null.
    if (m_parts.statuses && m_parts.labels) {
        const std::string line = m_parts.statuses->targetStatusText(*m_parts.languages);
        if (!line.empty())
            m_parts.labels->setDiagnosticsText(line);
    }
    if (m_parts.displays)
        m_parts.displays->refreshFollowReadAfterFailure(lang, req.utteranceID);
    diagPrintf(m_parts.diag, "translation_target_soft_failed gen=%d lang=%q cost_ms=%d err=%q", req.generation, lang,
        r.CostMS, r.ErrorText);
}

bool TranslationResults::countFirstDisplay(const TranslationRequest& req, const TargetTranslationResult& r)
{
    // The exchange succeeds only while the flag shared by the request's targets is still false.
    // With three targets the first to get here counts and the other two return false; a request
    // without a flag counts nothing.
    bool expected = false;
    if (!req.firstDisplay || !req.firstDisplay->compare_exchange_strong(expected, true))
        return false;
    // Clamped before the cast, since a negative cost would turn into a huge unsigned value and
    // stay in the maximum for good.
    const std::uint64_t c = r.CostMS < 1 ? 0 : static_cast<std::uint64_t>(r.CostMS);
    if (m_parts.stats) {
        ++m_parts.stats->firstDisplayCount;
        m_parts.stats->firstDisplayLastMS.store(c);
        m_parts.stats->firstDisplayTotalMS += c;
        storeMax(m_parts.stats->firstDisplayMaxMS, c);
    }
    if (m_parts.samples)
        m_parts.samples->add(m_parts.clock->now(), c);
    return true;
}

void TranslationResults::applyTargetResult(const TranslationRequest& req, const TargetTranslationResult& r)
{
    ST_ASSERT_UI_THREAD(uiQueue());
    const std::uint64_t id = req.utteranceID;
    // The order of the two tests matters: keepsStaleResult also counts and logs a drop, so it may
    // run only for a generation that is no longer active.
    if (!m_parts.scheduler->IsGenerationActive(req.generation) && !keepsStaleResult(req, r))
        return;
    const std::string lang(core::trimSpace(r.TargetLang));
    if (lang.empty() || !m_parts.languages)
        return;
    // The operator may have changed the languages while the request was running; an answer for a
    // target no longer active leaves no trace in status or display.
    if (!m_parts.languages->isActiveTarget(m_parts.languages->sourceLanguage(), lang))
        return;
    // Must come before the status is recorded, otherwise a deliberate stop would appear as a
    // failing target.
    if (r.Cancelled) {
        // Stopping recognition, a switch or a clear cancels what is in
        // flight: the target did not fail, and the status line keeps what
        // the stop or its cause said.
        diagPrintf(m_parts.diag, "translation_target_cancelled gen=%d lang=%q cost_ms=%d", req.generation, lang, r.CostMS);
        return;
    }
    // Recorded first, because showTargetFailures reads the board and would otherwise judge by the
    // target's previous outcome.
    if (m_parts.statuses)
        m_parts.statuses->recordTargetStatus(r);
    showTargetFailures();
    // A soft failure leaves m_lastTranslations alone, so the last good text stays available for
    // showing again.
    if (r.SoftFailed) {
        showSoftFailure(req, r, lang);
        return;
    }

    const auto words = m_parts.protection ? m_parts.protection->sensitiveWords() : nullptr;
    const std::string shown = translate::cleanTranslationForDisplay(req.sourceLanguage, lang, req.text, r.Text,
        words ? *words : std::vector<std::string> {});
    const std::string key = translate::normalizedLangKey(lang);
    // Nothing remains after cleaning. Forgetting the last text makes the next answer count as new,
    // so it is spoken even if it equals the text before the gap.
    if (shown.empty()) {
        m_lastTranslations.erase(key);
        return;
    }
    // Suppressed texts stop before the first-display count and leave the remembered text as it is.
    if (translate::isWindowSuppressedTranslationText(shown))
        return;
    // Comes before the repeat check, so a repeated text also takes the request's first display.
    const bool counted = countFirstDisplay(req, r);

    auto last = m_lastTranslations.find(key);
    // A repeat is shown again under the new utterance id but not spoken. If "Hello" arrives for
    // two utterances in a row, the window is updated twice and the voice speaks once.
    if (last != m_lastTranslations.end() && core::trimSpace(last->second) == shown) {
        if (m_parts.displays)
            m_parts.displays->updateAudienceDisplay(lang, shown, shown, id, true, false);
        return;
    }

    // Stored before the outputs below, so the next answer for this language is compared with this
    // one.
    m_lastTranslations[key] = shown;
    core::logf("[voice-output] speak triggered: utterance=%d lang=%q text=%q", id, lang, shown);
    if (m_parts.voice)
        m_parts.voice->Speak(lang, shown);
    m_translationTexts[key] = shown;
    // The peak is measured in runes, not bytes: a text of three Chinese characters counts 3,
    // though it takes 9 bytes in UTF-8.
    if (m_parts.stats)
        storeMax(m_parts.stats->accumPeak, core::utf8::runeCount(shown));

    if (TranslationDisplayPort* d = m_parts.displays) {
        // The window is requested first, and the display is then checked again because the request
        // may not have produced one.
        d->ensureTranslationWindow(lang);
        if (d->hasDisplay(lang))
            d->updateAudienceDisplay(lang, shown, shown, id, true, counted);
    }
    // Called after the text has been handed to the display, so the window policy acts on a
    // language whose text is already there.
    if (m_parts.subtitleWindows)
        m_parts.subtitleWindows->translationArrived(lang);
    diagPrintf(m_parts.diag, "translation_target_result gen=%d lang=%q cost_ms=%d text=%q", req.generation, lang,
        r.CostMS, abbreviateLogText(shown, 160));
}

} // namespace ui
