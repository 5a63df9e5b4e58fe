/*
 * Runs speech recognition sessions over a WebSocket, each as a background task that connects,
 * waits for session.created, sends the settings and then turns server events into queued results
 * and errors. Audio takes the other way: the caller's thread writes it straight to the connection
 * the task has published. Both sides meet in one shared state under a mutex, which also keeps data
 * frames from interleaving. A generation number tells sessions apart, so a task that ends late
 * does not disturb its successor. Settings changed meanwhile are stored there and reach the
 * service with the next session.update or the next connection.
 */
#include "internal/asr/QwenRealtimeEngine.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "internal/asr/ContextDone.h"
#include "internal/asr/ServiceFields.h"
#include "internal/asr/QwenProtocol.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/Utf8.h"
#include "internal/dashscope/Region.h"
#include "internal/net/Url.h"
#include "internal/net/WebSocketClient.h"

namespace asr {

namespace {

constexpr std::size_t kQwenResultsCapacity = 64;
constexpr std::size_t kQwenErrorsCapacity = 8;
// Loudness from which a chunk counts as speech, on the -1..1 scale of pcmRMS: 0.008 is a level of
// about 262 in 16-bit samples.
constexpr double kSpeechRMS = 0.008;

std::int64_t unixMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Percent-encodes byte by byte, keeping letters, digits and "-_.~". A space becomes "%20", not
// "+", and ':' (0x3A) becomes "%3A"; a multi-byte UTF-8 character gives one escape per byte. The
// loop variable is unsigned so that bytes from 0x80 up still index the hex table within 0..15.
std::string queryEscape(std::string_view s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// "-" keeps a missing time apart from a real 0 in the log.
std::string optionalMS(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); }

} // namespace

// Owned jointly by the engine object and its session tasks, so a task can still lock it while
// winding down. The mutex is not recursive: the helpers marked "Under mu" expect the caller to
// hold it and must not lock it themselves.
struct QwenRealtimeEngine::State {
    QwenEngineOptions options;
    // One TLS context (trust store and sessions) for every connection of
    // this engine.
    net::SharedWsTls tls;
    core::Clock* clock = nullptr;

    mutable std::mutex mu; // guards everything below but eventSeq; serialises data frames
    QwenRealtimeConfig cfg;
    // True from Start on, thus also while the session is still connecting; sending audio needs
    // conn as well.
    bool running = false;
    // Set only once session.update went out: a set conn is a configured session.
    std::shared_ptr<net::WebSocketClient> conn;
    // The last failed audio or commit write, cleared by Start. Connection and server errors go to
    // the error queue instead.
    std::string lastError;
    // Set by a loud chunk and cleared when the turn is committed; the time below is that of the
    // first quiet chunk after speech.
    bool manualSpeaking = false;
    std::optional<core::TimePoint> manualSilenceStart;
    // Bumped by every Start: an older session's end leaves a newer one alone.
    std::uint64_t gen = 0;

    // Not reset by Start, so sequence numbers go on across the sessions of one engine; the first
    // ID ends in "_1".
    std::atomic<std::uint64_t> eventSeq { 0 };

    std::string nextEventID() { return qwenEventID(unixMillis(), ++eventSeq); }

    // Under mu.
    QwenSessionParams sessionParams(std::string_view speakerLanguage) const
    {
        QwenSessionParams p;
        p.format = cfg.format.empty() ? "pcm" : cfg.format;
        p.sampleRate = cfg.sampleRate > 0 ? cfg.sampleRate : 16000;
        // A configured language goes out as it stands. Empty or "auto" falls back to the caller's
        // speaker language, which does pass through the table, and an empty outcome leaves the
        // field out of the message.
        if (!cfg.language.empty() && cfg.language != "auto")
            p.language = cfg.language;
        else
            p.language = MapToQwenASRLanguage(speakerLanguage);
        std::vector<std::string> words = cfg.hotwords.value_or(std::vector<std::string> {});
        p.corpus = buildQwenCorpusText(cfg.sceneContext, words);
        p.manualTurnDetection = cfg.manualTurnDetection;
        p.vadThreshold = cfg.vadThreshold.value_or(0);
        p.silenceDurationMS = cfg.silenceDurationMS.value_or(300);
        return p;
    }

    // Under mu (or before the connection is shared).
    core::Result<> sendSessionUpdate(net::WebSocketClient& ws, std::string_view speakerLanguage)
    {
        // The message is built afresh from the whole configuration, so changing a single setting
        // also carries along hotwords or a scene stored since the last update.
        auto p = sessionParams(speakerLanguage);
        auto id = nextEventID();
        auto payload = buildQwenSessionUpdate(id, p);
        core::logf("[qwen-asr] sending session.update lang=%q hotwords=%d scene=%t corpus_runes=%d vad_threshold=%.1f silence=%dms",
            p.language, cfg.hotwords ? cfg.hotwords->size() : 0, !core::trimSpace(cfg.sceneContext).empty(),
            core::utf8::runeCount(p.corpus), p.vadThreshold, p.silenceDurationMS);
        core::logf("[qwen-asr] session_update_payload event_id=%q", id);
        if (auto r = ws.sendText(payload, options.timeouts.writeTimeout); !r) {
            core::logf("[qwen-asr] session_update_write_error err=%v", r.error());
            return r;
        }
        core::logf("[qwen-asr] session_update_sent");
        return {};
    }

    // Under mu, for a chunk just sent.
    void trackManualSilence(std::span<const std::uint8_t> pcm)
    {
        // Time is taken when chunks arrive, not from their audio length. With a limit of 300 ms
        // and quiet chunks at 0, 100, 200 and 300 ms after speech, the first starts the timer and
        // the fourth commits. A loud chunk in between clears the timer, so short pauses do not add
        // up.
        auto limit = std::chrono::milliseconds(cfg.silenceDurationMS && *cfg.silenceDurationMS > 0 ? *cfg.silenceDurationMS : 300);
        auto now = clock->now();
        if (pcmRMS(pcm) >= kSpeechRMS) {
            manualSpeaking = true;
            manualSilenceStart.reset();
            return;
        }
        // Silence before any speech has nothing to commit.
        if (!manualSpeaking)
            return;
        if (!manualSilenceStart) {
            manualSilenceStart = now;
            return;
        }
        if (now - *manualSilenceStart < limit)
            return;
        // Cleared ahead of the send, so one stretch of speech leads to one commit attempt; the
        // next needs a new loud chunk.
        manualSpeaking = false;
        manualSilenceStart.reset();
        // conn is set here because Feed checked it under the same lock. A failure shows in
        // lastError alone: Feed still returns true, as the chunk itself went out.
        if (auto r = conn->sendText(buildQwenCommit(nextEventID()), options.timeouts.writeTimeout); !r) {
            lastError = r.error().message();
            core::logf("[qwen-asr] manual_commit_write_failed err=%v", r.error());
            return;
        }
        core::logf("[qwen-asr] manual_commit_sent");
    }
};

namespace {

using QwenStatePtr = std::shared_ptr<QwenRealtimeEngine::State>;

// Turns a failed connect into the error the caller sees. 401 and 403 wrap errQwenAuthFailed in
// place of the original error, which then remains just in the log; other failures wrap the
// original. The response body is cut to 2048 bytes first, then to 400 characters for the log and
// 300 for the message.
core::Error qwenHandshakeError(const core::Error& err, const std::string& region, const std::string& model)
{
    int status = 0;
    std::string body;
    if (auto refused = err.detail<net::WsHandshakeRefused>()) {
        status = refused->status;
        body = std::string(core::trimSpace(std::string_view(refused->body).substr(0, 2048)));
    }
    core::logf("[qwen-asr] connect_failed status=%d region=%q model=%q err=%v body=%q", status, region, model, err,
        abbreviateLogText(body, 400));
    if (status == 401 || status == 403) {
        return core::Error(core::sprintf("%s: HTTP %d，区域=%s，模型=%s；请确认该区域的 API Key 有效且已开通此模型（服务端返回：%s）",
                               errQwenAuthFailed.message(), status, region, model, abbreviateLogText(body, 300)),
            errQwenAuthFailed);
    }
    // Status 0 means the error carried no HTTP refusal, so there is no status or body to show.
    if (status == 0)
        return core::Error(core::sprintf("qwen ws connect failed (区域=%s): %s", region, err.message()), err);
    return core::Error(core::sprintf("qwen ws connect failed (HTTP %d, 区域=%s): %s（服务端返回：%s）", status, region, err.message(),
                           abbreviateLogText(body, 300)),
        err);
}

// Reads until session.created, a server error, a failed read or the end of the context. Other
// events and messages that do not parse are skipped.
core::Result<> waitSessionCreated(const core::Context& ctx, net::WebSocketClient& ws, core::Duration limit)
{
    // One fixed point in time for the whole wait: skipped messages do not extend it.
    ws.setReadDeadline(ctx.clock().now() + limit);
    auto result = [&]() -> core::Result<> {
        for (;;) {
            if (ctx.done()) {
                core::logf("[qwen-asr] wait_session_created_canceled");
                return core::fail(ctx.err());
            }
            auto m = ws.read();
            if (!m) {
                // The session's watch aborts the socket when the context ends, which surfaces here
                // as a read error; the context's own error is reported instead, so that a
                // cancellation does not look like a network failure.
                if (ctx.done()) {
                    core::logf("[qwen-asr] wait_session_created_canceled");
                    return core::fail(ctx.err());
                }
                core::logf("[qwen-asr] wait_session_created_read_error err=%v", m.error());
                return core::fail(core::wrap("waiting session.created", m.error()));
            }
            auto ev = parseQwenEvent(m->data);
            if (!ev)
                continue;
            if (ev->type == "error") {
                if (ev->error) {
                    core::logf("[qwen-asr] server_error_during_session_created code=%q msg=%q", ev->error->code, ev->error->message);
                    return core::fail(core::sprintf("server error: %s - %s", ev->error->code, ev->error->message));
                }
                return core::fail("unknown server error during session creation");
            }
            if (ev->type == "session.created") {
                core::logf("[qwen-asr] session created");
                return {};
            }
        }
    }();
    // Without this the deadline would stay in force and cut off the read loop later, when a quiet
    // session may go long without an event.
    ws.setReadDeadline(std::nullopt);
    if (!result && !result.error().is(core::ErrCanceled) && !result.error().is(core::ErrDeadlineExceeded))
        core::logf("[qwen-asr] wait_session_created_failed err=%v", result.error());
    return result;
}

// Reads server events until the session finishes, the connection closes or the context ends, while
// a second task sends pings. Codes 1000 and 1001 are orderly closes and count as success. It does
// not take the state's mutex, so results keep flowing while Stop holds it.
core::Result<> readLoop(const QwenStatePtr& st, const core::Context& ctx, const std::shared_ptr<net::WebSocketClient>& ws,
    const RecognitionQueues& q, std::stop_source& sessionStop)
{
    // Separate from sessionStop so that the end of the loop can stop the pings alone; the callback
    // passes a session stop on to them.
    std::stop_source keepAliveStop;
    std::stop_callback onSessionStop(sessionStop.get_token(), [&] { keepAliveStop.request_stop(); });
    auto& clock = ctx.clock();
    const auto& t = st->options.timeouts;
    // The task refers to locals of this function, hence the join before the result is returned.
    auto keepAlive = core::goNamed("qwen_asr_keepalive", [&, ws] {
        auto next = clock.now() + t.pingInterval;
        for (;;) {
            bool slept = clock.sleepUntil(next, keepAliveStop.get_token());
            if (!slept || ctx.done()) {
                if (ctx.done()) {
                    core::logf("[qwen-asr] read_loop_canceled closing_conn");
                    ws->abort();
                }
                return;
            }
            // Aborting makes the blocked read fail, and that is how a dead connection ends the
            // main loop.
            if (auto r = ws->ping(t.pingTimeout); !r) {
                core::logf("[qwen-asr] ping_failed err=%v closing_conn", r.error());
                ws->abort();
                return;
            }
            // Counted from the planned time, not from the end of the ping: with a 10 s interval
            // pings fall due at 10, 20 and 30 s even if one takes 2 s.
            next += t.pingInterval;
        }
    });

    // Results are pushed with the stop token, so a push can give up when the session stops. Errors
    // use tryPush and do not hold up reading.
    auto put = [&](QwenRealtimeResult r) { return q.results->push(std::move(r), sessionStop.get_token()); };
    auto result = [&]() -> core::Result<> {
        for (;;) {
            auto m = ws->read();
            if (!m) {
                if (ctx.done()) {
                    core::logf("[qwen-asr] read_loop_context_canceled");
                    return core::fail(ctx.err());
                }
                core::logf("[qwen-asr] read_loop_read_error err=%v", m.error());
                if (auto closed = m.error().detail<net::WsClosed>(); closed && (closed->code == 1000 || closed->code == 1001))
                    return {};
                return core::fail(core::wrap("readLoop error", m.error()));
            }
            auto ev = parseQwenEvent(m->data);
            if (!ev) {
                // One unreadable message is reported and the session goes on; the same holds for
                // the failed and error events below.
                q.errors->tryPush(core::wrap("json unmarshal", ev.error()));
                continue;
            }
            const auto& type = ev->type;
            if (type == "conversation.item.input_audio_transcription.text") {
                // The size is in bytes: a lone ASCII letter or digit is dropped as noise, while a
                // single Chinese character, three bytes in UTF-8, passes.
                if (core::trimSpace(ev->text + ev->stash).size() < 2)
                    continue;
                if (!put({ ev->text, ev->stash, ev->language, ev->emotion, false, 0 })) {
                    core::logf("[qwen-asr] read_loop_context_canceled");
                    // The push can fail before the context carries an error; ErrCanceled then
                    // stands in, so the loop still ends as a cancellation.
                    return core::fail(ctx.err().ok() ? core::ErrCanceled : ctx.err());
                }
            } else if (type == "conversation.item.input_audio_transcription.completed") {
                auto text = core::trimSpace(ev->transcript);
                if (text.empty())
                    continue;
                // The final text replaces the interim ones, so the stash stays empty.
                if (!put({ std::string(text), "", ev->language, ev->emotion, true, 0 })) {
                    core::logf("[qwen-asr] read_loop_context_canceled");
                    return core::fail(ctx.err().ok() ? core::ErrCanceled : ctx.err());
                }
            } else if (type == "conversation.item.input_audio_transcription.failed") {
                q.errors->tryPush(core::Error(ev->error ? ev->error->message : std::string("transcription failed")));
            } else if (type == "error") {
                std::string code = ev->error ? ev->error->code : "";
                std::string msg = ev->error ? ev->error->message : "";
                core::logf("[qwen-asr] server_error code=%q msg=%q", code, msg);
                q.errors->tryPush(core::Error(ev->error ? core::sprintf("%s: %s", code, msg) : std::string("unknown error")));
            } else if (type == "session.updated") {
                core::logf("[qwen-asr] session updated successfully");
            } else if (type == "session.finished") {
                core::logf("[qwen-asr] session finished");
                return {};
            } else if (type == "input_audio_buffer.speech_started") {
                core::logf("[qwen-asr] vad_speech_started event_id=%q item_id=%q audio_start_ms=%s", ev->eventID, ev->itemID,
                    optionalMS(ev->audioStartMS));
            } else if (type == "input_audio_buffer.speech_stopped") {
                core::logf("[qwen-asr] vad_speech_stopped event_id=%q item_id=%q audio_start_ms=%s audio_end_ms=%s", ev->eventID,
                    ev->itemID, optionalMS(ev->audioStartMS), optionalMS(ev->audioEndMS));
            }
        }
    }();
    keepAliveStop.request_stop();
    keepAlive.join();
    return result;
}

// Carries one session from connect to close. The connection becomes visible to the engine's other
// methods late, after the service has greeted and the settings are sent; until then Feed returns
// false.
core::Result<> runQwenSession(const QwenStatePtr& st, std::uint64_t gen, const core::Context& ctx, const std::string& speakerLanguage,
    const RecognitionQueues& q)
{
    QwenRealtimeConfig cfg;
    {
        // A copy, so that connecting does not hold the lock. Credentials changed from here on
        // count for the next session, whereas hotwords and scene are read again when
        // session.update is built.
        std::lock_guard lk(st->mu);
        cfg = st->cfg;
    }
    auto url = QwenRealtimeEngine::sessionURL(cfg.baseURL, cfg.model);
    core::logf("[qwen-asr] connect_start url=%q model=%q", url, cfg.model);
    // Checked before the API key is put into a header.
    if (auto ok = net::checkCredentialTransport(url); !ok)
        return core::fail(core::Error(core::sprintf("qwen ws connect failed (区域=%s): %s", cfg.region, ok.error().message()), ok.error()));

    net::WsConnectOptions o;
    o.url = url;
    o.headers = { { "Authorization", "Bearer " + std::string(core::trimSpace(cfg.apiKey)) }, { "OpenAI-Beta", "realtime=v1" } };
    if (auto ws = core::trimSpace(cfg.workspaceID); !ws.empty())
        o.headers.emplace_back("X-DashScope-WorkSpace", std::string(ws));
    o.handshakeTimeout = st->options.timeouts.handshake;
    o.extraCaPem = st->options.extraCaPem;
    if (auto tls = st->tls.get(o.extraCaPem))
        o.tls = *tls;
    auto connected = net::WebSocketClient::connect(ctx, o);
    if (!connected) {
        // A connect cut short by the context is a cancellation, not a handshake failure to
        // explain.
        if (ctx.done())
            return core::fail(ctx.err());
        return core::fail(qwenHandshakeError(connected.error(), cfg.region, cfg.model));
    }
    std::shared_ptr<net::WebSocketClient> ws = std::move(*connected);
    core::logf("[qwen-asr] connect_success");

    std::stop_source sessionStop;
    // Runs on each return below, whatever the reason. Comparing both the generation and the
    // pointer keeps it from clearing a connection that belongs to a newer Start. It is declared
    // before the watch, so the watch is destroyed first.
    struct Cleanup {
        const QwenStatePtr& st;
        std::uint64_t gen;
        const std::shared_ptr<net::WebSocketClient>& ws;
        ~Cleanup()
        {
            {
                std::lock_guard lk(st->mu);
                if (st->gen == gen && st->conn == ws)
                    st->conn.reset();
            }
            ws->abort();
            core::logf("[qwen-asr] websocket_closed");
        }
    } cleanup { st, gen, ws };
    // The end of the context must also end a blocked read.
    ContextDoneWatch watch(ctx, [&] {
        // The read loop may be waiting in a push or in a read: the stop request ends the former
        // and the pings, the abort ends the latter.
        sessionStop.request_stop();
        ws->abort();
    });

    TRY(waitSessionCreated(ctx, *ws, st->options.timeouts.sessionCreated));
    {
        // Sending and publishing happen under one lock. A setter such as SetVADThreshold thus runs
        // either before, and its value is in this message, or after, and finds conn set and sends
        // its own; no change falls in between. The inner scope releases the lock before Cleanup
        // takes it again.
        std::lock_guard lk(st->mu);
        if (auto r = st->sendSessionUpdate(*ws, speakerLanguage); !r) {
            core::logf("[qwen-asr] send_session_update_failed err=%v", r.error());
            return core::fail(core::wrap("session.update failed", r.error()));
        }
        if (st->gen != gen)
            return {}; // a newer Start owns the engine now
        st->conn = ws;
    }
    core::logf("[qwen-asr] read_loop_start");
    return readLoop(st, ctx, ws, q, sessionStop);
}

} // namespace

QwenRealtimeEngine::QwenRealtimeEngine(QwenRealtimeConfig cfg, QwenEngineOptions options)
    : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
    m_state->clock = &core::required(m_state->options.clock, "QwenRealtimeEngine: a clock");
    m_state->cfg = std::move(cfg);
}

// Aborting ends the read of a connected session. The lock is released when the body ends, before
// m_sessions is destroyed and waits for tasks that themselves need the lock. A session still
// connecting has no conn here and is ended by its stop token.
QwenRealtimeEngine::~QwenRealtimeEngine()
{
    std::lock_guard lk(m_state->mu);
    if (m_state->conn) {
        m_state->conn->abort();
        m_state->conn.reset();
    }
    m_state->running = false;
}

// Trailing slashes go first: base "x//" and model "a:b" give "x?model=a%3Ab". The base must not
// bring a query of its own, as "?" is added regardless.
std::string QwenRealtimeEngine::sessionURL(std::string_view baseURL, std::string_view model)
{
    std::string base(baseURL);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "?model=" + queryEscape(model);
}

// Does not wait for the connection: a failure to connect arrives in the error queue. A previous
// connection is aborted and a new generation begins, after which the older task can no longer
// touch running or conn.
RecognitionQueues QwenRealtimeEngine::Start(const core::Context& ctx, std::string_view speakerLanguage)
{
    auto st = m_state;
    std::uint64_t gen;
    {
        std::lock_guard lk(st->mu);
        core::logf("[qwen-asr] start_requested source_lang=%q hotwords=%d", speakerLanguage, st->cfg.hotwords ? st->cfg.hotwords->size() : 0);
    }
    RecognitionQueues q { std::make_shared<ResultQueue>(kQwenResultsCapacity), std::make_shared<ErrorQueue>(kQwenErrorsCapacity) };
    {
        std::lock_guard lk(st->mu);
        if (st->conn) {
            core::logf("[qwen-asr] start_cleanup_previous_connection");
            st->conn->abort();
            st->conn.reset();
        }
        if (st->running)
            core::logf("[qwen-asr] start_reset_running_state");
        st->running = true;
        st->lastError.clear();
        st->manualSpeaking = false;
        st->manualSilenceStart.reset();
        gen = ++st->gen;
    }
    // Everything is captured by value, since the task outlives this call; it holds the state, not
    // the engine object.
    m_sessions.start("qwen_asr_engine_session", [st, gen, ctx, lang = std::string(speakerLanguage), q](std::stop_token stop) {
        // The engine going away ends the session like its context would.
        auto sctx = ctx.withCancel();
        std::stop_callback onStop(stop, [sctx] { sctx.cancel(); });
        auto r = runQwenSession(st, gen, sctx, lang, q);
        // Cancellation is a normal end and stays out of the queue; an expired deadline is still
        // reported.
        if (!r && !r.error().is(core::ErrCanceled)) {
            core::logf("[qwen-asr] session_error err=%v", r.error());
            q.errors->tryPush(r.error());
        }
        {
            // Settled before the queues close, so a reader who sees them closed finds running()
            // false, unless a newer Start has taken over.
            std::lock_guard lk(st->mu);
            if (st->gen == gen) {
                st->running = false;
                st->conn.reset();
            }
        }
        core::logf("[qwen-asr] session_ended");
        q.errors->close();
        q.results->close();
    });
    return q;
}

// The lock is held during the write, so a slow connection can block the caller, and other methods
// that need the lock, up to the write timeout.
bool QwenRealtimeEngine::Feed(std::span<const std::uint8_t> pcm)
{
    auto& st = *m_state;
    std::lock_guard lk(st.mu);
    if (!st.running || !st.conn)
        return false;
    if (pcm.empty())
        return true;
    if (auto r = st.conn->sendText(buildQwenAppend(st.nextEventID(), pcm), st.options.timeouts.writeTimeout); !r) {
        st.lastError = r.error().message();
        return false;
    }
    // After the append, so that a commit follows the audio it covers. Empty chunks have returned
    // above and do not advance the silence timer.
    if (st.cfg.manualTurnDetection)
        st.trackManualSilence(pcm);
    return true;
}

// Keeps the lock through the wait, so no audio can follow session.finish. Results that arrive in
// that time still reach the queue. The outcome of the send is ignored because the connection is
// aborted either way. The session task is not joined here and closes its queues on its own.
void QwenRealtimeEngine::Stop()
{
    auto& st = *m_state;
    std::lock_guard lk(st.mu);
    core::logf("[qwen-asr] stop_requested running=%t", st.running);
    if (st.conn) {
        auto id = st.nextEventID();
        core::logf("[qwen-asr] sending session.finish event_id=%s", id);
        (void)st.conn->sendText(buildQwenFinish(id), st.options.timeouts.writeTimeout);
        st.clock->sleepFor(st.options.timeouts.stopWait);
        st.conn->abort();
        st.conn.reset();
        core::logf("[qwen-asr] stop_closed_connection");
    }
    st.running = false;
    core::logf("[qwen-asr] stop_completed");
}

// Stored without sending anything; a connected session gets the list when a VAD or silence change
// triggers a session.update. The same goes for the scene.
void QwenRealtimeEngine::UpdateHotwords(std::vector<std::string> hotwords)
{
    std::lock_guard lk(m_state->mu);
    m_state->cfg.hotwords = std::move(hotwords);
}

void QwenRealtimeEngine::UpdateSceneContext(std::string_view scene)
{
    std::lock_guard lk(m_state->mu);
    m_state->cfg.sceneContext = std::string(core::trimSpace(scene));
}

void QwenRealtimeEngine::UpdateCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
    std::string_view workspaceID)
{
    std::lock_guard lk(m_state->mu);
    updateServiceCredentials(m_state->cfg, baseURL, apiKey, model, region, workspaceID);
}

void QwenRealtimeEngine::ResetCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
    std::string_view workspaceID)
{
    std::lock_guard lk(m_state->mu);
    setServiceCredentials(m_state->cfg, baseURL, apiKey, model, region, workspaceID);
}

// The order matters: the workspace is looked up by the normalised region, and the URL is derived
// from both. Earlier values of all three are overwritten, while API key and model stay.
void QwenRealtimeEngine::UpdateRegion(std::string_view region, const dashscope::RegionSettings& regions)
{
    std::lock_guard lk(m_state->mu);
    auto& c = m_state->cfg;
    c.region = dashscope::NormalizeRegion(region);
    c.workspaceID = dashscope::DefaultWorkspaceID(regions, c.region);
    c.baseURL = dashscope::ASRBaseURLForWorkspace(regions, c.region, c.workspaceID);
}

// Values outside 0..1 are clamped, so 1.7 becomes 1.0. With no connected session the value is just
// stored and the call succeeds. The language is needed because the whole message is built again.
core::Result<> QwenRealtimeEngine::SetVADThreshold(std::string_view speakerLanguage, double threshold)
{
    auto& st = *m_state;
    std::lock_guard lk(st.mu);
    st.cfg.vadThreshold = std::clamp(threshold, 0.0, 1.0);
    if (!st.running || !st.conn)
        return {};
    return st.sendSessionUpdate(*st.conn, speakerLanguage);
}

core::Result<> QwenRealtimeEngine::SetSilenceDurationMS(int ms, std::string_view speakerLanguage)
{
    // Zero and negative values are ignored without an error and the earlier setting stays. An
    // accepted value also sets the pause that ends a turn in manual detection.
    if (ms <= 0)
        return {};
    auto& st = *m_state;
    std::lock_guard lk(st.mu);
    st.cfg.silenceDurationMS = ms;
    if (!st.running || !st.conn)
        return {};
    return st.sendSessionUpdate(*st.conn, speakerLanguage);
}

QwenRealtimeConfig QwenRealtimeEngine::config() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->cfg;
}

std::string QwenRealtimeEngine::lastError() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->lastError;
}

bool QwenRealtimeEngine::running() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->running;
}

} // namespace asr
