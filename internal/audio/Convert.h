#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "internal/audio/PCMChunk.h"
#include "internal/core/Result.h"
#include "internal/platform/Audio.h"

// Turns whatever a sound device delivers into 16 kHz mono 16-bit PCM, and
// measures levels. Kept here, not in the platform layer, so that capture
// behaves the same whatever the backend delivers.
namespace audio {

// The samples a stream carries.
struct MixFormat {
    int SampleRate = 0;
    int Channels = 0;
    int BitsPerSample = 0; // container width of one sample
    int BlockAlign = 0;    // bytes per frame, all channels
    bool Float = false;

    friend bool operator==(const MixFormat&, const MixFormat&) = default;
};

// 16000 Hz, 1 channel, 16-bit integer: what application capture delivers.
inline constexpr MixFormat kPCM16Mono16k { 16000, 1, 16, 2, false };

// The format record of a stream as our converters read it. Fails for an
// empty record and for sample types the converters cannot read, so that a
// source is refused at opening instead of capturing silence.
core::Result<MixFormat> decodeWaveFormat(const platform::StreamFormat& f);

// One sample (the bytes of one channel of one frame) as a float in -1..1;
// 0 for short data or a width the format does not define.
float decodeSampleFloat(std::span<const std::uint8_t> sample, const MixFormat& f);

// The mean of all channels of each whole frame.
std::vector<float> decodeToMonoFloat(std::span<const std::uint8_t> bytes, const MixFormat& f);

// Box averaging from one rate to another, no state across calls.
std::vector<float> downsampleFloatMono(std::span<const float> in, int sourceRate, int targetRate);

// Decode, down-mix, convert the rate and write 16-bit little-endian samples.
Bytes convertToMonoPCM16(std::span<const std::uint8_t> bytes, const MixFormat& f, int targetRate = kChunkSampleRate);

// Root mean square of the whole 16-bit samples, each over 32768; 0 for
// fewer than 2 bytes.
double PCM16RMS(std::span<const std::uint8_t> pcm);
// The meter level: 10 x RMS, capped at 1.
double pcm16Level(std::span<const std::uint8_t> pcm);

} // namespace audio
