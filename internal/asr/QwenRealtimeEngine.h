#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/asr/QwenConfig.h"
#include "internal/asr/RecognitionResult.h"
#include "internal/core/BoundedQueue.h"
#include "internal/core/Clock.h"
#include "internal/asr/SessionTasks.h"
#include "internal/core/Context.h"

namespace asr {

// The waits of a realtime session; tests shorten them.
struct QwenTimeouts {
    core::Duration handshake = std::chrono::seconds(15);
    core::Duration sessionCreated = std::chrono::seconds(10);
    core::Duration pingInterval = std::chrono::seconds(10);
    core::Duration pingTimeout = std::chrono::seconds(5);
    // Every data frame: a stalled connection must not hold the audio feed.
    core::Duration writeTimeout = std::chrono::seconds(10);
    core::Duration stopWait = std::chrono::milliseconds(100);
};

struct QwenEngineOptions {
    // Required: times of the manual turn detection and the Stop wait.
    // Session deadlines and pings run on the session context's clock.
    core::Clock* clock = nullptr;
    // Certificates trusted besides the system's (a test authority).
    std::string extraCaPem;
    QwenTimeouts timeouts;
};

// Recognition over the DashScope realtime service: one WebSocket per
// session, session.update with the prompt corpus, Base64 audio appends, and
// interim and final transcriptions back. Turn ends come from the service's
// voice activity detection, or, with manual turn detection, from the
// loudness of the audio fed here. The object lives for the whole program;
// a reconnect is Stop followed by Start.
class QwenRealtimeEngine {
public:
    explicit QwenRealtimeEngine(QwenRealtimeConfig cfg, QwenEngineOptions options = {});
    ~QwenRealtimeEngine();
    QwenRealtimeEngine(const QwenRealtimeEngine&) = delete;
    QwenRealtimeEngine& operator=(const QwenRealtimeEngine&) = delete;

    // Starts a session task and returns its queues at once; both close when
    // the task ends, errors first.
    RecognitionQueues Start(const core::Context& ctx, std::string_view speakerLanguage);
    // Sends one chunk. False when no session is connected or the send
    // failed. An empty chunk sends nothing and tells whether the session is
    // connected.
    bool Feed(std::span<const std::uint8_t> pcm);
    // A captured chunk (audio::PCMChunk): only its bytes are used.
    template<class Chunk>
        requires requires(const Chunk& c) { std::span<const std::uint8_t>(c.audio()); }
    bool Feed(const Chunk& chunk)
    {
        return Feed(std::span<const std::uint8_t>(chunk.audio()));
    }
    // session.finish, a short wait, then the connection is closed.
    void Stop();

    // Used at the next session.update or session start.
    void UpdateHotwords(std::vector<std::string> hotwords);
    void UpdateSceneContext(std::string_view scene);
    void UpdateCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
        std::string_view workspaceID);
    // Every value as given, blank ones too (UpdateCredentials keeps what a
    // blank would replace).
    void ResetCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
        std::string_view workspaceID);
    void UpdateRegion(std::string_view region, const dashscope::RegionSettings& regions = dashscope::builtinRegionSettings());
    // Stored, and sent at once to a connected session.
    core::Result<> SetVADThreshold(std::string_view speakerLanguage, double threshold);
    core::Result<> SetSilenceDurationMS(int ms, std::string_view speakerLanguage);

    QwenRealtimeConfig config() const;
    std::string lastError() const;
    bool running() const;
    // The realtime URL of a session: base URL, "?model=" and the model as a
    // query value.
    static std::string sessionURL(std::string_view baseURL, std::string_view model);

    struct State;

private:
    std::shared_ptr<State> m_state;
    // Last: destroying it stops and waits for the sessions still running.
    SessionTasks m_sessions;
};

} // namespace asr
