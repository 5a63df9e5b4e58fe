/*
 * Keeps Qwen realtime recognition running as a loop of engine sessions on one task. Each round
 * starts the engine, resets the result step and reads the queues until the session breaks; then
 * the old session is wound down and the loop sleeps for the back-off before choosing the language
 * anew. From the second round on, a watcher task runs beside the reading and reports when audio is
 * accepted again. Status changes go through posted tasks that hold copies and test the status
 * pointer.
 */
#include "internal/ui/recognition/QwenASRSession.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"

#include <optional>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/ui/recognition/QwenReconnect.h"
#include "internal/ui/recognition/QwenResultStep.h"

namespace ui {

namespace {

constexpr core::Duration longSession = std::chrono::seconds(30);

} // namespace

std::string qwenSessionLanguage(const QwenSessionParts& deps, const DiagLoggerPtr& diag)
{
    const std::string speaker = deps.facts.speakerLanguage();
    // Without a script the list is empty, and the speaker language is used.
    const auto spoken = deps.script ? deps.script->multiLanguageSpeech() : std::vector<std::string> {};
    if (!spoken.empty()) {
        diagPrintf(diag, "qwen_asr_auto_language spoken=%q speaker=%q", core::join(spoken, ","), speaker);
        return "自动";
    }
    return speaker;
}

namespace {

// From the second session on, the operator is told once the new connection
// takes audio.
core::Task watchQwenReconnected(const ASRSessionParts& env, std::shared_ptr<asr::QwenEngine> engine,
    const core::Context& watch, core::TimePoint started)
{
    // The environment and the engine pointer are captured by value, so the watcher does not depend
    // on references into the session's stack.
    return core::goNamed(std::string(taskQwenASRReconnected), [env, engine, watch, started] {
        waitQwenConnected(watch, *engine, [&] {
            diagPrintf(env.diag, "qwen_asr_reconnected after_ms=%d", millis(env.clock().now() - started));
            // The clock text is taken when the connection is found, not when the UI gets round to
            // the task.
            env.post(uiTaskQwenASRReconnected, [status = env.status, clockText = env.clockText()] {
                if (status) {
                    status->setRecognitionStatus("Qwen3 ASR：运行中");
                    status->recover();
                    status->setStatus("状态：Qwen3 ASR 已自动重连 " + clockText);
                }
            });
        });
    });
}

// A session's error as the operator sees it; true when it was an
// authentication failure, which ends the reconnects.
bool reportQwenSessionError(const ASRSessionParts& env, asr::QwenEngine& engine, const QwenSessionParts& deps,
    const core::Error& err)
{
    diagPrintf(env.diag, "asr_error engine=%q err=%v", qwenEngineName, err);
    if (engine.isAuthFailure(err)) {
        // Only a reference here, but the capture below copies the string, so the task can outlive
        // `deps`.
        const std::string& region = deps.regionLabel;
        env.post(uiTaskQwenASRAuthFailed, [status = env.status, region] {
            if (status) {
                status->stopASR();
                status->setRecognitionStatus("Qwen3 ASR：鉴权失败");
                // Holds until the next start: no reconnect follows.
                status->fail("状态：Qwen3 ASR 鉴权失败（区域：" + region
                    + "）——该区域的 API Key 无效或未开通所用模型，已停止重连。请在设置中改用可用区域，或更新该区域的 API Key。");
            }
        });
        return true;
    }
    env.post(uiTaskQwenASRError, [status = env.status] {
        if (status) {
            status->setRecognitionStatus("Qwen3 ASR：异常");
            // Until a connection takes audio again (the reason is in the log).
            status->fail(asrErrorWords("Qwen3 ASR"));
        }
    });
    return false;
}

} // namespace

void runQwenASRSession(const ASRSessionParts& env, std::shared_ptr<asr::QwenEngine> engine, const QwenSessionParts& deps)
{
    core::Clock& clock = env.clock();
    QwenResultStep step(env, deps.facts);
    core::Duration backoff = asrInitialBackoff;
    std::string language = qwenSessionLanguage(deps, env.diag);

    for (int session = 1;; ++session) {
        const auto queues = engine->Start(env.ctx, language);
        // Taken after Start() returns; both the watcher's after_ms and the session length count
        // from here.
        const core::TimePoint started = clock.now();
        env.text->markLongWindowNextCommit();
        step.reset();

        // The watcher ends with this session.
        const core::Context watch = env.ctx.withCancel();
        core::Task reconnected;
        if (session > 1)
            reconnected = watchQwenReconnected(env, engine, watch, started);

        bool authFailed = false;
        readASRSession<asr::QwenRealtimeResult>(
            env.ctx, queues,
            [&](asr::QwenRealtimeResult&& r) {
                // One result is enough to show that the connection works, so the next break waits
                // the shortest time again, however short the session was.
                backoff = asrInitialBackoff;
                step.handle(r, clock.now());
            },
            [&](const core::Error& err) {
                authFailed = reportQwenSessionError(env, *engine, deps, err);
                return false;
            });
        // Cancelled before the task handle is released, so that a watcher still polling is told to
        // stop before the next session starts.
        watch.cancel();
        reconnected = {};
        if (authFailed || env.ctx.done())
            return;

        // The old session has to be over before the next Start(). The call can also return early
        // on a stop, hence the second look at the context.
        endQwenSessionForReconnect(*engine, queues, clock, env.ctx.token());
        if (env.ctx.done())
            return;
        // Includes the time spent waiting for the old session to end.
        const core::Duration lasted = clock.now() - started;
        if (lasted >= longSession)
            backoff = asrInitialBackoff;
        diagPrintf(env.diag, "qwen_asr_reconnect backoff_ms=%d session_s=%.0f", millis(backoff),
            std::chrono::duration<double>(lasted).count());
        // The wait is formatted now, because `backoff` changes before the task may run.
        env.post(uiTaskQwenASRReconnect, [status = env.status, wait = core::formatDuration(backoff)] {
            if (status) {
                status->setRecognitionStatus(core::sprintf("Qwen3 ASR：连接中断，%s 后重连...", wait));
                status->fail("状态：Qwen3 ASR 连接中断，正在自动重连...");
            }
        });
        if (!env.ctx.sleepFor(backoff))
            return;
        // Doubled only after the sleep, so the first wait is the initial one. Sessions that keep
        // failing early wait 0.5, 1, 2, 4 and 8 s, then 15 s, as 16 s is over the limit.
        backoff = std::min(backoff * 2, asrMaxBackoff);
        language = qwenSessionLanguage(deps, env.diag);
    }
}

} // namespace ui
