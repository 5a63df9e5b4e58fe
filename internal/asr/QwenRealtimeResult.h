#pragma once

#include <cstdint>
#include <string>

namespace asr {

// One result of the Qwen realtime engine.
struct QwenRealtimeResult {
    std::string Text;  // the stable text
    std::string Stash; // the unstable tail of an interim result
    std::string Language;
    std::string Emotion;
    bool IsFinal = false;
    std::int64_t SentenceID = 0;

    bool operator==(const QwenRealtimeResult&) const = default;

    // The whole text: Text for a final result, Text and Stash for an interim one.
    std::string FullText() const { return IsFinal ? Text : Text + Stash; }
};

} // namespace asr
