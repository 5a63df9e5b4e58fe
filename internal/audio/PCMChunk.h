#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace audio {

using Bytes = std::vector<std::uint8_t>;

// One chunk of captured audio: 16-bit signed little-endian mono samples at
// 16 kHz. Copies share the audio bytes, which are never written after the
// chunk is published: every subscriber reads the same buffer.
struct PCMChunk {
    std::shared_ptr<const Bytes> Audio;
    int SampleRate = 16000;
    // 0: first chunk after the source was (re)opened; 1: later chunks of
    // that opening; 2: the end-of-stream chunk (no audio).
    int Status = 0;
    std::string DeviceID;
    std::chrono::system_clock::time_point ReceivedAt {};

    std::span<const std::uint8_t> audio() const
    {
        return Audio ? std::span<const std::uint8_t>(*Audio) : std::span<const std::uint8_t> {};
    }
};

inline constexpr int kChunkSampleRate = 16000;

} // namespace audio
