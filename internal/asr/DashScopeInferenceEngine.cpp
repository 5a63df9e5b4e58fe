/*
 * Runs speech recognition sessions over a WebSocket, each on a background task of its own. Start
 * raises the generation number and launches runInferenceSession, which connects, sends run-task,
 * publishes the connection for Feed and Stop, and then turns service events into queued results
 * until the task finishes, fails or its context ends. State is what callers and sessions share
 * under one mutex: settings, live connection, task id and generation. A session copies the
 * settings once at its beginning, so the setters only edit the stored copy. Feed, Stop and the
 * destructor take the connection out under the mutex and use it after letting go.
 */
#include "internal/asr/DashScopeInferenceEngine.h"

#include <condition_variable>
#include <mutex>

#include "internal/asr/ContextDone.h"
#include "internal/asr/ServiceFields.h"
#include "internal/asr/InferenceProtocol.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/net/Url.h"
#include "internal/net/WebSocketClient.h"

namespace asr {

namespace {
// When this many results wait unread, further interim ones are lost, while a final one blocks the
// session's read loop until there is room.
constexpr std::size_t kInferenceResultsCapacity = 64;
// A session queues at most one error, the one it ended with.
constexpr std::size_t kInferenceErrorsCapacity = 8;
}

// Writes need no lock of their own here: the WebSocket client sends whole
// messages one at a time, in call order, from any thread.
struct DashScopeInferenceEngine::State {
    // Written in the constructor only, which is why sessions, Feed and Stop read it without the
    // mutex.
    InferenceEngineOptions options;
    // One TLS context (trust store and sessions) for every connection of
    // this engine.
    net::SharedWsTls tls;
    mutable std::mutex mu; // never held while talking to the network
    DashScopeInferenceConfig cfg;
    bool running = false;
    // Shared, so that a Feed or Stop that has copied it can finish its write although the session
    // drops it meanwhile.
    std::shared_ptr<net::WebSocketClient> conn;
    std::string taskID;
    // A session remembers the number it was started with and changes the fields above only while
    // the two still match.
    std::uint64_t gen = 0;
};

namespace {

using InferenceStatePtr = std::shared_ptr<DashScopeInferenceEngine::State>;

// The status stays 0 when the failure was not an HTTP refusal, for instance when no connection
// came about. For 401 and 403 the new error wraps errQwenAuthFailed, by which the adapter's
// isAuthFailure recognises it; other failures wrap the original error. The reply body is cut to
// 2048 bytes before trimming and shortened again for the log and the message.
core::Error inferenceHandshakeError(const core::Error& err, const DashScopeInferenceConfig& cfg)
{
    int status = 0;
    std::string body;
    if (auto refused = err.detail<net::WsHandshakeRefused>()) {
        status = refused->status;
        body = std::string(core::trimSpace(std::string_view(refused->body).substr(0, 2048)));
    }
    auto shortBody = abbreviateLogText(body, 300);
    core::logf("[ds-inference] connect_failed status=%d err=%v body=%q", status, err, shortBody);
    if (status == 401 || status == 403)
        return core::Error(core::sprintf("%s: HTTP %d，区域=%s，模型=%s（服务端返回：%s）", errQwenAuthFailed.message(), status, cfg.region,
                               cfg.model, shortBody),
            errQwenAuthFailed);
    return core::Error(core::sprintf("dashscope inference 连接失败 (HTTP %d): %s", status, err.message()), err);
}

// An empty success means an ordinary end: the task finished, a newer Start took over, or the read
// failed after the context had ended. Any error returned here lands in the session's error queue.
// The cleanup relies on destruction in reverse order: the watcher is joined first, then
// finish-task is sent, and last the connection is withdrawn and aborted.
core::Result<> runInferenceSession(const InferenceStatePtr& st, std::uint64_t gen, const core::Context& ctx, const std::string& speakerLanguage,
    const RecognitionQueues& q)
{
    DashScopeInferenceConfig cfg;
    {
        std::lock_guard lk(st->mu);
        // A private copy, since setters may change the shared one during the long network calls
        // below.
        cfg = st->cfg;
    }
    const auto& t = st->options.timeouts;

    net::WsConnectOptions o;
    o.url = cfg.baseURL;
    o.headers = { { "Authorization", "Bearer " + std::string(core::trimSpace(cfg.apiKey)) } };
    if (auto ws = core::trimSpace(cfg.workspaceID); !ws.empty())
        o.headers.emplace_back("X-DashScope-WorkSpace", std::string(ws));
    o.handshakeTimeout = t.handshake;
    o.extraCaPem = st->options.extraCaPem;
    if (auto tls = st->tls.get(o.extraCaPem))
        o.tls = *tls;
    core::logf("[ds-inference] connect_start url=%q model=%q", cfg.baseURL, cfg.model);
    // Checked before connecting because the headers already carry the API key; a URL that does not
    // pass never gets to see it.
    if (auto ok = net::checkCredentialTransport(cfg.baseURL); !ok)
        return core::fail(core::Error(core::sprintf("dashscope inference 连接失败 (HTTP 0): %s", ok.error().message()), ok.error()));
    auto connected = net::WebSocketClient::connect(ctx, o);
    if (!connected) {
        // A cancelled connect also comes back as a failure; the context's own error is returned so
        // that it is not reported as a refused handshake.
        if (ctx.done())
            return core::fail(ctx.err());
        return core::fail(inferenceHandshakeError(connected.error(), cfg));
    }
    std::shared_ptr<net::WebSocketClient> ws = std::move(*connected);

    // Declared before anything is sent, so a failed run-task or an overtaken session also closes
    // its socket. The generation check keeps an old session from removing the connection a newer
    // one has published.
    struct Cleanup {
        const InferenceStatePtr& st;
        std::uint64_t gen;
        const std::shared_ptr<net::WebSocketClient>& ws;
        ~Cleanup()
        {
            {
                std::lock_guard lk(st->mu);
                if (st->gen == gen)
                    st->conn.reset();
            }
            ws->abort();
        }
    } cleanup { st, gen, ws };

    auto taskID = newTaskID();
    auto params = buildParameters(cfg, speakerLanguage);
    // Used for the log line alone; the hints reach the service inside params.
    auto hints = params.contains("language_hints") ? params["language_hints"].dump() : std::string("[]");
    core::logf("[ds-inference] run_task_params source_lang=%q language_hints=%v params=%v", speakerLanguage, hints, params.dump());
    auto runTask = buildRunTask(taskID, cfg.model, params, buildContextInput(cfg.sceneContext, cfg.hotwordContextTexts, cfg.contextTexts));
    if (auto r = ws->sendText(runTask, t.write); !r)
        return core::fail(core::wrap("发送 run-task 失败", r.error()));

    {
        std::lock_guard lk(st->mu);
        // Connecting can take seconds, and another Start or the destructor may have raised the
        // generation by now. Publishing then would hand Feed the wrong connection, so the session
        // ends quietly and its connection is aborted.
        if (st->gen != gen)
            return {}; // a newer Start came meanwhile
        st->conn = ws;
        st->taskID = taskID;
        st->running = true;
    }
    // From here every exit asks the service to finish this task first.
    struct Finish {
        const std::shared_ptr<net::WebSocketClient>& ws;
        const std::string& taskID;
        core::Duration timeout;
        ~Finish() { (void)ws->sendText(buildFinishTask(taskID), timeout); }
    } finish { ws, taskID, t.write };

    // After the context ends, results still arrive for a short while; then
    // the watcher asks the service to finish and closes the connection,
    // which ends the read below.
    std::stop_source sessionStop;
    std::mutex watchMu;
    std::condition_variable watchCv;
    bool ctxEnded = false, sessionOver = false;
    ContextDoneWatch watch(ctx, [&] {
        // Releases a push of a final result that is waiting for room; otherwise a reader that has
        // gone away could hold the session here forever.
        sessionStop.request_stop();
        std::lock_guard lk(watchMu);
        ctxEnded = true;
        watchCv.notify_all();
    });
    std::stop_source watcherStop;
    auto watcher = core::goNamed("ds_inference_cancel_watch", [&] {
        {
            std::unique_lock lk(watchMu);
            // Woken either by the context's end or by the session's own end. If both have
            // happened, the session is over and there is nothing left to close.
            watchCv.wait(lk, [&] { return ctxEnded || sessionOver; });
            if (sessionOver)
                return;
        }
        // With the default of 2 s, a context ending at 0 s leaves the read loop running until 2 s,
        // and only then is the connection aborted. A session that finishes sooner stops this sleep
        // through watcherStop.
        if (!ctx.clock().sleepFor(t.afterCancel, watcherStop.get_token()))
            return;
        (void)ws->sendText(buildFinishTask(taskID), t.write);
        ws->abort();
    });
    // Must stay the last local with a destructor that matters: the watcher uses the mutex, the
    // flags, the task id and the connection by reference, so it has to be joined before any of
    // them goes. The flag ends its wait and the stop request ends its sleep, whichever it is in.
    struct StopWatcher {
        std::mutex& mu;
        std::condition_variable& cv;
        bool& over;
        std::stop_source& stop;
        core::Task& task;
        ~StopWatcher()
        {
            {
                std::lock_guard lk(mu);
                over = true;
                cv.notify_all();
            }
            stop.request_stop();
            task.join();
        }
    } stopWatcher { watchMu, watchCv, sessionOver, watcherStop, watcher };

    for (;;) {
        auto m = ws->read();
        if (!m) {
            // Once the context has ended, a broken read is the expected result of the watcher's
            // abort, not an error to report.
            if (ctx.done())
                return {};
            return core::fail(core::wrap("读取识别结果失败", m.error()));
        }
        if (m->binary)
            continue;
        auto ev = parseInferenceEvent(m->data);
        // A message that cannot be parsed is skipped and does not end the session.
        if (!ev)
            continue;
        if (ev->event == "task-started") {
            core::logf("[ds-inference] task_started task_id=%s model=%s", taskID, cfg.model);
        } else if (ev->event == "result-generated" && ev->sentence) {
            const auto& s = *ev->sentence;
            if (s.heartbeat)
                continue;
            auto text = core::trimSpace(s.text);
            // This drops blank final sentences as well as blank interim ones.
            if (text.empty())
                continue;
            QwenRealtimeResult r;
            r.Text = std::string(text);
            r.IsFinal = s.sentenceEnd;
            r.SentenceID = s.sentenceID;
            // An interim result that finds no room is dropped: a newer one
            // follows. A final one waits for room.
            if (!r.IsFinal)
                q.results->tryPush(std::move(r));
            else
                q.results->push(std::move(r), sessionStop.get_token());
        } else if (ev->event == "task-finished") {
            core::logf("[ds-inference] task_finished task_id=%s", taskID);
            return {};
        } else if (ev->event == "task-failed") {
            return core::fail(core::sprintf("识别任务失败: %s / %s", ev->errorCode, ev->errorMessage));
        }
    }
}

} // namespace

// The defaults are applied once, here; values set later through the setters are stored without
// passing through them again.
DashScopeInferenceEngine::DashScopeInferenceEngine(DashScopeInferenceConfig cfg, InferenceEngineOptions options)
    : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
    m_state->cfg = ApplyInferenceDefaults(std::move(cfg));
}

// Aborting the connection makes a blocked read return, and raising the generation stops a session
// that is still connecting from publishing itself. By then m_sessions, destroyed right after this
// body, has little left to wait for.
DashScopeInferenceEngine::~DashScopeInferenceEngine()
{
    std::shared_ptr<net::WebSocketClient> conn;
    {
        std::lock_guard lk(m_state->mu);
        conn = std::move(m_state->conn);
        m_state->running = false;
        ++m_state->gen;
    }
    if (conn)
        conn->abort();
}

// Returns at once with both queues; connecting happens in the background, and its failure shows up
// in the error queue. The session holds its own references to the state and the queues, so they
// outlive the caller's copies.
RecognitionQueues DashScopeInferenceEngine::Start(const core::Context& ctx, std::string_view speakerLanguage)
{
    RecognitionQueues q { std::make_shared<ResultQueue>(kInferenceResultsCapacity), std::make_shared<ErrorQueue>(kInferenceErrorsCapacity) };
    auto st = m_state;
    std::uint64_t gen;
    {
        std::lock_guard lk(st->mu);
        gen = ++st->gen;
    }
    m_sessions.start("ds_inference_engine_session", [st, gen, ctx, lang = std::string(speakerLanguage), q](std::stop_token stop) {
        // The engine going away ends the session like its context would.
        auto sctx = ctx.withCancel();
        std::stop_callback onStop(stop, [sctx] { sctx.cancel(); });
        std::string stack;
        core::Result<> r;
        // An exception is caught here and only logged: the reader gets no error for it, just
        // closed queues.
        auto failure = core::runCatching([&] { r = runInferenceSession(st, gen, sctx, lang, q); }, &stack);
        if (!failure.empty()) {
            core::logf("[ds-inference] panic recovered=%v\n%s", failure, stack);
        } else if (!r) {
            q.errors->tryPush(r.error());
        }
        // Closed on each way out, failed or not, because a closed queue is how the reader learns
        // that no more will come.
        q.results->close();
        q.errors->close();
        std::lock_guard lk(st->mu);
        if (st->gen == gen) {
            st->running = false;
            st->conn.reset();
        }
    });
    return q;
}

// The bytes go out unchanged as one message. A failed write is logged and returned as false but
// alters no state; ending the session is left to its read loop.
bool DashScopeInferenceEngine::Feed(std::span<const std::uint8_t> pcm)
{
    std::shared_ptr<net::WebSocketClient> conn;
    {
        std::lock_guard lk(m_state->mu);
        if (!m_state->running || !m_state->conn || pcm.empty())
            return false;
        conn = m_state->conn;
    }
    auto r = conn->sendBinary(std::string_view(reinterpret_cast<const char*>(pcm.data()), pcm.size()), m_state->options.timeouts.write);
    if (!r) {
        core::logf("[ds-inference] send_audio_failed err=%v", r.error());
        return false;
    }
    return true;
}

// Clearing running makes Feed refuse further audio, while the connection and the generation stay
// as they are, so the session goes on delivering the last results until the service reports the
// task finished.
void DashScopeInferenceEngine::Stop()
{
    std::shared_ptr<net::WebSocketClient> conn;
    std::string taskID;
    {
        std::lock_guard lk(m_state->mu);
        conn = m_state->conn;
        taskID = m_state->taskID;
        m_state->running = false;
    }
    if (conn)
        (void)conn->sendText(buildFinishTask(taskID), m_state->options.timeouts.write);
}

// A sentence equal to the newest one is ignored, so a repeated final does not push older context
// out. With keep 3 and A, B, C stored, adding D erases A and leaves B, C, D; a keep of 0 or 9
// counts as 5.
void DashScopeInferenceEngine::NoteRecognizedSentence(std::string_view text, int keep)
{
    auto t = core::trimSpace(text);
    if (t.empty())
        return;
    if (keep < 1 || keep > 5)
        keep = 5;
    std::lock_guard lk(m_state->mu);
    auto& ctx = m_state->cfg.contextTexts;
    if (!ctx.empty() && ctx.back() == t)
        return;
    ctx.emplace_back(t);
    if (ctx.size() > static_cast<std::size_t>(keep))
        ctx.erase(ctx.begin(), ctx.end() - keep);
}

// Like the setters below, this changes the stored settings and not a task already under way. The
// copy is taken when the background session begins, so settings meant for a session should be made
// before calling Start.
void DashScopeInferenceEngine::SetSemanticPunctuation(bool on)
{
    std::lock_guard lk(m_state->mu);
    m_state->cfg.semanticPunctuation = on;
}

void DashScopeInferenceEngine::SetMaxSentenceSilenceMS(int ms)
{
    std::lock_guard lk(m_state->mu);
    m_state->cfg.maxSentenceSilenceMS = ms;
}

void DashScopeInferenceEngine::SetMultiThresholdMode(bool on)
{
    std::lock_guard lk(m_state->mu);
    m_state->cfg.multiThresholdMode = on;
}

void DashScopeInferenceEngine::SetSpeechNoiseThreshold(std::optional<double> threshold)
{
    std::lock_guard lk(m_state->mu);
    m_state->cfg.speechNoiseThreshold = threshold;
}

// A blank name is ignored, so the engine keeps the model it has.
void DashScopeInferenceEngine::SetModel(std::string_view model)
{
    auto m = core::trimSpace(model);
    if (m.empty())
        return;
    std::lock_guard lk(m_state->mu);
    m_state->cfg.model = std::string(m);
}

void DashScopeInferenceEngine::UpdateSceneContext(std::string_view scene)
{
    std::lock_guard lk(m_state->mu);
    m_state->cfg.sceneContext = std::string(core::trimSpace(scene));
}

// All five values change under one lock, so a session cannot pair a new key with the old URL.
void DashScopeInferenceEngine::UpdateCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
    std::string_view workspaceID)
{
    std::lock_guard lk(m_state->mu);
    updateServiceCredentials(m_state->cfg, baseURL, apiKey, model, region, workspaceID);
}

void DashScopeInferenceEngine::ResetCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
    std::string_view workspaceID)
{
    std::lock_guard lk(m_state->mu);
    setServiceCredentials(m_state->cfg, baseURL, apiKey, model, region, workspaceID);
}

// Replaces both lists as a whole; an empty span clears them. The words " alpha ", "" and "alpha"
// give two context entries but a single vocabulary key, as the map merges repeats. Words that fail
// validVocabularyText still serve as context. The lists are built before locking to keep the lock
// short.
void DashScopeInferenceEngine::UpdateHotwords(std::span<const std::string> hotwords)
{
    std::vector<std::string> words;
    std::map<std::string, int> vocabulary;
    for (const auto& w : hotwords) {
        auto t = core::trimSpace(w);
        if (t.empty())
            continue;
        words.emplace_back(t);
        if (validVocabularyText(t))
            vocabulary[std::string(t)] = 4;
    }
    std::lock_guard lk(m_state->mu);
    m_state->cfg.vocabulary = std::move(vocabulary);
    m_state->cfg.hotwordContextTexts = std::move(words);
}

bool DashScopeInferenceEngine::SemanticPunctuationEnabled() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->cfg.semanticPunctuation;
}

std::string DashScopeInferenceEngine::Model() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->cfg.model;
}

// The copy includes the API key, so it should not be logged whole.
DashScopeInferenceConfig DashScopeInferenceEngine::config() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->cfg;
}

// Still false right after a first Start, since a session sets it only when it has connected and
// sent run-task.
bool DashScopeInferenceEngine::running() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->running;
}

} // namespace asr
