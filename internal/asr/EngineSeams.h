#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/asr/AzureSidecarEngine.h"
#include "internal/asr/QwenRealtimeResult.h"
#include "internal/core/BoundedQueue.h"
#include "internal/core/Context.h"
#include "internal/core/Error.h"

// What the recognition road needs of the three engines. Each engine class
// is wrapped by an adapter that implements one of these; tests use
// recording fakes.
namespace asr {

// The results and errors of one engine session; both close when the
// session ends, errors first.
template<class R>
struct SessionQueues {
    std::shared_ptr<core::BoundedQueue<R>> results;
    std::shared_ptr<core::BoundedQueue<core::Error>> errors;
};

// What the audio chunk feed hands a chunk's audio to.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Queues 16 kHz mono 16-bit audio for the running session. An empty
    // chunk sends nothing and tells whether a session is connected.
    virtual bool Feed(std::span<const std::uint8_t> pcm) = 0;
};

// The Qwen realtime engine.
class QwenEngine : public AudioSink {
public:
    virtual SessionQueues<QwenRealtimeResult> Start(const core::Context& ctx, std::string_view language) = 0;
    // Ends the session on the service side and closes the connection.
    virtual void Stop() = 0;
    // Whether an error is the service refusing the key (no reconnect).
    virtual bool isAuthFailure(const core::Error& err) const = 0;
};

// The DashScope inference engine (Fun-ASR and Qwen-Audio).
class DashScopeEngine : public AudioSink {
public:
    virtual SessionQueues<QwenRealtimeResult> Start(const core::Context& ctx, std::string_view language) = 0;
    virtual void Stop() = 0;
    virtual bool isAuthFailure(const core::Error& err) const = 0;
    // Keeps a finished sentence as context for the next recognition task.
    virtual void NoteRecognizedSentence(std::string_view text, int maxSentences) = 0;
    virtual void SetModel(std::string_view model) = 0;
    virtual std::string Model() const = 0;
    virtual void SetSemanticPunctuation(bool on) = 0;
    virtual bool SemanticPunctuationEnabled() const = 0;
};

// The Azure engine of one session (Ketterlin); a fresh one is made at every
// Azure start.
class AzureEngine : public AudioSink {
public:
    virtual SessionQueues<AzureSidecarResult> Start(const core::Context& ctx, std::string_view primaryLanguage) = 0;
};

} // namespace asr
