/*
 * Helpers that turn sample values into raw audio bytes and back, wrap bytes as chunks, and poll
 * for progress on another thread. The 16-bit writer and reader mirror each other, so a test can
 * state its input and its expected output as plain numbers.
 */
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "internal/audio/PCMChunk.h"

namespace audio::testutil {

// Waits in real time for another thread to make progress; never used to
// measure time.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    auto until = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline Bytes floatFrames(const std::vector<float>& samples)
{
    Bytes b(samples.size() * 4);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

inline Bytes pcm16(const std::vector<int>& samples)
{
    Bytes b;
    for (int s : samples) {
        // Values outside 16 bits wrap here; they are not limited.
        auto v = static_cast<std::int16_t>(s);
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}

inline Bytes pcm16Constant(std::size_t samples, int value) { return pcm16(std::vector<int>(samples, value)); }

inline std::vector<int> samplesOf(const Bytes& b)
{
    std::vector<int> out;
    // An odd last byte is dropped. The cast restores the sign: FF FF is 65535 and becomes -1.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(b[i] | (b[i + 1] << 8)));
    return out;
}

inline PCMChunk chunkOf(Bytes b, int status)
{
    PCMChunk c;
    c.Audio = std::make_shared<const Bytes>(std::move(b));
    c.Status = status;
    return c;
}

} // namespace audio::testutil
