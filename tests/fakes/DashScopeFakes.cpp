/*
 * Plays scripted speech-recognition services over WebSocket, plus an HTTP model listing and a port
 * that never answers. For each WebSocket connection, serve opens a log entry, whose index also
 * picks the scenario, lets admit answer the upgrade, and then loops over the client's frames.
 * Audio goes through HeardAudio, which turns it into a byte position, and fireDue sends the
 * scripted steps that position has reached. Handler threads and waiting tests share the logs under
 * one mutex, and each change wakes the waiters.
 */
#include "tests/fakes/DashScopeFakes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fakes {

using nlohmann::json;

namespace {

std::string base64Decode(std::string_view in)
{
    // Four characters decode to three bytes, so this holds the whole output with three bytes to
    // spare.
    std::string out(3 * (in.size() / 4) + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
        static_cast<int>(in.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts the padding as zero bytes of output.
    std::size_t pad = 0;
    // "TQ==" decodes to three bytes with two of padding, which leaves the single byte "M".
    for (auto it = in.rbegin(); it != in.rend() && *it == '=' && pad < 2; ++it)
        ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// Long enough that a test's own pace never trips it; the server's
// destructor ends a waiting receive anyway.
constexpr auto kIdle = std::chrono::seconds(60);

} // namespace

// ---- connection logs ------------------------------------------------------

int ConnectionLogs::open(const HttpRequest& upgrade)
{
    // Entries are only appended, so the returned index stays valid for later update calls. It also
    // numbers the connections in order of arrival.
    std::lock_guard lk(m_mu);
    m_logs.push_back({ upgrade, {}, 0, {}, false });
    m_cv.notify_all();
    return static_cast<int>(m_logs.size()) - 1;
}

// Runs `fn` with the lock held: it must not call back into this object, since the mutex is not
// recursive. An index that open did not return throws from at().
void ConnectionLogs::update(int index, const std::function<void(DashScopeConnectionLog&)>& fn)
{
    std::lock_guard lk(m_mu);
    fn(m_logs.at(static_cast<std::size_t>(index)));
    m_cv.notify_all();
}

std::vector<DashScopeConnectionLog> ConnectionLogs::snapshot() const
{
    // The copy lets a test read the logs while connections go on changing them.
    std::lock_guard lk(m_mu);
    return m_logs;
}

bool ConnectionLogs::waitFor(const std::function<bool(const std::vector<DashScopeConnectionLog>&)>& pred,
    std::chrono::milliseconds timeout) const
{
    // `pred` is checked under the lock, at once and again after each open or update, so it must
    // not call back into this object. The result is false if it still fails at the timeout.
    std::unique_lock lk(m_mu);
    return m_cv.wait_for(lk, timeout, [&] { return pred(m_logs); });
}

// ---- what a connection heard ---------------------------------------------

namespace {
// 16000 samples a second of two bytes each, 32000 bytes in all.
constexpr double kAudioBytesPerSecond = 16000 * 2;
constexpr std::size_t kFrameSamples = 160; // 10 ms
}

HeardAudio::HeardAudio(const ScenarioBase& scenario)
    : m_sc(scenario)
    , m_clock(scenario.clock ? *scenario.clock : core::Clock::steady())
{
    // Without a speech onset to look for, positions count from byte 0 and receive skips its frame
    // scan.
    if (!m_sc.speechStartBytes)
        m_origin = 0;
}

void HeardAudio::receive(std::string_view pcm)
{
    if (m_sc.pace > 0) {
        // What arrived before now was listened to since the last arrival;
        // what arrives now is heard from now on.
        const core::TimePoint now = m_clock.now();
        // The first arrival only sets the time. At pace 0.5, a second between two arrivals adds
        // 16000 bytes, capped at m_received, which does not yet include the chunk arriving now.
        if (m_last) {
            const double seconds = std::chrono::duration<double>(now - *m_last).count();
            m_heard = std::min(static_cast<double>(m_received), m_heard + seconds * m_sc.pace * kAudioBytesPerSecond);
        }
        m_last = now;
    }
    std::size_t at = m_received;
    // The scan ends as soon as the origin is known; later audio only moves the counters.
    for (std::size_t i = 0; i < pcm.size() && !m_origin; ++i) {
        const auto byte = static_cast<unsigned char>(pcm[i]);
        const std::size_t offset = at++;
        // Samples are little-endian and a chunk may end in the middle of one, so the low byte is
        // kept across calls until its high byte comes.
        if (m_pendingByte < 0) {
            m_pendingByte = byte;
            continue;
        }
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(m_pendingByte | (byte << 8)));
        m_pendingByte = -1;
        const double x = sample / 32768.0;
        m_frameSum += x * x;
        if (++m_frameSamples < kFrameSamples)
            continue;
        // The level is the root mean square of 160 samples scaled to the range -1 to 1.
        const bool speech = std::sqrt(m_frameSum / kFrameSamples) >= speechFrameRMS;
        m_frameSum = 0;
        m_frameSamples = 0;
        // `offset` is the frame's last byte: for the second frame it is 639, and 639 + 1 - 320
        // gives the start, 320.
        const std::size_t frameStart = offset + 1 - 2 * kFrameSamples;
        // Speech after at least one silent frame marks a real onset, so the steps count from the
        // start of this frame. With speechStartBytes at 3200, ten silent frames are accepted and
        // the eleventh, reaching 3520, ends the search.
        if (speech && m_silentFrames > 0) {
            m_origin = frameStart;
        } else if (speech || (m_silentFrames + 1) * 2 * kFrameSamples > *m_sc.speechStartBytes) {
            // Speech from the first frame, or none in time: the stream began
            // after the speech's onset.
            m_origin = *m_sc.speechStartBytes;
        } else {
            ++m_silentFrames;
        }
    }
    // Added after the pacing above, so that a paced service hears this chunk only from the next
    // arrival on.
    m_received += pcm.size();
    if (m_sc.pace <= 0)
        m_heard = static_cast<double>(m_received);
}

std::optional<std::size_t> HeardAudio::position() const
{
    // With 5000 bytes heard and the origin at 320, the position is 4680. While paced listening is
    // still short of the origin there is none, which also keeps the unsigned subtraction from
    // wrapping.
    const auto heard = static_cast<std::size_t>(m_heard);
    if (!m_origin || heard < *m_origin)
        return std::nullopt;
    return heard - *m_origin;
}

// ---- common part ----------------------------------------------------------

std::string DashScopeWsFake::url() const { return m_server.wsUrl(m_path); }
const std::string& DashScopeWsFake::caPem() const { return m_server.caPem(); }

void DashScopeWsFake::mount(FakeServer& host)
{
    // Sessions from `host` share this fake's logs, so they take their turn in the same sequence of
    // scenarios.
    host.websocket(m_path, [this](WsSession& s) { serve(s); });
}

bool DashScopeWsFake::admit(WsSession& s, const ScenarioBase& sc)
{
    // The hook and the delay come before the choice between refusing and accepting, so they hold
    // back a refusal as well.
    if (sc.beforeUpgrade)
        sc.beforeUpgrade();
    if (sc.acceptAfter.count() > 0)
        std::this_thread::sleep_for(sc.acceptAfter);
    if (sc.refuseStatus != 0) {
        s.refuse(sc.refuseStatus, sc.refuseBody);
        return false;
    }
    return s.accept().has_value();
}

ConnectionEnd::~ConnectionEnd()
{
    // Being a destructor, this runs on every way out of serve, a refused upgrade included, and
    // wakes tests that wait for the end.
    logs.update(index, [](auto& l) { l.ended = true; });
}

namespace {
template<class T>
const T& scenarioFor(const std::vector<T>& scenarios, int index)
{
    // With two scenarios, connection 5 plays scenario 1. The list must not be empty, or size() - 1
    // would wrap around; the constructors see to that.
    return scenarios[std::min<std::size_t>(static_cast<std::size_t>(index), scenarios.size() - 1)];
}
}

// ---- realtime -------------------------------------------------------------

std::string realtimeInterim(std::string_view text, std::string_view stash, std::string_view language)
{
    return json { { "type", "conversation.item.input_audio_transcription.text" }, { "item_id", "item_1" }, { "text", text },
        { "stash", stash }, { "language", language }, { "emotion", "neutral" } }
        .dump();
}

std::string realtimeFinal(std::string_view transcript, std::string_view language)
{
    return json { { "type", "conversation.item.input_audio_transcription.completed" }, { "item_id", "item_1" }, { "transcript", transcript },
        { "language", language }, { "emotion", "neutral" } }
        .dump();
}

std::string realtimeError(std::string_view code, std::string_view message)
{
    // The outer "type" marks the event as an error, while the code and message sit in the nested
    // object.
    return json { { "type", "error" }, { "error", { { "type", "invalid_request_error" }, { "code", code }, { "message", message } } } }.dump();
}

DashScopeRealtimeFake::DashScopeRealtimeFake(std::vector<RealtimeScenario> scenarios)
    : DashScopeWsFake("/api-ws/v1/realtime")
    , m_scenarios(std::move(scenarios))
{
    // One default scenario keeps scenarioFor's lookup valid.
    if (m_scenarios.empty())
        m_scenarios.emplace_back();
    m_server.websocket(m_path, [this](WsSession& s) { serve(s); });
}

// m_scenarios is destroyed before the base class's server, so the server has to stop here, while
// handlers can still read the scenarios.
DashScopeRealtimeFake::~DashScopeRealtimeFake() { m_server.stop(); }

void DashScopeRealtimeFake::serve(WsSession& s)
{
    // Opened before the upgrade is answered, so a refused connection is logged and uses up a
    // scenario too.
    ConnectionEnd end { m_logs, m_logs.open(s.request()) };
    int idx = end.index;
    const auto& sc = scenarioFor(m_scenarios, idx);
    if (!admit(s, sc))
        return;
    if (!sc.beforeCreated.empty() && !s.sendText(sc.beforeCreated))
        return;
    if (sc.sendSessionCreated && !s.sendText(R"({"event_id":"event_srv_1","type":"session.created","session":{"id":"sess_fake"}})"))
        return;

    // Steps wait for the first session.update. Audio that comes earlier is still counted and can
    // make steps due at that moment.
    bool configured = false;
    HeardAudio heard(sc);
    std::size_t next = 0;
    // Sends the steps that are due; false once the scenario closed.
    auto fireDue = [&] {
        if (!configured)
            return true;
        const auto at = heard.position();
        // One chunk can make several steps due, and they go out together. Steps keep their list
        // order: one with a lower threshold still waits for those before it.
        while (at && next < sc.steps.size() && *at >= sc.steps[next].afterAudioBytes) {
            if (!s.sendText(sc.steps[next].event))
                return false;
            ++next;
        }
        // With no steps at all this holds on the first call after configuration, so the connection
        // closes then.
        if (next == sc.steps.size() && sc.closeCode != 0) {
            (void)s.close(sc.closeCode, "scenario over");
            return false;
        }
        return true;
    };
    for (;;) {
        auto m = s.receive(kIdle);
        if (!m)
            return;
        // Audio comes as base64 inside JSON text here, so binary frames are neither logged nor
        // counted.
        if (m->binary)
            continue;
        json ev = json::parse(m->data, nullptr, false);
        auto type = ev.is_object() ? ev.value("type", "") : std::string();
        // With `record` off only the audio events are left out. Text that is not JSON is logged as
        // a discarded value.
        if (sc.record || type != "input_audio_buffer.append")
            m_logs.update(idx, [&](auto& l) { l.events.push_back(ev); });
        if (ev.is_discarded() || !ev.is_object())
            continue;
        if (type == "session.update") {
            configured = true;
            if (!s.sendText(R"({"type":"session.updated"})") || !fireDue())
                return;
        } else if (type == "input_audio_buffer.append") {
            auto pcm = base64Decode(ev.value("audio", ""));
            heard.receive(pcm);
            // The log is updated before any step is sent, so a test that sees a step's event finds
            // its audio counted already. The byte total grows even when chunks are not kept.
            m_logs.update(idx, [&](auto& l) {
                l.audioBytes += pcm.size();
                if (sc.record)
                    l.audioChunks.push_back(pcm);
            });
            if (!fireDue())
                return;
        } else if (type == "input_audio_buffer.commit") {
            if (!s.sendText(R"({"type":"input_audio_buffer.committed"})"))
                return;
            // These follow the acknowledgement on each commit, whatever the audio position or
            // configuration.
            for (const auto& e : sc.onCommit)
                if (!s.sendText(e))
                    return;
        } else if (type == "session.finish" && sc.answerFinish) {
            // The loop goes on afterwards; the client is expected to close the connection.
            if (!s.sendText(R"({"type":"session.finished"})"))
                return;
        }
    }
}

// ---- inference ------------------------------------------------------------

std::string inferenceResult(std::string_view taskID, std::string_view text, bool sentenceEnd, bool heartbeat, std::int64_t sentenceID)
{
    // The times are fixed: "end_time" stays null even for a sentence that has ended.
    json sentence = { { "begin_time", 0 }, { "end_time", nullptr }, { "text", text }, { "heartbeat", heartbeat },
        { "sentence_end", sentenceEnd }, { "sentence_id", sentenceID } };
    return json { { "header", { { "event", "result-generated" }, { "task_id", taskID } } },
        { "payload", { { "output", { { "sentence", sentence } } } } } }
        .dump();
}

DashScopeInferenceFake::DashScopeInferenceFake(std::vector<InferenceScenario> scenarios)
    : DashScopeWsFake("/api-ws/v1/inference")
    , m_scenarios(std::move(scenarios))
{
    if (m_scenarios.empty())
        m_scenarios.emplace_back();
    m_server.websocket(m_path, [this](WsSession& s) { serve(s); });
}

DashScopeInferenceFake::~DashScopeInferenceFake() { m_server.stop(); }

void DashScopeInferenceFake::serve(WsSession& s)
{
    ConnectionEnd end { m_logs, m_logs.open(s.request()) };
    int idx = end.index;
    const auto& sc = scenarioFor(m_scenarios, idx);
    if (!admit(s, sc))
        return;

    std::string taskID;
    bool started = false, finished = false;
    HeardAudio heard(sc);
    std::size_t next = 0;
    // Reads taskID when called, so it carries the id of the latest run-task.
    auto event = [&](std::string_view name) { return json { { "header", { { "event", name }, { "task_id", taskID } } }, { "payload", json::object() } }.dump(); };
    auto fireDue = [&] {
        // Results stay back until the task has started, though audio sent before that is already
        // counted.
        if (!started)
            return true;
        const auto at = heard.position();
        while (at && next < sc.steps.size() && *at >= sc.steps[next].afterAudioBytes) {
            const auto& st = sc.steps[next];
            if (!s.sendText(inferenceResult(taskID, st.text, st.sentenceEnd, st.heartbeat, st.sentenceID)))
                return false;
            ++next;
        }
        if (next == sc.steps.size() && sc.closeCode != 0) {
            (void)s.close(sc.closeCode, "scenario over");
            return false;
        }
        return true;
    };
    for (;;) {
        auto m = s.receive(kIdle);
        if (!m)
            return;
        // This protocol sends its audio as raw binary frames, which need no decoding.
        if (m->binary) {
            heard.receive(m->data);
            m_logs.update(idx, [&](auto& l) {
                l.audioBytes += m->data.size();
                if (sc.record)
                    l.audioChunks.push_back(m->data);
            });
            if (!fireDue())
                return;
            continue;
        }
        json ev = json::parse(m->data, nullptr, false);
        // Text events are logged whatever `record` says, since no audio travels in them.
        m_logs.update(idx, [&](auto& l) { l.events.push_back(ev); });
        if (ev.is_discarded() || !ev.is_object() || !ev.contains("header"))
            continue;
        auto action = ev["header"].value("action", "");
        if (action == "run-task") {
            taskID = ev["header"].value("task_id", "");
            // The connection stays open after the failure, and a further run-task fails the same
            // way.
            if (!sc.failCode.empty()) {
                json failed = { { "header", { { "event", "task-failed" }, { "task_id", taskID }, { "error_code", sc.failCode },
                                                { "error_message", sc.failMessage } } },
                    { "payload", json::object() } };
                if (!s.sendText(failed.dump()))
                    return;
                continue;
            }
            if (!s.sendText(event("task-started")))
                return;
            // Set only after task-started went out, so no result can come before it. The call
            // below sends steps that are due already, such as one at 0 bytes.
            started = true;
            if (!fireDue())
                return;
        } else if (action == "finish-task" && sc.answerFinish && !finished) {
            // Only the first finish-task on a connection is answered.
            finished = true;
            if (!s.sendText(event("task-finished")))
                return;
        }
    }
}

// ---- probe ----------------------------------------------------------------

ProbeFake::ProbeFake(int status, std::chrono::milliseconds delay)
    : m_status(status)
    , m_delay(delay)
{
    // The fake's own server gets its route in the same way as a host's.
    mount(m_server);
}

void ProbeFake::mount(FakeServer& host)
{
    host.route("/compatible-mode/v1/models", [this](const HttpRequest& rq, HttpReply& rp) { handle(rq, rp); });
}

void ProbeFake::handle(const HttpRequest&, HttpReply& reply)
{
    // The delay blocks the handler thread, so the client waits that long for the first byte. Any
    // status but 200 carries the same error body.
    std::this_thread::sleep_for(m_delay);
    reply.respond(m_status, m_status == 200 ? R"({"object":"list","data":[]})" : R"({"code":"InvalidApiKey"})",
        { { "Content-Type", "application/json" } });
}

std::vector<std::string> ProbeFake::authorizations() const
{
    std::vector<std::string> out;
    // Reads this fake's own server only; requests that came in through a mounted host are not
    // among them.
    for (const auto& r : m_server.received())
        if (r.kind == Received::Kind::Http)
            out.push_back(r.header("Authorization"));
    return out;
}

BlackHolePort::BlackHolePort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    // The port stays zero from the initialiser, which lets the kernel pick a free one, so fakes
    // running side by side do not collide.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The kernel completes connections into the backlog; nobody ever reads.
    ::listen(m_fd, 16);
    // Asks which port the kernel chose; it comes back in network byte order.
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

BlackHolePort::~BlackHolePort()
{
    // The descriptor is negative when the socket could not be created, and then there is nothing
    // to close.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace fakes
