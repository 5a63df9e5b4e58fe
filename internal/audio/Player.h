#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "internal/audio/Convert.h"
#include "internal/audio/Device.h"
#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/platform/Audio.h"

namespace audio {

struct PlaybackOptions {
    double Volume = 0; // 0 or less means 1
    // Called on the playing thread with the level of each written block, and
    // with 0 when playback ends.
    std::function<void(double)> OnLevel;
};

// Plays one buffer of 16-bit mono PCM on an output endpoint, converted to the
// endpoint's format. Holds no state of a playback: several calls may run at
// once, on the same endpoint or on different ones.
class Player {
public:
    // `audio`: the application context's sound system (required).
    explicit Player(std::shared_ptr<platform::AudioSystem> audio);

    // Blocks until the sound has been played out, playback failed, or the
    // context ended (then its error is returned). "" is the default output.
    core::Result<> Play(const core::Context& ctx, const std::string& deviceID, std::span<const std::uint8_t> pcm,
        int sampleRate) const;
    core::Result<> PlayWithOptions(const core::Context& ctx, const std::string& deviceID,
        std::span<const std::uint8_t> pcm, int sampleRate, const PlaybackOptions& opts) const;
    // The active output endpoints; the default one is labelled
    // "默认输出设备 - ...".
    core::Result<std::vector<Device>> ListDevices() const;

private:
    std::shared_ptr<platform::AudioSystem> m_audio;
};

std::vector<float> resampleFloatMonoLinear(std::span<const float> in, int rateFrom, int rateTo);
// Writes one sample clamped to -1..1 in the given width; widths the format
// does not define write nothing.
void writeSample(std::span<std::uint8_t> dst, int bits, bool isFloat, float x);
Bytes convertFloatMonoToDeviceFormat(std::span<const float> samples, int sourceRate, const MixFormat& f);
// Sleeps unless the context ends first; false when it ended.
bool sleepOrDone(const core::Context& ctx, core::Duration d);

} // namespace audio
