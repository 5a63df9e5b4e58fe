/*
 * Runs a DashScope recognition engine session after session and turns its results into UI tasks.
 * The loop reads the speaker language, starts the engine and passes each result to one
 * DashScopeResultStep, which strips context echo, asks the bystander filter, and then either
 * commits a final text or cuts and shows an interim one. The step lives across reconnects, so
 * startSession has to run before the results of each new session. Status changes are posted as
 * tasks, and the exit guard reports the end on whichever way out is taken.
 */
#include "internal/ui/recognition/DashScopeASRSession.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"

#include <algorithm>
#include <utility>

#include "internal/asr/ContextEcho.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

namespace {

constexpr core::Duration dashScopeReconnectWait = std::chrono::milliseconds(500);

} // namespace

// The environment, the engine and the session parts are kept by reference and must outlive the
// step; the cut-off takes the configuration from the parts here, once.
DashScopeResultStep::DashScopeResultStep(const ASRSessionParts& env, asr::DashScopeEngine& engine,
    const DashScopeSessionParts& deps)
    : m_env(env)
    , m_engine(engine)
    , m_deps(deps)
    , m_cutoff(deps.cutoff)
    , m_guard(std::chrono::milliseconds(deps.startGuardHoldMS))
{
}

void DashScopeResultStep::startSession(std::string language)
{
    m_language = std::move(language);
    m_cutoff.Reset();
    m_guard.Rearm();
    // A mark left from the previous session would make handle() discard the new session's interims
    // with ids up to it as late.
    m_finished = 0;
}

void DashScopeResultStep::endSentence(std::int64_t sentenceID)
{
    m_cutoff.Reset();
    m_guard.Rearm();
    // The larger id wins, so a final that arrives out of order cannot lower the mark and let old
    // interims through again.
    m_finished = std::max(m_finished, sentenceID);
}

void DashScopeResultStep::handle(const asr::QwenRealtimeResult& r, core::TimePoint now)
{
    const std::string& n = m_deps.shortName;
    std::string t(core::trimSpace(r.Text));
    const auto echo = m_env.echo();
    std::string c = asr::stripASRContextEcho(t, echo.get(), !r.IsFinal);
    if (c != t) {
        diagPrintf(m_env.diag, "asr_context_echo_stripped engine=%q final=%t raw=%q kept=%q", n, r.IsFinal,
            abbreviateLogText(t, 160), abbreviateLogText(c, 80));
        // A final that was nothing but echo posts no text, yet its sentence is over: without this,
        // its late interims would still be shown and the cut-off would carry over into the next
        // sentence.
        if (c.empty() && r.IsFinal)
            endSentence(r.SentenceID);
    }
    t = std::move(c);
    if (t.empty())
        return;

    // Judged after the echo is gone, so the filter sees only text that was really recognised.
    // Finals are passed on as such because they end the filter's segment.
    const auto j = m_env.judge(t, m_language, r.IsFinal);
    if (j.drop || r.IsFinal) {
        diagPrintf(m_env.diag, "asr_loudness engine=%q final=%t drop=%t loud_db=%.1f ref_db=%.1f text=%q", n, r.IsFinal,
            j.drop, j.loudDB, j.refDB, abbreviateLogText(t, 80));
    }
    if (j.drop) {
        // A dropped final still closes its sentence; a dropped interim leaves the cut-off and the
        // guard untouched.
        if (r.IsFinal)
            endSentence(r.SentenceID);
        return;
    }

    if (r.IsFinal) {
        m_cutoff.Reset();
        m_guard.Rearm();
        if (m_deps.contextEnabled)
            m_engine.NoteRecognizedSentence(t, m_deps.contextMaxSentences);
        m_env.postFinal(uiTaskDSASRResult, n, m_language, t);
        // With the mark at 4, a later interim with id 4 is ignored and one with id 5 goes on. An
        // id below 1 is not compared with the mark, so such interims are never taken for late
        // ones.
        m_finished = std::max(m_finished, r.SentenceID);
        return;
    }

    // A late interim of a sentence that has already finished.
    if (r.SentenceID >= 1 && r.SentenceID <= m_finished)
        return;

    std::string cut;
    if (auto found = m_cutoff.Check(t, now)) {
        cut = std::move(*found);
        // Has to come before Remainder() below, so that the rest is worked out with this cut
        // already counted.
        m_cutoff.Advance();
        if (m_deps.contextEnabled)
            m_engine.NoteRecognizedSentence(cut, m_deps.contextMaxSentences);
        // Noted here on the session task when the commit is issued; the matching
        // noteASRCommitApplied() follows in the UI task once the text is in.
        m_env.text->noteASRCommitIssued();
    }
    std::string shown;
    // The guard may hold the rest back, which leaves `shown` empty. With no cut either, no task is
    // posted.
    if (const std::string rest = m_cutoff.Remainder(t); !rest.empty())
        shown = m_guard.Filter(rest, now).value_or(std::string());
    if (cut.empty() && shown.empty())
        return;

    // One task carries both parts, so the cut sentence is committed before the rest is shown as
    // interim text. It captures copies because it runs after handle() has moved on.
    auto apply = [text = m_env.text, n, language = m_language, cut, shown] {
        if (!cut.empty()) {
            text->applyASRResult(n + "（标点强制断句）", language, cut, true);
            text->noteASRCommitApplied();
        }
        if (!shown.empty())
            text->applyASRResult(n, language, shown, false);
    };
    if (cut.empty())
        m_env.post(uiTaskDSASRResult, std::move(apply));
    else
        m_env.postCommit(uiTaskDSASRResult, std::move(apply));
}

void runDashScopeASRSession(const ASRSessionParts& env, std::shared_ptr<asr::DashScopeEngine> engine,
    const DashScopeSessionParts& deps)
{
    const std::string n = deps.shortName;
    // Every way out clears this session's running flag and tells the window.
    struct ExitGuard {
        const ASRSessionParts& env;
        const DashScopeSessionParts& deps;
        ~ExitGuard()
        {
            // Called before the task is posted, so that asrRunning() is asked there after this
            // session has given up its own flag.
            if (deps.onExit)
                deps.onExit();
            env.post(uiTaskDSASRStopped, [status = env.status, n = deps.shortName] {
                if (status)
                    status->updateASRToggleCaption();
                // A session started since then keeps its own label.
                if (status && !status->asrRunning())
                    status->setRecognitionStatus(n + "：已停止");
            });
        }
    } exitGuard { env, deps };

    DashScopeResultStep step(env, *engine, deps);
    std::string language = deps.speakerLanguage ? deps.speakerLanguage() : std::string();
    core::Clock& clock = env.clock();
    for (;;) {
        if (env.ctx.done())
            return;
        const auto queues = engine->Start(env.ctx, language);
        env.text->markLongWindowNextCommit();
        step.startSession(language);
        // Routine of the run: the answer of the start (or switch) that
        // connected it stays readable.
        // The last session's error holds until this one connects.
        env.post(uiTaskDSASRConnected, [status = env.status, n] {
            if (status) {
                status->setRecognitionStatus(n + "：识别中");
                status->recover();
                status->setProgress("状态：" + n + " 已连接");
            }
        });

        bool authFailed = false;
        readASRSession<asr::QwenRealtimeResult>(
            env.ctx, queues, [&](asr::QwenRealtimeResult&& r) { step.handle(r, clock.now()); },
            [&](const core::Error& err) {
                diagPrintf(env.diag, "asr_error engine=%q err=%v", n, err);
                if (engine->isAuthFailure(err)) {
                    // Set directly on the session task, not in the posted one, because the loop
                    // tests it as soon as reading ends.
                    authFailed = true;
                    env.post(uiTaskDSASRAuthFailed, [status = env.status, n] {
                        if (status) {
                            status->stopASR();
                            status->setRecognitionStatus(n + "：鉴权失败");
                            // Holds until the next start: no reconnect follows.
                            status->fail("状态：" + n + " 鉴权失败——该区域的 API Key 无效或未开通此模型，已停止重连。");
                        }
                    });
                    return false;
                }
                env.post(uiTaskDSASRError, [status = env.status, n] {
                    if (status) {
                        status->setRecognitionStatus(n + "：异常");
                        status->fail(asrErrorWords(n));
                    }
                });
                return false;
            });
        if (authFailed || env.ctx.done())
            return;

        env.post(uiTaskDSASRReconnect, [status = env.status, n] {
            if (status)
                status->setRecognitionStatus(
                    core::sprintf("%s：连接中断，%s 后重连...", n, core::formatDuration(dashScopeReconnectWait)));
        });
        // The wait belongs to the context, so a stop during it ends the run without another engine
        // start.
        if (!env.ctx.sleepFor(dashScopeReconnectWait))
            return;
        // Read again for each session: a speaker language changed meanwhile takes effect with the
        // next connection.
        language = deps.speakerLanguage ? deps.speakerLanguage() : std::string();
    }
}

} // namespace ui
