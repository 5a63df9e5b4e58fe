#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "internal/asr/AzureConfig.h"
#include "internal/asr/RecognitionResult.h"
#include "internal/core/BoundedQueue.h"
#include "internal/asr/SessionTasks.h"
#include "internal/core/Context.h"
#include "internal/platform/ChildProcess.h"

namespace asr {

// One result of Ketterlin.
struct AzureSidecarResult {
    std::string Text;     // trimmed, never empty
    std::string Language; // the locale Ketterlin reports; may be empty
    bool IsFinal = false;
};

using AzureResultQueue = core::BoundedQueue<AzureSidecarResult>;

// Recognition with Azure Speech through Ketterlin, the helper program
// installed beside this one. Every session starts Ketterlin as a child with
// the key, region, endpoint and candidate locales in its environment, writes
// the audio to its standard input as length-prefixed frames and reads one
// JSON object a line from its standard output; standard error lines are
// error reports. A session ends when its context ends (Ketterlin is killed)
// or when Ketterlin exits. The caller makes a new engine to change settings.
struct AzureSidecarOptions {
    // Where the program is installed; empty: the running program's folder.
    std::filesystem::path programDir;
    // Starts the child; empty: the system's.
    platform::ProcessLauncher* launcher = nullptr;
    // The environment the child starts from (the application context's);
    // nullopt: the one this process was started with.
    std::optional<core::Environment> environment;
};

class AzureSidecarEngine {
public:
    using Options = AzureSidecarOptions;

    explicit AzureSidecarEngine(AzureConfig cfg, Options options = {});
    ~AzureSidecarEngine();
    AzureSidecarEngine(const AzureSidecarEngine&) = delete;
    AzureSidecarEngine& operator=(const AzureSidecarEngine&) = delete;

    struct Queues {
        std::shared_ptr<AzureResultQueue> results; // 32
        std::shared_ptr<ErrorQueue> errors;        // 8; a full queue drops
    };

    // Starts one session and returns at once. When the start fails, the
    // errors queue holds that one error and both queues are closed;
    // otherwise they close when the session ends, errors first.
    Queues Start(const core::Context& ctx, std::string_view primaryLanguage);

    // Writes one frame (4-byte little-endian length, then the bytes). False
    // when no session runs or the write failed; true without writing for
    // an empty chunk. May block while Ketterlin's input pipe is full.
    bool Feed(std::span<const std::uint8_t> pcm);
    // A captured chunk (audio::PCMChunk): only its bytes are used.
    template<class Chunk>
        requires requires(const Chunk& c) { std::span<const std::uint8_t>(c.audio()); }
    bool Feed(const Chunk& chunk)
    {
        return Feed(std::span<const std::uint8_t>(chunk.audio()));
    }

    // The environment Ketterlin gets for a session with this primary language.
    std::vector<std::pair<std::string, std::string>> sidecarEnvironment(std::string_view primaryLanguage) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    // Last: destroying it stops and waits for the sessions still running.
    SessionTasks m_sessions;
};

} // namespace asr
