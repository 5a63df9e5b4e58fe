/*
 * Plays a buffer of 16-bit mono PCM on a render device and returns when it has played out, an
 * error occurs or the context ends. PlayWithOptions opens a stream of its own on each call, reads
 * the device format from it and converts all the audio before starting. It then feeds the stream
 * by polling how many frames are queued. The resampling and sample-writing functions serve that
 * conversion.
 */
#include "internal/audio/Player.h"

#include "internal/audio/Capture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstring>
#include <limits>

#include "internal/core/Strings.h"

namespace audio {

using namespace std::chrono_literals;

Player::Player(std::shared_ptr<platform::AudioSystem> audio)
    : m_audio(std::move(audio))
{
    // Refused here so that the other methods can use m_audio without a check.
    if (!m_audio)
        throw std::invalid_argument("audio::Player needs a sound system");
}

core::Result<std::vector<Device>> Player::ListDevices() const
{
    auto list = TRY(m_audio->listEndpoints(platform::AudioSystem::Direction::Render));
    return endpointDevices(idsAndNames(list), list.defaultId, "audiooutput", "默认输出设备 - ");
}

// Interpolates between the two nearest input samples. From 24000 to 48000 the ratio is 0.5, so 100
// samples become 200 and the second one lies halfway between the first two inputs. Positions
// without a right neighbour repeat the last sample. Empty input, a rate below 1 or equal rates
// return a plain copy.
std::vector<float> resampleFloatMonoLinear(std::span<const float> in, int rateFrom, int rateTo)
{
    if (in.empty() || rateFrom < 1 || rateTo < 1 || rateFrom == rateTo)
        return std::vector<float>(in.begin(), in.end());
    const double ratio = static_cast<double>(rateFrom) / static_cast<double>(rateTo);
    auto len = static_cast<std::size_t>(static_cast<double>(in.size()) / ratio);
    len = std::max<std::size_t>(1, len);
    std::vector<float> out(len);
    for (std::size_t i = 0; i < len; ++i) {
        double p = ratio * static_cast<double>(i);
        auto k = static_cast<std::size_t>(p);
        if (k + 1 < in.size()) {
            double f = p - static_cast<double>(k);
            out[i] = static_cast<float>((1 - f) * in[k] + f * in[k + 1]);
        } else {
            out[i] = in.back();
        }
    }
    return out;
}

// Writes one sample in the device's own width. NaN becomes 0 and the value is clamped first, so
// the integer conversions stay in range. An unknown width or a span that is too short writes
// nothing, which leaves the zeros of the caller's buffer.
void writeSample(std::span<std::uint8_t> dst, int bits, bool isFloat, float x)
{
    x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    if (isFloat) {
        if (bits == 32 && dst.size() >= 4) {
            std::memcpy(dst.data(), &x, 4);
        } else if (bits == 64 && dst.size() >= 8) {
            double d = x;
            std::memcpy(dst.data(), &d, 8);
        }
        return;
    }
    switch (bits) {
    case 8:
        if (dst.size() >= 1)
            dst[0] = static_cast<std::uint8_t>(static_cast<int>(x * 127.0f) + 128);
        break;
    case 16:
        if (dst.size() >= 2) {
            auto v = static_cast<std::int16_t>(x * 32767.0f);
            dst[0] = static_cast<std::uint8_t>(v & 0xFF);
            dst[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
        break;
    case 24:
        if (dst.size() >= 3) {
            auto v = static_cast<std::int32_t>(x * 8388607.0f);
            dst[0] = static_cast<std::uint8_t>(v & 0xFF);
            dst[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            dst[2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
        }
        break;
    case 32:
        if (dst.size() >= 4) {
            // Computed in double because float cannot hold 2147483647 exactly. An input of 1.0
            // scales to 2147483648, one more than fits, and the clamp brings it down.
            double scaled = static_cast<double>(x) * 2147483648.0;
            scaled = std::clamp(scaled, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                static_cast<double>(std::numeric_limits<std::int32_t>::max()));
            auto v = static_cast<std::int32_t>(scaled);
            std::uint32_t u = static_cast<std::uint32_t>(v);
            std::memcpy(dst.data(), &u, 4);
        }
        break;
    default:
        break;
    }
}

Bytes convertFloatMonoToDeviceFormat(std::span<const float> samples, int sourceRate, const MixFormat& f)
{
    if (samples.empty())
        return {};
    std::vector<float> resampled;
    if (f.SampleRate > 0 && f.SampleRate != sourceRate) {
        resampled = resampleFloatMonoLinear(samples, sourceRate, f.SampleRate);
        // `samples` now points into `resampled`, which is declared outside this block so that it
        // outlives the loop below.
        samples = resampled;
    }
    if (f.Channels <= 0 || f.BlockAlign <= 0)
        return {};
    const std::size_t width = static_cast<std::size_t>(f.BitsPerSample / 8);
    const std::size_t align = static_cast<std::size_t>(f.BlockAlign);
    Bytes out(align * samples.size(), 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The same mono value goes to each channel of the frame.
        for (int c = 0; c < f.Channels; ++c) {
            std::size_t at = align * i + width * static_cast<std::size_t>(c);
            if (at + width <= out.size())
                writeSample(std::span<std::uint8_t>(out).subspan(at, width), f.BitsPerSample, f.Float, samples[i]);
        }
    }
    return out;
}

// False when the sleep reports failure or the context has ended by the time it returns; the
// callers then return the context's error.
bool sleepOrDone(const core::Context& ctx, core::Duration d) { return ctx.sleepFor(d) && !ctx.done(); }

core::Result<> Player::Play(const core::Context& ctx, const std::string& deviceID, std::span<const std::uint8_t> pcm,
    int sampleRate) const
{
    return PlayWithOptions(ctx, deviceID, pcm, sampleRate, {});
}

namespace {

// Runs `fn` when the scope is left, whichever return is taken. Several of these run in reverse
// order of declaration.
template<class F>
struct Defer {
    F fn;
    ~Defer() { fn(); }
};
template<class F>
Defer(F) -> Defer<F>;

} // namespace

core::Result<> Player::PlayWithOptions(const core::Context& ctx, const std::string& deviceID,
    std::span<const std::uint8_t> pcm, int sampleRate, const PlaybackOptions& opts) const
{
    if (pcm.empty())
        return {};
    if (sampleRate < 1)
        return core::fail("play: sampleRate 必须为正数");
    // Zero or a negative volume means unchanged, not muted.
    const double volume = opts.Volume <= 0 ? 1.0 : opts.Volume;

    auto opened = m_audio->openRender(deviceID);
    if (!opened)
        return std::unexpected(core::wrap("打开播放设备失败", opened.error()));
    std::unique_ptr<platform::RenderStream> stream = std::move(*opened);
    auto format = decodeWaveFormat(stream->format());
    if (!format)
        return std::unexpected(core::wrap("打开播放设备失败", format.error()));

    // An odd last byte is dropped, which also keeps the index 2 * i + 1 within the data.
    std::vector<float> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8))) / 32768.0f;
    // A volume above 1 may push samples beyond -1..1. writeSample clamps what is played, and the
    // reported level is capped separately.
    if (volume != 1.0) {
        for (auto& s : samples)
            s = static_cast<float>(s * volume);
    }

    // Runs after the stream is stopped (destruction order): level 0 last.
    Defer levelZero { [&] {
        if (opts.OnLevel)
            opts.OnLevel(0);
    } };

    // Converted in full before start(), so the feeding loop only has to hand over blocks.
    Bytes device = convertFloatMonoToDeviceFormat(samples, sampleRate, *format);
    if (device.empty() || format->BlockAlign <= 0)
        return core::fail("play: 音频格式转换失败");

    if (auto r = stream->start(); !r)
        return std::unexpected(core::wrap("启动播放失败", r.error()));
    // Declared after `stream` and levelZero, so it runs before the level is reset and while the
    // stream still exists.
    Defer stopStream { [&] { stream->stop(); } };

    const auto align = static_cast<std::size_t>(format->BlockAlign);
    // `total` counts device frames and `count` source samples; they differ when the device runs at
    // another rate.
    const std::int64_t total = static_cast<std::int64_t>(device.size() / align);
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    const int buffer = stream->bufferFrames();
    std::int64_t written = 0;
    core::Clock& clock = ctx.clock();
    for (;;) {
        // Everything is handed over, but returning now would stop the stream with frames still
        // queued. So it waits for the queue to empty, for 5 s at most. A failed query at this
        // point ends the wait as a success, while a cancelled context is still an error.
        if (written >= total) {
            stream->endOfData();
            const auto deadline = clock.now() + 5s;
            for (;;) {
                auto queued = stream->queuedFrames();
                if (!queued || *queued == 0 || clock.now() >= deadline)
                    return {};
                if (!sleepOrDone(ctx, 20ms))
                    return std::unexpected(ctx.err());
            }
        }
        if (ctx.done())
            return std::unexpected(ctx.err());
        auto queued = stream->queuedFrames();
        if (!queued)
            return std::unexpected(core::wrap("查询播放缓冲区失败", queued.error()));
        // Fills only the free room: with a buffer of 4800 frames and 4000 queued, at most 800 are
        // written. After a write it asks again at once, and the 10 ms wait is for a full buffer.
        if (*queued < buffer) {
            std::int64_t n = std::min<std::int64_t>(total - written, buffer - *queued);
            auto block = std::span<const std::uint8_t>(device).subspan(
                static_cast<std::size_t>(written) * align, static_cast<std::size_t>(n) * align);
            if (auto r = stream->write(block); !r)
                return std::unexpected(core::wrap("获取播放缓冲区失败", r.error()));
            if (opts.OnLevel && count > 0) {
                // Maps the written device frames back to source samples. With 48000 frames for
                // 16000 samples, frames 4800 to 9600 are samples 1600 to 3200. The next block
                // starts where this one ends, so no sample is skipped or counted twice. The values
                // are 64-bit to give the products room.
                std::int64_t from = count * written / total;
                std::int64_t to = std::min(count, count * (written + n) / total);
                // A block shorter than one source sample can map to an empty range, which would
                // divide by zero below; it reports no level.
                if (to > from) {
                    double sum = 0;
                    for (std::int64_t i = from; i < to; ++i)
                        sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) * samples[static_cast<std::size_t>(i)];
                    // The same scale as pcm16Level, so playback and capture meters read alike.
                    opts.OnLevel(std::min(1.0, 10 * std::sqrt(sum / static_cast<double>(to - from))));
                }
            }
            written += n;
            continue;
        }
        if (!sleepOrDone(ctx, 10ms))
            return std::unexpected(ctx.err());
    }
}

} // namespace audio
