/*
 * Runs Azure recognition sessions one after another and turns their results into UI tasks. Each
 * result is trimmed, judged as bystander speech or not, and then committed or shown as live text,
 * with the pre-committer splitting long interim text. When a session's results end, its errors are
 * reported and the next session starts after a growing pause. The loop leaves only when the
 * context ends.
 */
#include "internal/ui/recognition/AzureASRSession.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"

#include <utility>
#include <vector>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

AzureResultStep::AzureResultStep(const ASRSessionParts& env, SpeechScriptPort* script)
    : m_env(env)
    , m_script(script)
{
}

void AzureResultStep::handle(const asr::AzureSidecarResult& r, core::TimePoint now)
{
    const std::string t(core::trimSpace(r.Text));
    if (t.empty())
        return;
    diagPrintf(m_env.diag, "azure_sidecar_event final=%t lang=%q text=%q", r.IsFinal, r.Language, abbreviateLogText(t, 180));

    // Called once per result, because judging also moves the filter's own state forward: a final
    // result closes its segment there.
    const auto j = m_env.judge(t, r.Language, r.IsFinal);
    if (j.drop || r.IsFinal) {
        diagPrintf(m_env.diag, "asr_loudness engine=%q final=%t drop=%t loud_db=%.1f ref_db=%.1f text=%q", azureEngineName,
            r.IsFinal, j.drop, j.loudDB, j.refDB, abbreviateLogText(t, 80));
    }
    if (j.drop)
        return;

    if (r.IsFinal) {
        // Only what was not already committed early is left to post. If earlier commits covered
        // the whole sentence, the rest is empty and nothing is posted.
        const std::string rest = m_preCommitter.Final(t);
        if (rest != t) {
            diagPrintf(m_env.diag, "azure_precommit_final full=%q rest=%q", abbreviateLogText(t, 120),
                abbreviateLogText(rest, 80));
        }
        if (!rest.empty())
            m_env.postFinal(uiTaskAzureASRResultFinal, std::string(uiTaskAzureASRResultFinal), r.Language, rest);
        return;
    }

    // In script mode only a front that looks like the script is committed early.
    auto allow = [this, language = r.Language](std::string_view piece) {
        // Without a script, or with script mode off, every piece may be committed early.
        return !m_script || !m_script->enabled() || m_script->looksLikeScript(piece, language);
    };
    auto [commit, live] = m_preCommitter.Interim(t, now, allow);
    // With a commit, the remaining live text travels in the same task, so the two change together
    // on the UI thread; otherwise only the live text is queued.
    if (!commit.empty()) {
        diagPrintf(m_env.diag, "azure_precommit commit=%q live=%q", abbreviateLogText(commit, 120),
            abbreviateLogText(live, 80));
        m_env.postCommitLeavingLive(uiTaskAzureASRResultInterimCommit, r.Language, commit, live);
    } else if (!live.empty()) {
        m_env.queueLive(uiTaskAzureASRResult, r.Language, live);
    }
}

void runAzureASRSession(const ASRSessionParts& env, std::shared_ptr<asr::AzureEngine> engine, std::string startLanguage,
    SpeechScriptPort* script)
{
    core::Clock& clock = env.clock();
    AzureResultStep step(env, script);
    core::Duration backoff = asrInitialBackoff;
    // A failure since the last result: over once a session recognises again.
    bool failed = false;
    auto fail = [&](std::string_view name, std::string label, std::string text) {
        failed = true;
        // The strings and the status pointer are held by value, because the task runs later on the
        // UI thread, when this call has returned.
        env.post(name, [status = env.status, label = std::move(label), text = std::move(text)] {
            if (status) {
                status->setRecognitionStatus(label);
                status->fail(text);
            }
        });
    };
    for (;;) {
        const auto queues = engine->Start(env.ctx, startLanguage);
        // Text and pre-commit state belong to one session, so both are told of the new start
        // before its first result is read.
        env.text->markLongWindowNextCommit();
        step.reset();
        // Ends when the results queue closes or the context is cancelled. Errors are read only
        // afterwards, so they never overtake a result of the same session.
        while (auto r = queues.results->pop(env.ctx.token())) {
            backoff = asrInitialBackoff;
            // Clears the flag and tests its old value in one step, so recovery is posted once, on
            // the first result after a failure, and not for each later one.
            if (std::exchange(failed, false)) {
                env.post(uiTaskAzureASRRecovered, [status = env.status] {
                    if (status)
                        status->recover();
                });
            }
            step.handle(*r, clock.now());
        }
        while (auto e = queues.errors->pop(env.ctx.token())) {
            diagPrintf(env.diag, "asr_error engine=%q err=%v", azureEngineName, *e);
            fail(uiTaskAzureASRError, "Azure ASR：异常", asrErrorWords("Azure ASR"));
        }
        if (env.ctx.done())
            return;
        diagPrintf(env.diag, "azure_asr_reconnect backoff_ms=%d", millis(backoff));
        fail(uiTaskAzureASRReconnect, core::sprintf("Azure ASR：连接中断，%s 后重连...", core::formatDuration(backoff)),
            "状态：Azure ASR 连接中断，正在自动重连...");
        // Returns false when the context ends during the wait; no new session is started then.
        if (!env.ctx.sleepFor(backoff))
            return;
        // Doubles after the wait, so sessions without results are spaced 500 ms, 1 s, 2 s, 4 s, 8
        // s and then 15 s apart, since 16 s is capped.
        backoff = std::min(backoff * 2, asrMaxBackoff);
    }
}

} // namespace ui
