#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/RecognitionResult.h"
#include "internal/asr/SessionTasks.h"
#include "internal/core/Context.h"

namespace asr {

struct InferenceTimeouts {
    core::Duration handshake = std::chrono::seconds(15);
    core::Duration write = std::chrono::seconds(10);
    // How long results are still read after the session's context ended.
    core::Duration afterCancel = std::chrono::seconds(2);
};

struct InferenceEngineOptions {
    // Certificates trusted besides the system's (a test authority).
    std::string extraCaPem;
    InferenceTimeouts timeouts;
};

// Recognition over the DashScope inference service with a duplex task
// (run-task, binary audio, result-generated, finish-task). One object serves
// the engine ids "fun_asr" and "qwen_audio3"; settings changes take effect at
// the next Start. Every Start opens a new generation: a session of an older
// generation never touches the state of a newer one.
class DashScopeInferenceEngine {
public:
    // The config after ApplyInferenceDefaults; not running, generation 0.
    explicit DashScopeInferenceEngine(DashScopeInferenceConfig cfg, InferenceEngineOptions options = {});
    ~DashScopeInferenceEngine();
    DashScopeInferenceEngine(const DashScopeInferenceEngine&) = delete;
    DashScopeInferenceEngine& operator=(const DashScopeInferenceEngine&) = delete;

    RecognitionQueues Start(const core::Context& ctx, std::string_view speakerLanguage);
    // One binary message per chunk; false when no task runs, the chunk is
    // empty or the write failed.
    bool Feed(std::span<const std::uint8_t> pcm);
    // A captured chunk (audio::PCMChunk): only its bytes are used.
    template<class Chunk>
        requires requires(const Chunk& c) { std::span<const std::uint8_t>(c.audio()); }
    bool Feed(const Chunk& chunk)
    {
        return Feed(std::span<const std::uint8_t>(chunk.audio()));
    }
    // Asks the service to finish the task; does not close or wait.
    void Stop();

    // Remembers a recognised sentence as context for the next sessions
    // (the newest `keep`, 1..5, else 5).
    void NoteRecognizedSentence(std::string_view text, int keep);

    void SetSemanticPunctuation(bool on);
    void SetMaxSentenceSilenceMS(int ms);
    void SetMultiThresholdMode(bool on);
    void SetSpeechNoiseThreshold(std::optional<double> threshold);
    void SetModel(std::string_view model);
    void UpdateSceneContext(std::string_view scene);
    void UpdateCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
        std::string_view workspaceID);
    // Every value as given, blank ones too (UpdateCredentials keeps what a
    // blank would replace).
    void ResetCredentials(std::string_view baseURL, std::string_view apiKey, std::string_view model, std::string_view region,
        std::string_view workspaceID);
    void UpdateHotwords(std::span<const std::string> hotwords);

    bool SemanticPunctuationEnabled() const;
    std::string Model() const;
    DashScopeInferenceConfig config() const;
    bool running() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    // Last: destroying it stops and waits for the sessions still running.
    SessionTasks m_sessions;
};

} // namespace asr
