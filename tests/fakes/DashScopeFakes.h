#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/core/Clock.h"
#include "tests/fakes/FakeServer.h"

// Stand-ins for the DashScope services the recognition engines talk to:
// the realtime WebSocket, the inference (duplex task) WebSocket and the
// model listing the region probe asks. Each plays a scenario per connection
// and logs what it received.
namespace fakes {

// What one WebSocket connection of a fake service saw.
struct DashScopeConnectionLog {
    HttpRequest upgrade;
    std::vector<nlohmann::json> events; // the client's JSON text frames
    std::size_t audioBytes = 0;         // audio received (decoded)
    std::vector<std::string> audioChunks;
    bool ended = false; // the connection is over
};

// The logs of all connections of one fake, with waiting.
class ConnectionLogs {
public:
    int open(const HttpRequest& upgrade);
    void update(int index, const std::function<void(DashScopeConnectionLog&)>& fn);
    std::vector<DashScopeConnectionLog> snapshot() const;
    // Waits in real time until `pred` holds.
    bool waitFor(const std::function<bool(const std::vector<DashScopeConnectionLog>&)>& pred,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::vector<DashScopeConnectionLog> m_logs;
};

// What both WebSocket services can be told to do with a connection.
struct ScenarioBase {
    // Answer the upgrade with this status and body instead of accepting.
    int refuseStatus = 0;
    std::string refuseBody;
    // Answer the upgrade this much later (a slow or distant service).
    std::chrono::milliseconds acceptAfter { 0 };
    // Runs on the handler thread before the upgrade is answered: a test
    // blocks here to answer when its own state says so.
    std::function<void()> beforeUpgrade;
    // Once every step went out: close with this code (0 keeps it open).
    int closeCode = 0;
    // Keep every audio chunk and event in the log (off for long benchmarks).
    bool record = true;
    // Where the steps' audio positions count from. Unset: the connection's
    // first byte. Set: the onset of the speech the connection hears, as a
    // service recognises speech where it lies in the stream it got (a
    // program streams only once its connection is up, some way into its
    // capture); the value is where the speech begins in the recording. A
    // stream that begins inside the speech, or hears none within that much
    // audio, began after its onset: it counts as if it had begun with the
    // recording.
    std::optional<std::size_t> speechStartBytes;
    // How fast the service listens to the audio it received: 0 as soon as
    // it arrives; else at `pace` times real time (0.5 a slow service whose
    // answers fall further behind the audio, 2 a quick one), never ahead of
    // what arrived. It answers when audio comes in.
    double pace = 0;
    // The clock of the pace; the steady clock when null.
    core::Clock* clock = nullptr;
};

// Audio 10 ms frames whose level reaches this count as speech (-50 dBFS).
inline constexpr double speechFrameRMS = 0.00316;

// What a recognition fake has heard of one connection's 16 kHz mono 16-bit
// audio, as a position in bytes for its steps (ScenarioBase::speechStartBytes
// and ::pace).
class HeardAudio {
public:
    explicit HeardAudio(const ScenarioBase& scenario);
    // Audio received now.
    void receive(std::string_view pcm);
    // How far the steps may go: bytes heard, from the first byte or from
    // the onset of speech (none before it).
    std::optional<std::size_t> position() const;

private:
    const ScenarioBase& m_sc;
    core::Clock& m_clock;
    std::size_t m_received = 0;
    double m_heard = 0;
    std::optional<core::TimePoint> m_last;
    // Where the steps count from, once known.
    std::optional<std::size_t> m_origin;
    std::size_t m_silentFrames = 0;
    double m_frameSum = 0;
    std::size_t m_frameSamples = 0;
    int m_pendingByte = -1;
};

// The part of a WebSocket service fake that does not depend on its protocol.
class DashScopeWsFake {
public:
    // wss://127.0.0.1:PORT<path>
    std::string url() const;
    const std::string& caPem() const;
    FakeServer& server() { return m_server; }
    const ConnectionLogs& logs() const { return m_logs; }

    // Serves the same scenarios at the same path of `host` as well (a host
    // that carries several services), which must stop before this fake ends.
    void mount(FakeServer& host);
    // Plays the next scenario on a session another handler took first (one
    // it has read from is replayed to here by the caller).
    virtual void serve(WsSession& s) = 0;

protected:
    explicit DashScopeWsFake(std::string path)
        : m_path(std::move(path))
    {
    }
    // Derived fakes stop the server first, while their scenarios still exist.
    ~DashScopeWsFake() = default;
    // Logs a new connection and plays the upgrade part of `sc`; false when
    // the connection is already over (refused, or the upgrade failed).
    bool admit(WsSession& s, const ScenarioBase& sc);

    std::string m_path;
    ConnectionLogs m_logs;
    FakeServer m_server;
};

// Marks a connection's log as ended when the handler returns.
struct ConnectionEnd {
    ConnectionLogs& logs;
    int index;
    ~ConnectionEnd();
};

// ---- realtime recognition (Qwen3-ASR) -------------------------------------

struct RealtimeScenario : ScenarioBase {
    // A raw event sent first (an "error" before session.created, say).
    std::string beforeCreated;
    bool sendSessionCreated = true;
    // Events sent as soon as this connection has heard at least
    // `afterAudioBytes` bytes of audio (see ScenarioBase).
    struct Step {
        std::size_t afterAudioBytes = 0;
        std::string event;
    };
    std::vector<Step> steps;
    // Answer session.finish with session.finished.
    bool answerFinish = true;
    // Sent for each input_audio_buffer.commit.
    std::vector<std::string> onCommit;
};

std::string realtimeInterim(std::string_view text, std::string_view stash, std::string_view language = "zh");
std::string realtimeFinal(std::string_view transcript, std::string_view language = "zh");
std::string realtimeError(std::string_view code, std::string_view message);

// At /api-ws/v1/realtime.
class DashScopeRealtimeFake : public DashScopeWsFake {
public:
    // Connection i plays scenarios[i] (the last one for later connections).
    explicit DashScopeRealtimeFake(std::vector<RealtimeScenario> scenarios);
    ~DashScopeRealtimeFake();
    void serve(WsSession& s) override;

private:
    std::vector<RealtimeScenario> m_scenarios;
};

// ---- inference recognition (Fun-ASR / Qwen-Audio) -------------------------

struct InferenceScenario : ScenarioBase {
    // Answer run-task with task-failed (code, message) instead of task-started.
    std::string failCode;
    std::string failMessage;
    struct Step {
        std::size_t afterAudioBytes = 0;
        std::string text;
        bool sentenceEnd = false;
        bool heartbeat = false;
        std::int64_t sentenceID = 0;
    };
    std::vector<Step> steps;
    // Answer finish-task with task-finished.
    bool answerFinish = true;
};

std::string inferenceResult(std::string_view taskID, std::string_view text, bool sentenceEnd, bool heartbeat = false,
    std::int64_t sentenceID = 0);

// At /api-ws/v1/inference.
class DashScopeInferenceFake : public DashScopeWsFake {
public:
    explicit DashScopeInferenceFake(std::vector<InferenceScenario> scenarios);
    ~DashScopeInferenceFake();
    void serve(WsSession& s) override;

private:
    std::vector<InferenceScenario> m_scenarios;
};

// ---- the region probe's model listing ------------------------------------

// GET /compatible-mode/v1/models answered with a status after a delay.
class ProbeFake {
public:
    ProbeFake(int status, std::chrono::milliseconds delay);
    int port() const { return m_server.port(); }
    const std::string& caPem() const { return m_server.caPem(); }
    std::vector<std::string> authorizations() const;
    int connections() const { return m_server.connections(); }
    // Answers on `host` as well, which must stop before this fake ends.
    void mount(FakeServer& host);

private:
    void handle(const HttpRequest& request, HttpReply& reply);
    int m_status;
    std::chrono::milliseconds m_delay;
    FakeServer m_server;
};

// A port on 127.0.0.1 that takes connections and never says a word: a
// peer that hangs until the client's time runs out.
class BlackHolePort {
public:
    BlackHolePort();
    ~BlackHolePort();
    BlackHolePort(const BlackHolePort&) = delete;
    BlackHolePort& operator=(const BlackHolePort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace fakes
