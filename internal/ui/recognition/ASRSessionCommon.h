#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/asr/ContextEcho.h"
#include "internal/core/BoundedQueue.h"
#include "internal/core/Context.h"
#include "internal/asr/EngineSeams.h"
#include "internal/ui/recognition/ASRControlPorts.h"
#include "internal/ui/recognition/BystanderFilter.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/recognition/RecognizedTextState.h"
#include "internal/ui/runtime/UITaskQueue.h"

// What the three recognition session tasks share: the environment the shell
// hands them, how they post UI tasks, and how they read an engine session's
// queues.
namespace ui {

// The control window as the sessions' UI tasks see it. Every call runs on
// the UI thread.
class ASRSessionStatusPort {
public:
    virtual ~ASRSessionStatusPort() = default;
    virtual void setRecognitionStatus(const std::string& text) = 0;
    // News to be read once (see StatusLine).
    virtual void setStatus(const std::string& text) = 0;
    // The run's routine, shown when nothing to be read is up.
    virtual void setProgress(const std::string& text) = 0;
    // The recogniser fails (its words replace any earlier failure of it),
    // and it works again.
    virtual void fail(const std::string& text) = 0;
    virtual void recover() = 0;
    // Ends recognition for a failure that says why: the stop itself says
    // nothing.
    virtual void stopASR() = 0;
    virtual void updateASRToggleCaption() = 0;
    virtual bool asrRunning() const = 0;
    // "HH:MM:SS" of the local time.
    virtual std::string clockText() const { return localClockText(); }
};

using ASRBystanderJudgeFn = std::function<BystanderJudgement(std::string_view text, std::string_view language, bool final)>;
using ASREchoContextFn = std::function<std::shared_ptr<const asr::ASREchoContext>()>;

// judgeBystander as the sessions call it: the program's filter, script mode,
// the current time, and the margin of the mode cell for the chosen input
// (the capture port's `selectedInputDevice` and `testAudioEnabled` are read
// from the session tasks, so they must be safe from any thread).
ASRBystanderJudgeFn makeBystanderJudge(std::shared_ptr<BystanderFilter> filter, SpeechScriptPort* script,
    core::Clock& clock, std::shared_ptr<BystanderModeCell> mode, ASRCapturePort* capture,
    std::function<bool()> testAudioEnabled);

// Handed to a session task when startASR starts it. The context ends with
// stopASR, restartASR or shutdown; waits run on its clock.
struct ASRSessionParts {
    core::Context ctx = core::Context::background();
    UITaskQueue* queue = nullptr;
    std::shared_ptr<RecognizedTextState> text;
    DiagLoggerPtr diag;
    // judgeBystander; absent: nothing is dropped.
    ASRBystanderJudgeFn judgeBystander;
    // The hot words and scene of the recognition prompt; read for every result.
    ASREchoContextFn echoContext;
    // The control window; absent: the sessions' status goes nowhere.
    std::shared_ptr<ASRSessionStatusPort> status;

    core::Clock& clock() const { return ctx.clock(); }
    BystanderJudgement judge(std::string_view text, std::string_view language, bool final) const
    {
        return judgeBystander ? judgeBystander(text, language, final) : BystanderJudgement {};
    }
    std::shared_ptr<const asr::ASREchoContext> echo() const { return echoContext ? echoContext() : nullptr; }
    // A UI task of the session. Once the session is stopped (its context
    // ended, on the UI thread) none of its tasks still waiting runs: a
    // result or a word of a stopped session never reaches the windows.
    void post(std::string_view name, std::function<void()> fn) const;
    // An interim result, shown unless the session is stopped first.
    void queueLive(std::string_view name, std::string_view language, std::string_view text) const;
    // A UI task that applies a commit: a full lane never drops it.
    void postCommit(std::string_view name, std::function<void()> fn) const;
    // A commit that leaves live text behind, announced before it is posted.
    void postCommitLeavingLive(std::string_view name, std::string language, std::string committed, std::string rest) const;
    // A plain commit of a final result, announced before it is posted.
    void postFinal(std::string_view name, std::string source, std::string language, std::string text) const;
    std::string clockText() const;
};

// A recogniser's error on the status line: it reconnects by itself; the
// error's own text is in the log ("asr_error").
inline std::string asrErrorWords(std::string_view engine)
{
    return "状态：" + std::string(engine) + " 出错，正在自动重连；一直出错请检查网络，或换一个服务器区域";
}

// The engine names in the recognition diagnostics lines.
inline constexpr const char* qwenEngineName = "qwen3-asr-realtime";
inline constexpr const char* azureEngineName = "azure-sidecar";

inline constexpr core::Duration asrInitialBackoff = std::chrono::milliseconds(500);
inline constexpr core::Duration asrMaxBackoff = std::chrono::seconds(15);

// A duration in whole milliseconds, as the sessions' diagnostics print it.
inline std::int64_t millis(core::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// How reading an engine session's queues ended.
enum class ASRReadEnd {
    ContextDone,
    Closed, // the session ended (its queues closed)
    Error,  // an error value; the session is over
};

// Reads one session's results and errors until the session is over, the
// context ends or onError says to stop. Results are taken before errors, and
// the results still queued when the errors queue closes are read too: a
// final result delivered just before the session broke is never lost.
// onError returns true to keep reading (an empty error value). Between
// entries it sleeps until either queue gets one or closes, the context is
// cancelled, or the context's deadline passes on the context's clock.
template<class R>
ASRReadEnd readASRSession(const core::Context& ctx, const asr::SessionQueues<R>& q, const std::function<void(R&&)>& onResult,
    const std::function<bool(const core::Error&)>& onError)
{
    auto signal = std::make_shared<core::QueueSignal>();
    q.results->watchWith(signal);
    q.errors->watchWith(signal);
    core::Timer deadline;
    if (auto left = ctx.remaining())
        deadline = ctx.clock().after(*left, [signal] { signal->notify(); });
    struct Unwatch {
        const asr::SessionQueues<R>& q;
        core::Timer& deadline;
        ~Unwatch()
        {
            deadline.cancel();
            q.results->watchWith(nullptr);
            q.errors->watchWith(nullptr);
        }
    } unwatch { q, deadline };
    for (;;) {
        const auto seen = signal->seq();
        if (ctx.done())
            return ASRReadEnd::ContextDone;
        if (auto r = q.results->tryPop()) {
            onResult(std::move(*r));
            continue;
        }
        if (auto e = q.errors->tryPop()) {
            if (e->ok())
                continue;
            if (onError(*e))
                continue;
            return ASRReadEnd::Error;
        }
        if (q.errors->closed()) {
            while (auto r = q.results->tryPop())
                onResult(std::move(*r));
            return ASRReadEnd::Closed;
        }
        if (q.results->closed() && q.results->size() == 0)
            return ASRReadEnd::Closed;
        // Nothing yet: sleep until a queue or the deadline rings, or the
        // context is cancelled (the loop's first check then returns).
        signal->waitPast(seen, ctx.token());
    }
}

} // namespace ui
