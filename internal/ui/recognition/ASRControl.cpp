/*
 * Starts, stops, restarts and switches the speech recognition session on the UI thread. startASR
 * checks that the chosen engine is configured; the engine's own start method then checks the audio
 * capture, claims m_running with a fresh session number, makes a cancellable context and launches
 * the session as a task in m_tasks. Sessions report back through SessionStatus, which holds the
 * control weakly. Stopping and restarting cancel the context and zero m_running without waiting
 * for the task to end. The engine that receives audio is published in m_feedTarget whenever the
 * engine id or an engine pointer is set.
 */
#include "internal/ui/recognition/ASRControl.h"

#include <algorithm>
#include <utility>

#include "internal/core/Strings.h"
#include "internal/ui/recognition/ASRAzureLanguages.h"
#include "internal/ui/recognition/ASREngineLabels.h"
#include "internal/ui/recognition/AzureASRSession.h"
#include "internal/ui/recognition/DashScopeASRSession.h"
#include "internal/ui/recognition/QwenASRSession.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"
#include "internal/ui/runtime/StatusSources.h"
#include "internal/ui/runtime/UITaskQueue.h"

namespace ui {

namespace {

// The pause between cancelling the old session and queueing the new start; a newer restart or
// waitSessionsEnded cuts it short.
constexpr core::Duration restartDelay = std::chrono::milliseconds(200);

} // namespace

ASRControl::ASRControl(core::Clock& clock, UITaskQueue& queue, std::shared_ptr<RecognizedTextState> text,
    std::shared_ptr<BystanderFilter> bystanders, DiagLoggerPtr diag, StringPreferenceStore* prefs,
    SpeechScriptPort* script, ASRControlPorts ports, LiveFacts facts)
    : m_clock(clock)
    , m_queue(queue)
    , m_text(std::move(text))
    , m_bystanders(std::move(bystanders))
    , m_diag(std::move(diag))
    , m_prefs(prefs)
    , m_script(script)
    , m_ports(std::move(ports))
    , m_facts(facts)
{
    // Gives m_feedTarget a value from the beginning, so a reader finds a target before any engine
    // has been set.
    publishFeedTarget();
}

ASRControl::~ASRControl()
{
    // The sessions end through their cancel, the restart's wait at its stop;
    // the group's end waits for both under the quit's deadline.
    cancelSession();
}

std::vector<std::string> ASRControl::waitSessionsEnded()
{
    // Only a waiting restart is stopped here. A running session has to be cancelled separately, as
    // stop() does, for its task to end early.
    m_tasks.requestStop(std::string(taskRestartASRSession));
    return m_tasks.waitAll();
}

// --- Engines and the feed target ---

void ASRControl::setQwenEngine(std::shared_ptr<asr::QwenEngine> engine)
{
    m_qwen = std::move(engine);
    publishFeedTarget();
}

void ASRControl::setDashScopeEngine(std::shared_ptr<asr::DashScopeEngine> engine, ASRDashScopeContext context)
{
    m_dashScope = std::move(engine);
    // Read when a DashScope session starts, so a change reaches the next session and not the
    // running one.
    m_dsContext = context;
    publishFeedTarget();
}

void ASRControl::setAzureEngine(std::shared_ptr<asr::AzureEngine> engine)
{
    m_azure = std::move(engine);
    publishFeedTarget();
}

void ASRControl::setSessionHelpers(ASRBystanderJudgeFn judge, ASREchoContextFn echo)
{
    // sessionEnv copies both helpers into each session, so a change made here applies to sessions
    // started afterwards.
    m_judge = std::move(judge);
    m_echo = std::move(echo);
}

std::string ASRControl::engineID() const
{
    // The copy is made under the lock, so no caller holds a reference to a string that setEngineID
    // is replacing.
    std::lock_guard lk(m_idMu);
    return m_engineID;
}

void ASRControl::setEngineID(std::string id)
{
    {
        // The lock ends before publishFeedTarget is called, because that reads the id through
        // engineID(), which takes the same mutex.
        std::lock_guard lk(m_idMu);
        m_engineID = std::move(id);
    }
    publishFeedTarget();
}

void ASRControl::publishFeedTarget()
{
    // A new object is filled and then stored in one step, so a reader of m_feedTarget gets an id
    // and a sink that belong together. An id that matches no branch leaves the sink unset. Every
    // change of the id or of an engine pointer has to be followed by this call, or audio keeps
    // going to the old engine.
    auto target = std::make_shared<ASRFeedTarget>();
    target->engineID = engineID();
    if (target->engineID == asrEngineQwen)
        target->sink = m_qwen;
    else if (target->engineID == asrEngineAzure)
        target->sink = m_azure;
    else if (isDashScopeInferenceEngine(target->engineID))
        target->sink = m_dashScope;
    m_feedTarget.store(std::move(target));
}

bool ASRControl::isASREngineAvailable(std::string_view id) const
{
    if (id == asrEngineQwen)
        return m_qwen != nullptr;
    if (id == asrEngineAzure)
        return m_azure != nullptr;
    // The DashScope inference ids share one engine object and differ in the model it is given
    // through SetModel.
    if (isDashScopeInferenceEngine(id))
        return m_dashScope != nullptr;
    return false;
}

// --- Small helpers ---

std::string ASRControl::currentSpeaker() const
{
    return m_facts.speakerLanguage();
}

std::string ASRControl::selectedDevice() const
{
    return m_ports.capture ? m_ports.capture->selectedInputDevice() : std::string();
}

bool ASRControl::ensureCapture() const
{
    // Without a capture port the capture counts as ready. False makes the start methods return
    // before they claim m_running.
    return !m_ports.capture || m_ports.capture->ensureCaptureForASR();
}

void ASRControl::setRecognitionStatus(const std::string& text) const
{
    if (m_ports.console)
        m_ports.console->setRecognitionStatus(text);
}

void ASRControl::setStatus(const std::string& text) const
{
    // A start a restart asked for is progress of the action that caused
    // the restart (a speaker switch, saved settings): that action's answer
    // stays readable.
    if (m_restartStart)
        m_facts.setProgressText(text);
    else
        m_facts.setStatusText(text);
}

void ASRControl::startFailed(const std::string& text) const
{
    // It holds until a start works or the operator stops; nobody asked for
    // a restart's start just now, so that one is no answer.
    if (m_restartStart)
        m_facts.fail(statusSource::recognition(), text);
    else
        m_facts.answerFailure(statusSource::recognition(), text);
}

std::string ASRControl::azureOnlyLanguageNotice() const
{
    const auto scriptLanguages = m_script ? m_script->recognitionLanguages() : std::vector<std::string> {};
    // The ui:: qualifier is needed, since the member function of the same name hides the free one
    // here.
    return ui::azureOnlyLanguageNotice(currentSpeaker(), scriptLanguages);
}

// --- Sessions ---

std::uint64_t ASRControl::claimRunning()
{
    // m_running is 0 when idle and otherwise holds the number of the running session. With the
    // counter at 4 and nothing running, a call stores and returns 5; the next call finds 5 in
    // place and returns 0, though the counter has moved on to 6. Numbers are therefore not reused,
    // which the DashScope exit callback relies on.
    const std::uint64_t seq = ++m_sessionCounter;
    std::uint64_t idle = 0;
    return m_running.compare_exchange_strong(idle, seq) ? seq : 0;
}

core::Context ASRControl::newSessionContext()
{
    core::Context ctx = core::Context::background(m_clock).withCancel();
    std::lock_guard lk(m_sessionMu);
    // The function holds its own copy of the context, so cancelSession needs to know nothing about
    // the engine. Storing a new one drops the previous one without calling it.
    m_sessionCancel = [ctx] { ctx.cancel(); };
    return ctx;
}

void ASRControl::cancelSession()
{
    // The function is moved out under the lock and called after it is released, so code run by the
    // cancel may take m_sessionMu itself. A second call finds nothing and does nothing.
    std::function<void()> cancel;
    {
        std::lock_guard lk(m_sessionMu);
        cancel = std::move(m_sessionCancel);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        m_sessionCancel = nullptr;
    }
    if (cancel)
        cancel();
}

// Called after claimRunning has succeeded, so a start refused as already running leaves the state
// of the running session alone.
void ASRControl::resetForStart()
{
    // A new session: what the last one or a refused start said holds no
    // more; this one says its own.
    m_facts.recover(statusSource::recognition());
    if (auto gate = m_ports.gate.lock())
        gate->Reset();
    if (m_bystanders)
        m_bystanders->Reset(m_clock.now());
}

// The control as its session tasks reach it: held weakly, so a session's
// last UI task finds nothing once the control is gone.
class ASRControl::SessionStatus final : public ASRSessionStatusPort {
public:
    explicit SessionStatus(std::weak_ptr<ASRControl> control)
        : m_control(std::move(control))
    {
    }
    void setRecognitionStatus(const std::string& text) override
    {
        if (auto c = m_control.lock())
            c->setRecognitionStatus(text);
    }
    void setStatus(const std::string& text) override
    {
        if (auto c = m_control.lock())
            c->setStatus(text);
    }
    void setProgress(const std::string& text) override
    {
        if (auto c = m_control.lock())
            c->m_facts.setProgressText(text);
    }
    // A failure in the middle of a session answers no action of the operator, so it goes to fail
    // directly and not through startFailed.
    void fail(const std::string& text) override
    {
        if (auto c = m_control.lock())
            c->m_facts.fail(statusSource::recognition(), text);
    }
    void recover() override
    {
        if (auto c = m_control.lock())
            c->m_facts.recover(statusSource::recognition());
    }
    void stopASR() override
    {
        // Stopping without an answer leaves the failure and status the session reported in place;
        // stop(true) would clear the failure and overwrite the status.
        if (auto c = m_control.lock())
            c->stop(false);
    }
    void updateASRToggleCaption() override
    {
        if (auto c = m_control.lock())
            c->updateASRToggleCaption();
    }
    bool asrRunning() const override
    {
        auto c = m_control.lock();
        // A control that is gone reads as not running.
        return c && c->asrRunning();
    }

private:
    std::weak_ptr<ASRControl> m_control;
};

ASRSessionParts ASRControl::sessionEnv(const core::Context& ctx)
{
    // Gathers what the three kinds of session have in common, so the task works from its own
    // copies. The queue goes in as a plain pointer and has to outlive the session tasks.
    ASRSessionParts env;
    env.ctx = ctx;
    env.queue = &m_queue;
    env.text = m_text;
    env.diag = m_diag;
    env.judgeBystander = m_judge;
    env.echoContext = m_echo;
    env.status = std::make_shared<SessionStatus>(weak_from_this());
    return env;
}

void ASRControl::startTask(std::string name, std::function<void()> body)
{
    // The group's stop token is not handed on: a session ends through the cancel of its context,
    // and a stop request to the group does not reach it.
    m_tasks.start(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
}

void ASRControl::startASR()
{
    ST_ASSERT_UI_THREAD(m_queue);
    if (m_script)
        m_script->ensurePretranslations();
    const std::string id = engineID();
    if (m_ports.service)
        m_ports.service->beforeStart(id);
    // Evaluated after beforeStart, so it sees the engine pointers as that call left them. An id
    // without an engine object skips the key check and ends in the general "not configured"
    // failure below.
    const bool exists = (id == asrEngineQwen && m_qwen) || (isDashScopeInferenceEngine(id) && m_dashScope)
        || (id == asrEngineAzure && m_azure);
    if (exists && m_ports.service) {
        // Without a key the service would only refuse the connection.
        if (const std::string reason = m_ports.service->missingKey(id); !reason.empty()) {
            diagPrintf(m_diag, "asr_start_failed reason=%q detail=%q", "asr_not_configured", reason);
            startFailed("状态：ASR 未配置，请检查配置文件 - " + reason);
            return;
        }
    }
    if (id == asrEngineQwen && m_qwen) {
        startQwen();
    } else if (isDashScopeInferenceEngine(id) && m_dashScope) {
        startDashScope();
    } else if (id == asrEngineAzure && m_azure) {
        startAzure();
    } else {
        diagPrintf(m_diag, "asr_start_failed reason=%q", "asr_not_configured");
        startFailed("状态：ASR 未配置，请检查配置文件");
    }
}

void ASRControl::startQwen()
{
    const std::string speaker = currentSpeaker();
    const std::string device = selectedDevice();
    diagPrintf(m_diag, "asr_start_requested engine=%q source_lang=%q device=%q", qwenEngineName, speaker, device);
    // Set before ensureCapture, so the choice is already known when capture is brought up. An
    // empty device name leaves the recorder's device as it is.
    if (!device.empty() && m_ports.capture)
        m_ports.capture->setRecorderDevice(device);
    // Returning here leaves m_running at 0, so the later start, once capture is ready, is not
    // refused as already running.
    if (!ensureCapture()) {
        diagPrintf(m_diag, "asr_start_aborted engine=%q reason=%q", qwenEngineName, "capture_not_ready");
        setStatus("状态：正在启动音频采集，就绪后将自动开启 Qwen3 ASR");
        return;
    }
    // The claim comes before any reset or new context; in the other order a second start would
    // disturb the session already running. The number is not kept, because a Qwen session gets no
    // exit callback that would compare it.
    if (!claimRunning()) {
        diagPrintf(m_diag, "asr_start_skipped engine=%q reason=%q", qwenEngineName, "already_running");
        setStatus("状态：Qwen3 ASR 已在运行");
        return;
    }
    resetForStart();
    const core::Context ctx = newSessionContext();
    setRecognitionStatus("Qwen3 ASR：运行中");
    setStatus("状态：Qwen3 ASR 已启动");
    diagPrintf(m_diag, "asr_started engine=%q source_lang=%q", qwenEngineName, speaker);
    updateASRToggleCaption();

    ASRSessionParts env = sessionEnv(ctx);
    // The task holds its own reference, so a later setQwenEngine does not take the engine away
    // from a running session.
    auto engine = m_qwen;
    // A runner, when set, takes the session in place of runQwenASRSession.
    if (m_runner) {
        startTask(std::string(taskQwenASRSession), [runner = m_runner, env, engine] { runner->runQwen(env, engine); });
        return;
    }
    QwenSessionParts deps;
    deps.facts = m_facts;
    deps.script = m_script;
    // The label is read once here, so a region change during the session does not alter it.
    if (m_ports.service)
        deps.regionLabel = m_ports.service->currentRegionLabel();
    startTask(std::string(taskQwenASRSession), [env, engine, deps] { runQwenASRSession(env, engine, deps); });
}

void ASRControl::startDashScope()
{
    // Relies on startASR having checked m_dashScope, which is used below without a test.
    const std::string id = engineID();
    const std::string n = asrEngineShortLabel(id);
    const std::string speaker = currentSpeaker();
    const std::string device = selectedDevice();
    diagPrintf(m_diag, "asr_start_requested engine=%q model=%q source_lang=%q device=%q", n, m_dashScope->Model(),
        speaker, device);
    if (!device.empty() && m_ports.capture)
        m_ports.capture->setRecorderDevice(device);
    if (!ensureCapture()) {
        setStatus("状态：正在启动音频采集，就绪后将自动开启 " + n);
        return;
    }
    const std::uint64_t seq = claimRunning();
    if (!seq) {
        setStatus("状态：" + n + " 已在运行");
        return;
    }
    resetForStart();
    // The exit callback below frees m_running without touching the live text, so a start that
    // follows a session that ended by itself clears it here.
    m_text->resetASRLiveState();
    updateASRToggleCaption();
    const core::Context ctx = newSessionContext();
    setRecognitionStatus(n + "：连接中...");
    setStatus("状态：正在连接 " + n);

    // The running flag this session set is the only one its end clears.
    std::weak_ptr<ASRControl> weak = weak_from_this();
    // Suppose session 3 ends late, after a restart has begun session 4: m_running is 4, the
    // exchange expects 3 and changes nothing. If 3 is still current, m_running becomes 0 and a new
    // start is possible. The weak pointer covers a session that ends after the control is gone.
    auto onExit = [weak, seq] {
        if (auto self = weak.lock()) {
            std::uint64_t mine = seq;
            self->m_running.compare_exchange_strong(mine, 0);
        }
    };
    ASRSessionParts env = sessionEnv(ctx);
    auto engine = m_dashScope;
    if (m_runner) {
        startTask(std::string(taskDSInferenceSession),
            [runner = m_runner, env, engine, onExit] { runner->runDashScope(env, engine, onExit); });
        return;
    }
    DashScopeSessionParts deps;
    deps.shortName = n;
    deps.contextEnabled = m_dsContext.enabled;
    deps.contextMaxSentences = m_dsContext.maxSentences;
    // The flag sits behind a shared pointer because deps is copied into the task, and the copies
    // of this function must agree on whether the first call has happened. Later calls read the
    // speaker language as it is then, so a change made during the session is picked up.
    deps.speakerLanguage = [speaker, facts = m_facts, first = std::make_shared<std::atomic<bool>>(true)] {
        // The first session uses the language read at the start.
        if (first->exchange(false) || !facts.speaker)
            return speaker;
        return facts.speakerLanguage();
    };
    deps.onExit = onExit;
    startTask(std::string(taskDSInferenceSession), [env, engine, deps] { runDashScopeASRSession(env, engine, deps); });
}

void ASRControl::startAzure()
{
    const std::string speaker = currentSpeaker();
    const std::string device = selectedDevice();
    if (m_ports.azure) {
        // Checked before capture is touched, since without the helper program the start cannot
        // succeed however ready the audio is.
        if (auto path = m_ports.azure->sidecarPath(); !path) {
            diagPrintf(m_diag, "asr_start_aborted engine=%q reason=%q", azureEngineName, path.error().message());
            startFailed("状态：找不到 Azure 语音识别的辅助程序，请重新安装软件");
            setRecognitionStatus("Azure ASR：sidecar 未编译");
            return;
        }
    }
    diagPrintf(m_diag, "asr_start_requested engine=%q source_lang=%q device=%q", azureEngineName, speaker, device);
    if (!device.empty() && m_ports.capture)
        m_ports.capture->setRecorderDevice(device);
    if (!ensureCapture()) {
        diagPrintf(m_diag, "asr_start_aborted engine=%q reason=%q", azureEngineName, "capture_not_ready");
        setStatus("状态：正在启动音频采集，就绪后将自动开启 Azure ASR");
        return;
    }
    std::string startLanguage;
    // Done only while idle, because setAzureEngine also republishes the feed target and would
    // redirect audio away from the engine of a running session. Languages with the keys zh and en,
    // for example, give the locales zh-CN and en-US, and makeEngine builds an engine for exactly
    // those.
    if (!asrRunning()) {
        const auto scriptLanguages = m_script ? m_script->recognitionLanguages() : std::vector<std::string> {};
        const auto candidates = azureRecognitionLanguages(speaker, scriptLanguages);
        auto [start, locales] = azureSessionLanguages(candidates);
        startLanguage = start;
        if (m_ports.azure) {
            // When no engine comes back, the one already in m_azure is used.
            if (auto fresh = m_ports.azure->makeEngine(locales))
                setAzureEngine(std::move(fresh));
        }
        diagPrintf(m_diag, "azure_asr_languages langs=%q start=%q configured=%q", core::join(candidates, ","), start,
            core::join(locales, ","));
    }
    if (!claimRunning()) {
        diagPrintf(m_diag, "asr_start_skipped engine=%q reason=%q", azureEngineName, "already_running");
        setStatus("状态：Azure ASR 已在运行");
        return;
    }
    resetForStart();
    const core::Context ctx = newSessionContext();
    setRecognitionStatus("Azure ASR：运行中");
    setStatus("状态：Azure ASR 已启动");
    diagPrintf(m_diag, "asr_started engine=%q source_lang=%q", azureEngineName, speaker);
    updateASRToggleCaption();
    ASRSessionParts env = sessionEnv(ctx);
    // Taken after the block above, so the session gets the engine made for its languages.
    auto engine = m_azure;
    if (m_runner) {
        startTask(std::string(taskAzureASRSession),
            [runner = m_runner, env, engine, startLanguage] { runner->runAzure(env, engine, startLanguage); });
        return;
    }
    startTask(std::string(taskAzureASRSession), [env, engine, startLanguage, script = m_script] {
        runAzureASRSession(env, engine, startLanguage, script);
    });
}

void ASRControl::stopASR() { stop(true); }

void ASRControl::stop(bool answer)
{
    ST_ASSERT_UI_THREAD(m_queue);
    // Read before m_running is cleared; the status at the end depends on whether a session was
    // really running.
    const bool wasRunning = asrRunning();
    diagPrintf(m_diag, "asr_stop_requested running=%t", wasRunning);
    // A start waiting for capture is dropped with the stop, and its promise
    // with it.
    const bool waited = m_ports.capture && m_ports.capture->dropRecognitionRequest();
    // Pending live text is applied and the sentence committed first. The reset further down would
    // otherwise discard what was recognised but not yet committed.
    m_text->flushPendingLiveASR();
    m_text->commitASRSentence();
    cancelSession();
    // Cleared at once, without waiting for the task, so a new start is possible immediately. The
    // exit callback of a cancelled DashScope session then no longer finds its number and changes
    // nothing.
    m_running.store(0);
    m_text->clearLastAppliedASRText();
    m_text->resetASRLiveState();
    // Comes after the commit, so the last sentence is already part of the committed text.
    if (m_ports.translation)
        m_ports.translation->translateAfterRecognitionStop();

    diagPrintf(m_diag, "stop_asr_cleanup committed=%q", abbreviateLogText(m_text->sourceCommitted(), 120));

    // The id still names the engine being stopped, so a switch of engines has to call stop before
    // it changes the id.
    const std::string id = engineID();
    std::string name = "ASR";
    if (id == asrEngineQwen) {
        name = "Qwen3 ASR";
        diagPrintf(m_diag, "asr_stopped engine=%q", qwenEngineName);
    } else if (id == asrEngineAzure) {
        name = "Azure ASR";
        diagPrintf(m_diag, "asr_stopped engine=%q", azureEngineName);
    } else if (isDashScopeInferenceEngine(id)) {
        name = asrEngineShortLabel(id);
        if (m_dashScope)
            m_dashScope->Stop();
        diagPrintf(m_diag, "asr_stopped engine=%q", name);
    }
    setRecognitionStatus(name + "：已停止");
    if (answer) {
        // The operator stopped it: what recognition failed with is over.
        m_facts.recover(statusSource::recognition());
        // Nothing was running and only a start waiting for capture was dropped, so the message
        // says that the wait is cancelled.
        if (waited && !wasRunning)
            setStatus("状态：已取消，不再等音频采集就绪后开启 " + name);
        else
            setStatus("状态：" + name + " 已停止");
    }
    updateASRToggleCaption();
}

void ASRControl::restartASR(bool restart)
{
    ST_ASSERT_UI_THREAD(m_queue);
    // Read before m_running is cleared, since it decides below whether a new start follows. Unlike
    // stop(), this method does not commit the live sentence and writes no status.
    const bool wasRunning = asrRunning();
    cancelSession();
    m_running.store(0);
    m_text->clearLastAppliedASRText();
    m_text->resetASRLiveState();
    // With restart false, or with nothing running before, the call only ends the session and
    // clears its live state.
    if (!restart || !wasRunning)
        return;
    std::weak_ptr<ASRControl> weak = weak_from_this();
    UITaskQueue* queue = &m_queue;
    core::Clock* clock = &m_clock;
    // A restart asked for while an earlier one waits takes its place.
    m_tasks.requestStop(std::string(taskRestartASRSession));
    // The wait runs on a task so the UI thread is not held up, and the start is then queued back,
    // because startASR has to run on the UI thread. If the operator starts recognition by hand
    // meanwhile, the queued start finds m_running taken and is refused.
    m_tasks.start(std::string(taskRestartASRSession), [weak, queue, clock](std::stop_token stop) {
        // False means a stop was requested during the wait, and the start is dropped.
        if (!clock->sleepFor(restartDelay, stop))
            return;
        queue->enqueueUI(uiTaskCaptureReadyStartASR, [weak] {
            if (auto self = weak.lock())
                self->startForRestart();
        });
    });
}

void ASRControl::startForRestart()
{
    m_restartStart = true;
    // Clears the flag on every way out of startASR, early returns and exceptions included. Left
    // set, it would turn the operator's later starts into mere progress messages.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done { m_restartStart };
    startASR();
}

void ASRControl::toggleASR()
{
    ST_ASSERT_UI_THREAD(m_queue);
    if (asrRunning())
        stopASR();
    else
        startASR();
}

// --- engine choice ---------------------------------------------------------


void ASRControl::buildEngineSelects(ASRSelectPort* engineSelect, ASRSelectPort* sentenceCutSelect)
{
    // Either pointer may be null. They are kept as plain pointers, so the selects must stay valid
    // while the control uses them.
    m_engineSelect = engineSelect;
    m_sentenceCutSelect = sentenceCutSelect;

    std::string start;
    // The saved choice counts only when both Azure and Qwen exist. With DashScope alone, start is
    // asrEngineNone, and the check below moves on to the first option, asrLabelQwenAudio3.
    if (m_azure && m_qwen)
        start = m_prefs ? m_prefs->StringWithFallback(prefASREngine, asrEngineQwen) : std::string(asrEngineQwen);
    else if (m_azure)
        start = asrEngineAzure;
    else
        start = m_qwen ? asrEngineQwen : asrEngineNone;
    setEngineID(start);

    // The order matters beyond display, as the first entry is the fallback choice.
    std::vector<std::string> options;
    if (m_azure)
        options.emplace_back(asrLabelAzure);
    if (m_qwen)
        options.emplace_back(asrLabelQwen);
    if (m_dashScope) {
        options.emplace_back(asrLabelQwenAudio3);
        options.emplace_back(asrLabelFunASR);
    }
    if (m_engineSelect) {
        m_engineSelect->setOptions(options);
    }
    if (!options.empty()) {
        const std::string label = asrEngineIDToLabel(start);
        const bool listed = std::find(options.begin(), options.end(), label) != options.end();
        // A saved id may be unknown, or its engine may not exist in this run; the first option
        // then replaces it both in the select and as the engine id.
        if (!label.empty() && listed && isASREngineAvailable(start)) {
            if (m_engineSelect)
                m_engineSelect->setSelectedQuietly(label);
        } else {
            if (m_engineSelect)
                m_engineSelect->setSelectedQuietly(options.front());
            if (std::string id = asrEngineLabelToID(options.front()); !id.empty())
                setEngineID(std::move(id));
        }
        const std::string id = engineID();
        // The id may have come from the preference or the fallback, so the shared engine is given
        // the model that belongs to it.
        if (isDashScopeInferenceEngine(id) && m_dashScope)
            m_dashScope->SetModel(asrEngineModel(id));
        setRecognitionStatus(asrEngineIDToLabel(id) + "：就绪");
    }

    if (m_sentenceCutSelect)
        m_sentenceCutSelect->setOptions({ std::string(sentenceCutVADLabel), std::string(sentenceCutSemanticLabel) });
    syncSentenceCutModeSelect();
    // Installed after the initial selection. This handler applies a choice without stopping a
    // session or showing notices, until attachRecognitionControls replaces it.
    if (m_engineSelect) {
        std::weak_ptr<ASRControl> weak = weak_from_this();
        m_engineSelect->setChangeHandler([weak](const std::string& label) {
            if (auto self = weak.lock())
                self->applyASREngineChoice(label);
        });
    }
    if (m_sentenceCutSelect) {
        std::weak_ptr<ASRControl> weak = weak_from_this();
        m_sentenceCutSelect->setChangeHandler([weak](const std::string& label) {
            if (auto self = weak.lock())
                self->onSentenceCutModeSelected(label);
        });
    }
}

void ASRControl::attachRecognitionControls()
{
    updateASRToggleCaption();
    if (!m_engineSelect)
        return;
    std::weak_ptr<ASRControl> weak = weak_from_this();
    // From here on a selection goes through onASREngineSelected, which also stops a running
    // session and reports to the operator.
    m_engineSelect->setChangeHandler([weak](const std::string& label) {
        if (auto self = weak.lock())
            self->onASREngineSelected(label);
    });
}

void ASRControl::chooseEngine(const std::string& id, const std::string& label, bool notice)
{
    // Set first, because the select, label and caption updates at the end read the id back through
    // engineID().
    setEngineID(id);
    if (isDashScopeInferenceEngine(id) && m_dashScope) {
        m_dashScope->SetModel(asrEngineModel(id));
        if (m_prefs)
            m_prefs->SetString(prefDSModel, asrEngineModel(id));
    }
    setRecognitionStatus(label + "：就绪");
    if (m_prefs)
        m_prefs->SetString(prefASREngine, id);
    if (m_ports.service)
        m_ports.service->applyRemoteASRProviderConfig(m_ports.service->currentRegion(), notice);
    syncSentenceCutModeSelect();
    updateEngineStatusLabel();
    updateASRToggleCaption();
}

void ASRControl::applyASREngineChoice(const std::string& label)
{
    ST_ASSERT_UI_THREAD(m_queue);
    const std::string id = asrEngineLabelToID(label);
    // An unknown label or an engine that does not exist leaves the current engine and the saved
    // preference unchanged.
    if (id.empty() || !isASREngineAvailable(id))
        return;
    chooseEngine(id, label, false);
}

void ASRControl::onASREngineSelected(const std::string& label)
{
    ST_ASSERT_UI_THREAD(m_queue);
    const std::string id = asrEngineLabelToID(label);
    if (id.empty() || !isASREngineAvailable(id))
        return;
    const bool wasRunning = asrRunning();
    // Must come before chooseEngine: stop() picks the engine to shut down by the current id. After
    // the change, leaving DashScope for Qwen would report Qwen as stopped and never call Stop on
    // the DashScope engine.
    if (wasRunning)
        stopASR();
    chooseEngine(id, label, true);
    if (wasRunning)
        setStatus("状态：已切换 ASR 引擎，请重新启动 ASR");
    // Written last, so this warning replaces the "switched" status when both apply.
    const std::string notice = azureOnlyLanguageNotice();
    if (!notice.empty() && id != asrEngineAzure) {
        setStatus("状态：" + notice + "；换成 " + label + " 后只识别演讲者语言（" + currentSpeaker()
            + "），其它语言的段落请点「显示下一段」");
    }
}

void ASRControl::onSentenceCutModeSelected(const std::string& label)
{
    ST_ASSERT_UI_THREAD(m_queue);
    if (!m_dashScope)
        return;
    // Any label other than the semantic one selects VAD.
    const bool semantic = label == sentenceCutSemanticLabel;
    m_dashScope->SetSemanticPunctuation(semantic);
    if (m_prefs)
        m_prefs->SetString(prefDSPunctuationMode, semantic ? "semantic" : "vad");
    std::string status = "状态：已切换为「" + label + "」，若 ASR 正在运行请重启一次生效";
    if (semantic)
        status += "；注意：语义断句要等模型判断句子说完整，连续讲话时可能十几秒才出一句";
    setStatus(status);
}

void ASRControl::syncSentenceCutModeSelect()
{
    if (!m_sentenceCutSelect)
        return;
    // Without a DashScope engine the select shows VAD and is disabled. The mode belongs to that
    // engine, so it can be changed only while one of its models is the chosen engine.
    const bool semantic = m_dashScope && m_dashScope->SemanticPunctuationEnabled();
    m_sentenceCutSelect->setSelectedQuietly(std::string(semantic ? sentenceCutSemanticLabel : sentenceCutVADLabel));
    m_sentenceCutSelect->setEnabled(m_dashScope && isDashScopeInferenceEngine(engineID()));
}

void ASRControl::updateASRToggleCaption()
{
    ST_ASSERT_UI_THREAD(m_queue);
    const std::string id = engineID();
    // An id without its engine object is shown as plain "ASR", so the button does not name an
    // engine that cannot start.
    const std::string name = isASREngineAvailable(id) ? asrEngineShortLabel(id) : std::string("ASR");
    const bool running = asrRunning();
    if (m_ports.console) {
        m_ports.console->setToggleButton((running ? "停止" : "启动") + name, running);
        m_ports.console->updateStartStopButtons();
    }
}

void ASRControl::updateEngineStatusLabel()
{
    ST_ASSERT_UI_THREAD(m_queue);
    if (!m_ports.console)
        return;
    const std::string id = engineID();
    // Without a service port the label falls back to 新加坡, which gives "Qwen3-ASR (新加坡)" for Qwen.
    const std::string regionLabel = m_ports.service ? m_ports.service->currentRegionLabel() : std::string("新加坡");
    std::string engine;
    if (id == asrEngineAzure && m_azure)
        engine = "Azure Speech (已选择)";
    else if (id == asrEngineQwen && m_qwen)
        engine = "Qwen3-ASR (" + regionLabel + ")";
    else
        engine = asrEngineSummary();
    std::string translator = m_ports.translation ? m_ports.translation->translatorName() : std::string();
    const std::string provider = m_ports.translation ? m_ports.translation->translatorProvider() : std::string();
    // The region is appended for these two translator providers; the others keep their bare name.
    if (provider == "dashscope" || provider == "qwen35_flash")
        translator += " (" + regionLabel + ")";
    m_ports.console->setEngineStatusLabel("ASR: " + engine + " | Translator: " + translator);
}

void ASRControl::enableAzureSpeech(std::string_view key, std::string_view region, std::string_view endpoint)
{
    ST_ASSERT_UI_THREAD(m_queue);
    const std::string k(core::trimSpace(key));
    const std::string r(core::trimSpace(region));
    const std::string e(core::trimSpace(endpoint));
    std::shared_ptr<asr::AzureEngine> engine;
    if (m_ports.azure) {
        // Both checks come before adoptCredentials, so a rejected key or a missing helper program
        // leaves the credentials in use as they were.
        if (auto ok = m_ports.azure->validateCredentials(k, r, e); !ok) {
            diagPrintf(m_diag, "azure_asr_config_invalid err=%v", ok.error());
            return;
        }
        if (auto path = m_ports.azure->sidecarPath(); !path) {
            diagPrintf(m_diag, "ketterlin_missing err=%v", path.error());
            return;
        }
        engine = m_ports.azure->adoptCredentials(k, r, e);
    }
    // An engine already in place is kept here; startAzure asks makeEngine for a new one at the
    // next start.
    if (!m_azure && engine)
        setAzureEngine(std::move(engine));
    if (m_engineSelect) {
        auto options = m_engineSelect->options();
        if (std::find(options.begin(), options.end(), asrLabelAzure) == options.end()) {
            // Replacing the options can affect what is selected, so the selection is remembered
            // and put back quietly, without running the change handler and switching engines.
            const std::string selected = m_engineSelect->selected();
            options.emplace_back(asrLabelAzure);
            m_engineSelect->setOptions(options);
            m_engineSelect->setSelectedQuietly(selected);
            m_engineSelect->refresh();
        }
    }
    diagPrintf(m_diag, "azure_asr_enabled region=%q", r);
}

bool ASRControl::ensureAzureForLanguages(std::string_view reason)
{
    ST_ASSERT_UI_THREAD(m_queue);
    const std::string notice = azureOnlyLanguageNotice();
    if (!notice.empty()) {
        // Nothing to switch, and m_azureForcedFrom stays as it is, so an earlier automatic switch
        // can still be undone later.
        if (engineID() == asrEngineAzure)
            return false;
        if (!m_azure) {
            diagPrintf(m_diag, "azure_asr_needed_unavailable need=%q reason=%q", notice, reason);
            // Before the remote configuration has been applied the need is only logged, as the
            // operator should not be told that Azure is not enabled while that is still open.
            if (m_ports.service && m_ports.service->remoteConfigApplied())
                setStatus("状态：" + notice + "，当前账号还没有开通 Azure 语音识别，请联系客服（现在只识别演讲者语言）");
            return false;
        }
        // Both values are read before the switch, which stops the session and changes the id.
        const bool wasRunning = asrRunning();
        const std::string previous = engineID();
        if (m_engineSelect)
            m_engineSelect->setSelected(std::string(asrLabelAzure));
        else
            onASREngineSelected(std::string(asrLabelAzure));
        // The switch can be refused or not take effect, so the id is checked before it is recorded
        // as forced.
        if (engineID() != asrEngineAzure)
            return false;
        // Remembers the engine to return to. If Qwen was chosen and the script brings in 缅甸语, Qwen
        // is stored here, and a later call without such a language switches back to it.
        m_azureForcedFrom.store(std::make_shared<const std::string>(previous));
        diagPrintf(m_diag, "azure_asr_forced need=%q from=%q reason=%q", notice, previous, reason);
        if (wasRunning)
            startASR();
        // Comes after startASR, so the reason for the switch replaces the status texts written by
        // the stop and the start.
        setStatus("状态：" + notice + "，已自动切换到 Azure Speech");
        return true;
    }

    // Only a switch made by this method is undone. An Azure engine the operator chose leaves no
    // remembered id and stays selected.
    if (azureForcedFrom().empty() || engineID() != asrEngineAzure)
        return false;
    // Reading the remembered id also empties it, so the way back is tried once, even when the old
    // engine turns out to be unavailable.
    const std::string back = *m_azureForcedFrom.exchange(std::make_shared<const std::string>());
    const std::string label = asrEngineIDToLabel(back);
    if (label.empty() || !isASREngineAvailable(back))
        return false;
    const bool wasRunning = asrRunning();
    if (m_engineSelect)
        m_engineSelect->setSelected(label);
    else
        onASREngineSelected(label);
    diagPrintf(m_diag, "azure_asr_unforced to=%q reason=%q", back, reason);
    // The selection has stopped the session, so recognition that was running is started again with
    // the restored engine.
    if (wasRunning)
        startASR();
    setStatus("状态：不再需要 Azure 语音识别，已切回 " + label);
    return true;
}

} // namespace ui
