/*
 * Turns a text into audio over one WebSocket conversation per call. Synthesize copies the settings
 * under the lock, dials, sends run-task, waits for task-started, then sends the text and
 * finish-task and gathers binary frames until task-finished. The three requests carry the same
 * task id and must go out in that order. The mutex guards the settings alone and is not held
 * during network work, so credentials and rate can change while a synthesis runs. The timeouts are
 * plain public fields without a lock, to be set before use.
 */
#include "internal/tts/Engine.h"

#include <uuid.h>

#include <nlohmann/json.hpp>

#include "internal/core/JsonInteger.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"

namespace tts {

Dialer defaultDialer(); // Transport.cpp

namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

ordered header(const char* action, const std::string& taskID)
{
    // ordered_json keeps the order of insertion, so the keys go out as written here.
    ordered h;
    h["action"] = action;
    h["task_id"] = taskID;
    h["streaming"] = "duplex";
    return h;
}

// The fields of a server event we read; nullopt for a text that is not one.
struct ServerEvent {
    std::string event, errorCode, errorMessage;
    std::int64_t characters = 0;
};

// A JSON object without a header gives an event with an empty name, which the loops in Synthesize
// pass over. A header field that is present but not a string throws, and the message then reads as
// nullopt.
std::optional<ServerEvent> parseEvent(const std::string& text)
{
    try {
        json j = json::parse(text);
        if (!j.is_object())
            return std::nullopt;
        ServerEvent e;
        if (auto h = j.find("header"); h != j.end() && h->is_object()) {
            e.event = h->value("event", "");
            e.errorCode = h->value("error_code", "");
            e.errorMessage = h->value("error_message", "");
        }
        if (auto p = j.find("payload"); p != j.end() && p->is_object()) {
            if (auto u = p->find("usage"); u != p->end() && u->is_object()) {
                // Only a count for the log: anything but an integer in range reads as none.
                if (auto c = u->find("characters"); c != u->end())
                    e.characters = core::jsonInteger<std::int64_t>(*c).value_or(0);
            }
        }
        return e;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

core::Error wrapf(std::string message, const core::Error& cause) { return core::Error(std::move(message), cause); }

} // namespace

std::string newTaskID()
{
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters of the UUID and the closing NUL.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

Engine::Engine(Config cfg, Dialer dialer)
    : m_cfg(std::move(cfg))
    , m_dialer(std::move(dialer))
{
}

std::shared_ptr<Engine> NewEngine(Config cfg) { return std::make_shared<Engine>(std::move(cfg), defaultDialer()); }

std::shared_ptr<Engine> NewEngine(Config cfg, Dialer dialer)
{
    return std::make_shared<Engine>(std::move(cfg), std::move(dialer));
}

Config Engine::config() const
{
    // The mutex is not recursive: a method that already holds m_mu must read m_cfg directly
    // instead of calling this.
    std::lock_guard lk(m_mu);
    return m_cfg;
}

void Engine::UpdateCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
    const std::string& region, const std::string& workspaceID)
{
    std::lock_guard lk(m_mu);
    // Blank means "leave alone", so this method cannot clear a setting; ResetCredentials can.
    auto set = [](std::string& field, const std::string& v) {
        if (auto t = core::trimmed(v); !t.empty())
            field = t;
    };
    set(m_cfg.BaseURL, baseURL);
    set(m_cfg.APIKey, apiKey);
    set(m_cfg.Model, model);
    set(m_cfg.Region, region);
    set(m_cfg.WorkspaceID, workspaceID);
}

void Engine::ResetCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
    const std::string& region, const std::string& workspaceID)
{
    // Blank values overwrite. After a blank key or base URL, the next Synthesize of a non-blank
    // text fails before dialling.
    std::lock_guard lk(m_mu);
    m_cfg.BaseURL = core::trimmed(baseURL);
    m_cfg.APIKey = core::trimmed(apiKey);
    m_cfg.Model = core::trimmed(model);
    m_cfg.Region = core::trimmed(region);
    m_cfg.WorkspaceID = core::trimmed(workspaceID);
}

void Engine::SetRate(double rate)
{
    std::lock_guard lk(m_mu);
    // Clamped on the way in, so config() shows the rate that will be used: 3 is stored as 2.
    m_cfg.Rate = ClampRate(rate);
}

core::Result<std::vector<std::uint8_t>> Engine::Synthesize(
    const core::Context& ctx, const std::string& textIn, const std::string& voiceIn)
{
    const std::string text = core::trimmed(textIn);
    // Comes before the settings checks: a blank text succeeds with no audio even when no key is
    // configured.
    if (text.empty())
        return std::vector<std::uint8_t> {};
    const std::string voice = core::trimmed(voiceIn);
    // All later steps use this copy, so a change of credentials or rate takes effect with the next
    // call and cannot mix with this one.
    const Config cfg = config();
    const std::string key = core::trimmed(cfg.APIKey);
    if (key.empty())
        return core::fail("qwen-audio-tts api_key 未配置");
    if (core::trimmed(cfg.BaseURL).empty())
        return core::fail("qwen-audio-tts base_url 未配置");
    if (voice.empty())
        return core::fail("qwen-audio-tts voice 未配置");

    DialRequest req;
    req.url = cfg.BaseURL;
    req.headers.emplace_back("Authorization", "Bearer " + key);
    if (auto ws = core::trimmed(cfg.WorkspaceID); !ws.empty())
        req.headers.emplace_back("X-DashScope-WorkSpace", ws);
    req.handshakeTimeout = handshakeTimeout;

    core::logf("[qwen-tts] connect_start url=%q model=%q voice=%q", cfg.BaseURL, cfg.Model, voice);
    // Calling an empty std::function would throw, so a missing dialer is reported as a connection
    // failure with status 0.
    if (!m_dialer)
        return core::fail("qwen-audio-tts 连接失败 (HTTP 0): no WebSocket transport");
    auto dialed = m_dialer(ctx, req);
    if (!dialed) {
        const DialFailure& f = dialed.error();
        std::string body = core::trimmed(f.body.substr(0, std::min<std::size_t>(f.body.size(), 2048)));
        core::logf("[qwen-tts] connect_failed status=%d err=%v body=%q", f.status, f.error, body);
        // These two statuses carry ErrAuthFailed as their cause, so a caller can tell a refused
        // key from a network failure, which carries the dialer's own error.
        if (f.status == 401 || f.status == 403)
            return std::unexpected(wrapf(core::sprintf("%s: HTTP %d，区域=%s，模型=%s（服务端返回：%s）",
                                             ErrAuthFailed.message(), f.status, cfg.Region, cfg.Model, body),
                ErrAuthFailed));
        return std::unexpected(
            wrapf(core::sprintf("qwen-audio-tts 连接失败 (HTTP %d): %s", f.status, f.error.message()), f.error));
    }
    // Must be declared before the stop callback, which holds a raw pointer to it. Locals are
    // destroyed in reverse, and the callback's destructor waits for a run in progress on another
    // thread, so abort cannot reach a deleted connection. If the stop was requested already, the
    // callback runs at once during its construction.
    std::unique_ptr<WsConnection> conn = std::move(*dialed);
    // A cancelled synthesis must not sit out the read limit: its caller
    // waits for it to end.
    std::stop_callback onCancel(ctx.token(), [c = conn.get()] { c->abort(); });
    core::Clock& clock = ctx.clock();

    const std::string taskID = newTaskID();
    ordered run;
    run["header"] = header("run-task", taskID);
    ordered params; // keys in name order
    params["format"] = cfg.Format;
    // Clamped again because the constructor takes the Config as given; a Rate of 0 that never went
    // through SetRate is sent as 1.
    params["rate"] = ClampRate(cfg.Rate);
    params["sample_rate"] = cfg.SampleRate;
    params["text_type"] = "PlainText";
    params["voice"] = voice;
    run["payload"] = { { "task_group", "audio" }, { "task", "tts" }, { "function", "SpeechSynthesizer" },
        { "model", cfg.Model }, { "input", ordered::object() }, { "parameters", params } };
    if (auto r = conn->sendText(run.dump()); !r)
        return std::unexpected(core::wrap("发送 run-task 失败", r.error()));

    // One deadline for the whole wait. Messages that are skipped below do not extend it, so with
    // the default the task has to start within 10 seconds from here.
    TRY(conn->setReadDeadline(clock.now() + startTimeout));
    for (;;) {
        auto m = conn->read();
        if (!m)
            return std::unexpected(core::wrap("等待 task-started 失败", m.error()));
        if (m->binary)
            continue; // audio before the task started is not part of it
        auto e = parseEvent(m->data);
        // Text that is not a JSON object is passed over, like events with other names, and the
        // wait goes on.
        if (!e)
            continue;
        if (e->event == "task-failed")
            return core::fail(core::sprintf("任务启动失败: %s / %s", e->errorCode, e->errorMessage));
        if (e->event == "task-started")
            break;
    }

    core::logf("[qwen-tts] task_started task_id=%s", taskID);
    // The text is sent only after task-started, whole and in a single message. finish-task follows
    // at once, without waiting for audio, to say that no more text is coming.
    ordered cont;
    cont["header"] = header("continue-task", taskID);
    cont["payload"] = { { "input", { { "text", text } } } };
    if (auto r = conn->sendText(cont.dump()); !r)
        return std::unexpected(core::wrap("发送 continue-task 失败", r.error()));
    ordered fin;
    fin["header"] = header("finish-task", taskID);
    fin["payload"] = { { "input", ordered::object() } };
    if (auto r = conn->sendText(fin.dump()); !r)
        return std::unexpected(core::wrap("发送 finish-task 失败", r.error()));

    // Replaces the start deadline and covers all the audio up to task-finished. Arriving frames do
    // not renew it, so a long text has to be complete within finishTimeout.
    TRY(conn->setReadDeadline(clock.now() + finishTimeout));
    std::vector<std::uint8_t> audio;
    for (;;) {
        auto m = conn->read();
        if (!m) {
            // A cancellation aborts the connection and shows up here as a failed read; checking
            // the context first lets the caller see the cancellation and not a transport error.
            if (ctx.done())
                return std::unexpected(ctx.err());
            return std::unexpected(core::wrap("读取合成结果失败", m.error()));
        }
        if (m->binary) {
            // Frames are joined in the order they arrive, as raw bytes without any framing between
            // them.
            audio.insert(audio.end(), m->data.begin(), m->data.end());
            continue;
        }
        auto e = parseEvent(m->data);
        if (!e)
            continue;
        // Audio gathered so far is dropped; the caller gets all of it or an error.
        if (e->event == "task-failed")
            return core::fail(core::sprintf("合成失败: %s / %s", e->errorCode, e->errorMessage));
        if (e->event == "task-finished") {
            core::logf("[qwen-tts] task_finished task_id=%s bytes=%d characters=%d", taskID, audio.size(), e->characters);
            // The only way out of the loop with success. If no binary frame came before, the
            // result is an empty vector and not an error.
            return audio;
        }
    }
}

} // namespace tts
