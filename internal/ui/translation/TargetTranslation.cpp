/*
 * Translates one text into several languages at once and reports each result as it ends.
 * translateAllTargets posts a task per target and waits for the batch; each task runs
 * translateTargetTask, which gets a raw outcome from translateSingleTarget, then cleans, filters,
 * records, counts and reports it. The fixedText flag of the outcome decides whether the text goes
 * through cleaning. The tasks share the dependencies in m_deps and the request's context, whose
 * cancel ends the attempts of every target.
 */
#include "internal/ui/translation/TargetTranslation.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/TaskRunner.h"
#include "internal/core/Trimmed.h"
#include "internal/textfix/Mojibake.h"
#include "internal/translate/Languages.h"
#include "internal/translate/ResultCleaning.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/translation/TargetTranslationRules.h"
#include "internal/ui/translation/TranslationScheduler.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/translation/TranslationTaskNames.h"
#include "internal/ui/translation/TranslatorProvider.h"

namespace ui {

namespace {

std::string repaired(std::string_view s) { return core::trimmed(textfix::FixMojibake(s)); }

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

SingleTargetOutcome fixedOutcome(std::string_view text)
{
    SingleTargetOutcome o;
    o.text = std::string(text);
    o.fixedText = true;
    return o;
}

} // namespace

// The order of the early returns matters: the speaker's own language is answered before the switch
// and the translator are looked at, so its text still comes through when translation is off or no
// translator exists.
SingleTargetOutcome translateSingleTarget(const core::Context& ctx, translate::Translator* translator,
    std::string_view sourceCode, std::string_view targetCode, bool enabled, std::string_view text,
    const SentenceGlossaryFn& glossary)
{
    if (targetCode.empty())
        return fixedOutcome(targetTextUnsupported);
    if (sourceCode == targetCode) {
        // The speaker's own language (script mode shows it in a window of its
        // own): the text itself, without a translator call.
        SingleTargetOutcome o;
        o.text = std::string(text);
        o.success = !core::trimSpace(text).empty();
        return o;
    }
    if (!enabled)
        return fixedOutcome(targetTextDisabled);
    if (!translator)
        return fixedOutcome(targetTextNoTranslator);

    // Worked out once and granted to each attempt in full. For 50 characters into "en" that is
    // 1800 + 500 = 2300 ms, so two attempts and the 300 ms pause are allowed about 4.9 s.
    const core::Duration perAttempt = targetTranslationTimeout(sourceCode, targetCode, text);
    core::Context glossaryCtx = ctx;
    if (glossary)
        glossaryCtx = translate::WithSentenceGlossary(ctx, glossary(sourceCode, targetCode, text));

    core::Error lastErr;
    bool cancelled = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt derives its own deadline from the request's context, so a first attempt
        // that timed out doesn't eat into the retry's time, while a cancel of the request still
        // reaches both.
        core::Context attemptCtx = glossaryCtx.withTimeout(perAttempt);
        auto answer = translator->Translate(attemptCtx, sourceCode, targetCode, text);
        attemptCtx.cancel(); // releases the attempt's context
        if (answer) {
            // An answer that is empty after repair ends the loop as well: it is not retried, and
            // it goes back without success and with fixedText unset, so the caller's cleaning
            // decides its final wording.
            SingleTargetOutcome o;
            o.text = repaired(*answer);
            o.success = !o.text.empty();
            return o;
        }
        lastErr = answer.error();
        const std::string e = core::toLower(core::trimSpace(lastErr.message()));
        // However the translator words it, a call of a cancelled request
        // ended by the cancel.
        cancelled = lastErr.is(core::ErrCanceled) || contains(e, "context canceled") || ctx.err().is(core::ErrCanceled);
        if (cancelled)
            break;
        // Only the first attempt can lead to another one, and only while the request is still
        // live; a permanent error such as a refused key leaves at once.
        if (attempt == 0 && !ctx.done() && isRetryableSingleTargetErr(e)) {
            ctx.sleepFor(singleTargetRetryPause);
            continue;
        }
        break;
    }

    SingleTargetOutcome o;
    o.cancelled = cancelled;
    // A cancelled call is not examined for a time-out, so the two flags are never both set and a
    // superseded request doesn't raise the time-out count.
    if (!cancelled) {
        const std::string e = core::toLower(lastErr.message());
        o.timeout = lastErr.is(core::ErrDeadlineExceeded) || contains(e, "deadline exceeded") || contains(e, "timeout");
    }
    o.reason = formatTranslateErr(lastErr);
    o.text = core::sprintf("(翻译失败: %s)", o.reason);
    o.fixedText = true;
    return o;
}

TargetTranslation::TargetTranslation(Deps deps)
    : m_deps(std::move(deps))
{
    // Clock and task runner are used without a null check further on; the other pointers in Deps
    // may be null and are tested where they are used.
    core::required(m_deps.clock, "TargetTranslation: a clock");
    core::required(m_deps.tasks, "TargetTranslation: a task runner");
}

std::string TargetTranslation::translateAllTargets(const core::Context& ctx, std::int64_t generation,
    std::string_view sourceLabel, std::string_view text, const std::vector<std::string>& targets,
    const ResultFn& onResult)
{
    const std::string body = core::trimmed(text);
    if (body.empty() || targets.empty())
        return {};
    const std::string source(sourceLabel);
    // A label that has no known code is passed on as it stands, so the translator still receives a
    // source.
    std::string sourceCode = translate::NormalizeLanguage(sourceLabel);
    if (sourceCode.empty())
        sourceCode = source;

    // Tasks hold raw pointers to elements of this vector, so it must keep its size until
    // batch.wait returns.
    std::vector<std::string> lines(targets.size());
    std::vector<bool> claimed(targets.size(), false);
    // The tasks also capture onResult by reference, which is valid only because this function
    // waits for the batch before it returns.
    core::TaskBatch batch(*m_deps.tasks);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string label = core::trimmed(targets[i]);
        if (label.empty())
            continue;
        std::size_t pos = static_cast<std::size_t>(std::find(targets.begin(), targets.end(), label) - targets.begin());
        if (pos >= targets.size() || claimed[pos])
            pos = i; // a repeated label writes a line of its own, never a shared one
        claimed[pos] = true;
        std::string* line = &lines[pos];
        // A target not started by shutdown is skipped and leaves no line.
        batch.post(std::string(taskTranslateTargetPrefix) + label, core::ShutdownFate::Skip,
            [this, ctx, generation, source, sourceCode, text = body, label, line, &onResult] {
                *line = translateTargetTask(ctx, generation, source, sourceCode, text, label, onResult);
            });
    }
    // Each task ends on its own (the request's context bounds every attempt);
    // a task that failed has ended too, without a line. Targets no worker has
    // started yet run here, so a request never waits on a full pool.
    batch.wait();

    // Blank entries are left out, so the joined text can have fewer lines than there are targets
    // and a line's position doesn't identify its target; the tag at its start does.
    std::vector<std::string> out;
    for (auto& l : lines) {
        if (!core::trimSpace(l).empty())
            out.push_back(std::move(l));
    }
    return core::join(out, "\n");
}

std::string TargetTranslation::translateTargetTask(const core::Context& ctx, std::int64_t generation,
    const std::string& sourceLabel, const std::string& sourceCode, const std::string& text, const std::string& label,
    const ResultFn& onResult)
{
    core::Clock& clock = *m_deps.clock;
    // The reported cost runs from here to the callback, so it includes the glossary lookup, the
    // retry pause and the cleaning, not just the translator call.
    const core::TimePoint start = clock.now();
    // Taken once: a provider switch affects only tasks started after it.
    std::shared_ptr<translate::Translator> translator = m_deps.provider ? m_deps.provider->currentTranslator() : nullptr;
    const bool enabled = m_deps.languages ? m_deps.languages->translationEnabled() : true;

    const std::string targetCode = translate::NormalizeLanguage(label);
    SingleTargetOutcome outcome = targetCode.empty()
        ? fixedOutcome(targetTextUnsupported)
        : translateSingleTarget(ctx, translator.get(), sourceCode, targetCode, enabled, text, m_deps.glossary);

    // A cancel counts as superseded when the scheduler no longer holds this generation active, and
    // as a plain context cancel otherwise, including when there is no scheduler.
    if (outcome.cancelled && m_deps.stats) {
        if (m_deps.scheduler && !m_deps.scheduler->IsGenerationActive(generation))
            ++m_deps.stats->superseded;
        else
            ++m_deps.stats->contextCanceled;
    }

    std::string result = repaired(outcome.text);
    bool success = outcome.success;
    bool filteredEmpty = false;
    if (!outcome.fixedText) {
        // Only translator answers (and the speaker's own text) are cleaned; a
        // fixed text is ours and keeps its words for the status line.
        std::string cleaned = translate::sanitizeTranslatedOutput(sourceLabel, label, text, result);
        std::string filtered = m_deps.protection ? m_deps.protection->filterTranslation(cleaned) : cleaned;
        // Tells an answer that the word filter removed completely from one that was empty before
        // it. The first keeps its success and is reported as an empty text; the second becomes a
        // failure below.
        filteredEmpty = filtered.empty() && !cleaned.empty();
        result = std::move(filtered);
        if (cleaned.empty()) {
            // A meta reply or an answer cleaning emptied: no translation. It
            // is a failure, so no window shows it and no voice speaks it.
            result = std::string(targetTextEmptied);
            success = false;
        }
    }

    // Fixed texts open with "(", and this test keeps them out of the history and out of the
    // translator's context, where a failure notice would pass for an earlier translation.
    if (!sourceCode.empty() && !result.empty() && !core::trimSpace(result).starts_with("(")) {
        if (m_deps.history)
            m_deps.history->addTranslation(sourceLabel, label, text, result);
        // The per-language setter is preferred, because targets run side by side and share one
        // translator; a translator offering both interfaces gets only this call. With no
        // translator both casts give null and nothing is stored.
        if (auto* byLang = dynamic_cast<translate::PreviousTranslationSetterByLang*>(translator.get()))
            byLang->SetPreviousTranslationByLang(sourceCode, targetCode, text, result);
        else if (auto* prev = dynamic_cast<translate::PreviousTranslationSetter*>(translator.get()))
            prev->SetPreviousTranslation(text, result);
    }

    // reportTargetResult
    std::string reported = repaired(result);
    // Last catch for a text that is still empty, unless the word filter emptied it on purpose.
    if (reported.empty() && !filteredEmpty) {
        reported = std::string(targetTextNoResult);
        success = false;
    }
    std::string line = core::sprintf("[%s] %s", translate::displayLanguageTag(label), reported);
    // targetSuccess and targetFailed add up to targetCompleted. Time-outs are counted inside the
    // failures, and a cancelled target is a failure here too, besides its own counter above.
    if (m_deps.stats) {
        ++m_deps.stats->targetCompleted;
        if (success) {
            ++m_deps.stats->targetSuccess;
        } else {
            ++m_deps.stats->targetFailed;
            if (outcome.timeout)
                ++m_deps.stats->targetTimeout;
        }
    }
    // Runs on this target's task after the counters are updated, so callbacks of different targets
    // can overlap and the callback must cope with that.
    if (onResult) {
        const auto costMS = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        onResult(TargetTranslationResult {
            .TargetLang = label,
            .Text = reported,
            .CostMS = static_cast<std::int64_t>(costMS),
            .Success = success,
            .Timeout = outcome.timeout,
            .ErrorText = core::trimmed(outcome.reason),
            .SoftFailed = !success,
            .Cancelled = outcome.cancelled,
        });
    }
    // A failed target returns its line as well, with the fixed text after the tag; success travels
    // only through the callback.
    return line;
}

} // namespace ui
