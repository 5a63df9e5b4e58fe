#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "internal/audio/PCMChunk.h"

namespace audio {

// Holds back quiet audio while nobody speaks, releases a short pre-roll when
// speech starts, lets a tail of quiet audio through after speech, and lets
// one chunk through at long intervals while closed. It decides only on
// status-0 chunks; any other chunk, and any chunk without audio, passes
// unchanged and resets it.
//
// One feeding task calls Filter; recognition start calls Reset from another
// thread, so both take the gate's lock.
class SpeechGate {
public:
    SpeechGate(std::chrono::nanoseconds chunkDuration, std::chrono::nanoseconds tailDuration);

    std::vector<PCMChunk> Filter(const PCMChunk& chunk);
    void Reset();

    int prerollChunks() const { return m_prerollChunks; }
    int tailChunks() const { return m_tailChunks; }
    int keepaliveChunks() const { return m_keepaliveChunks; }
    bool isOpen() const;

private:
    void resetLocked();

    const double m_threshold = 0.008;
    int m_prerollChunks = 1;
    int m_tailChunks = 4;
    int m_keepaliveChunks = 0;
    mutable std::mutex m_mu;
    bool m_open = false;
    int m_silentCount = 0;
    int m_closedCount = 0;
    std::vector<PCMChunk> m_preroll;
};

SpeechGate NewSpeechGate(std::chrono::nanoseconds chunkDuration, std::chrono::nanoseconds tailDuration);

} // namespace audio
