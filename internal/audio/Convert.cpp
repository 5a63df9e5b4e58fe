/*
 * Decodes interleaved device samples to float, averages the channels, changes the rate and writes
 * 16-bit little-endian PCM, whose level it can also measure. decodeWaveFormat produces the
 * MixFormat the decoders go by, and kindOf turns that into a Kind. decodeToMonoFloat picks the
 * decoder once per buffer, so the inner loop has no format switch. Nothing is remembered between
 * calls, so each packet is converted on its own.
 */
#include "internal/audio/Convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/core/Format.h"

namespace audio {

core::Result<MixFormat> decodeWaveFormat(const platform::StreamFormat& f)
{
    if (f.sampleRate <= 0 || f.channels <= 0)
        return core::fail("empty mix format");
    MixFormat m;
    m.SampleRate = f.sampleRate;
    m.Channels = f.channels;
    switch (f.type) {
    case platform::SampleType::UInt8:
        m.BitsPerSample = 8;
        break;
    case platform::SampleType::Int16LE:
        m.BitsPerSample = 16;
        break;
    case platform::SampleType::Int24LE:
        m.BitsPerSample = 24;
        break;
    case platform::SampleType::Int32LE:
        m.BitsPerSample = 32;
        break;
    case platform::SampleType::Float32LE:
        m.BitsPerSample = 32;
        m.Float = true;
        break;
    case platform::SampleType::Float64LE:
        m.BitsPerSample = 64;
        m.Float = true;
        break;
    default:
        return core::fail(core::sprintf("unsupported sample format: %s", platform::sampleTypeName(f.type)));
    }
    // Samples are taken as packed, without padding: 24-bit stereo gives 24 / 8 * 2 = 6 bytes per
    // frame.
    m.BlockAlign = m.BitsPerSample / 8 * m.Channels;
    return m;
}

namespace {

// The cast to int16_t brings the sign back: FF FF is first 65535, then -1.
inline std::int32_t le16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

inline std::int32_t le24(const std::uint8_t* p)
{
    std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16);
    // Moves bit 23 into the sign bit and shifts back with sign extension: FF FF FF becomes
    // FFFFFF00 and then -1.
    return static_cast<std::int32_t>(u << 8) >> 8;
}

inline std::int32_t le32(const std::uint8_t* p)
{
    std::uint32_t u;
    // memcpy permits any alignment, as samples may start at any byte. It takes the machine's own
    // byte order, so it counts on a little-endian host.
    std::memcpy(&u, p, 4);
    return static_cast<std::int32_t>(u);
}

enum class Kind { U8, I16, I24, I32, F32, F64, None };

// Widths without a decoder, such as a 16-bit float, give None, which decodes to 0.
Kind kindOf(const MixFormat& f)
{
    if (f.Float)
        return f.BitsPerSample == 32 ? Kind::F32 : f.BitsPerSample == 64 ? Kind::F64 : Kind::None;
    switch (f.BitsPerSample) {
    case 8:
        return Kind::U8;
    case 16:
        return Kind::I16;
    case 24:
        return Kind::I24;
    case 32:
        return Kind::I32;
    default:
        return Kind::None;
    }
}

// Integers are divided by their negative full scale: 16-bit -32768 gives -1 and 32767 about
// 0.99997. Eight-bit samples are unsigned around 128, so 0 gives -1 and 128 gives 0. Floats pass
// through unscaled and may lie outside -1..1 or be NaN, which convertToMonoPCM16 handles. The
// caller must supply enough bytes.
template<Kind K>
inline float sampleAt(const std::uint8_t* p)
{
    if constexpr (K == Kind::U8)
        return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    else if constexpr (K == Kind::I16)
        return static_cast<float>(le16(p)) * (1.0f / 32768.0f);
    else if constexpr (K == Kind::I24)
        return static_cast<float>(le24(p)) * (1.0f / 8388608.0f);
    else if constexpr (K == Kind::I32)
        return static_cast<float>(le32(p)) * (1.0f / 2147483648.0f);
    else if constexpr (K == Kind::F32) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (K == Kind::F64) {
        double v;
        std::memcpy(&v, p, 8);
        return static_cast<float>(v);
    } else
        return 0.0f;
}

// Writes one mean per whole frame, so 0.8 and 0.2 give 0.5; bytes of an incomplete last frame are
// dropped. BlockAlign and Channels must be positive, which decodeToMonoFloat checks before
// calling, because both are divisors here.
template<Kind K>
void downmix(std::span<const std::uint8_t> bytes, const MixFormat& f, std::vector<float>& out)
{
    const std::size_t frames = bytes.size() / static_cast<std::size_t>(f.BlockAlign);
    const std::size_t step = static_cast<std::size_t>(f.BitsPerSample / 8);
    const float channels = static_cast<float>(f.Channels);
    out.resize(frames);
    const std::uint8_t* base = bytes.data();
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = base + i * static_cast<std::size_t>(f.BlockAlign);
        float sum = 0;
        for (int c = 0; c < f.Channels; ++c) {
            // A channel whose bytes reach past the frame reads as silence.
            std::size_t at = step * static_cast<std::size_t>(c);
            sum += at + step <= static_cast<std::size_t>(f.BlockAlign) ? sampleAt<K>(frame + at) : 0.0f;
        }
        out[i] = sum / channels;
    }
}

} // namespace

float decodeSampleFloat(std::span<const std::uint8_t> s, const MixFormat& f)
{
    const Kind k = kindOf(f);
    const std::size_t need = static_cast<std::size_t>(f.BitsPerSample / 8);
    if (k == Kind::None || s.size() < need)
        return 0.0f;
    switch (k) {
    case Kind::U8:
        return sampleAt<Kind::U8>(s.data());
    case Kind::I16:
        return sampleAt<Kind::I16>(s.data());
    case Kind::I24:
        return sampleAt<Kind::I24>(s.data());
    case Kind::I32:
        return sampleAt<Kind::I32>(s.data());
    case Kind::F32:
        return sampleAt<Kind::F32>(s.data());
    case Kind::F64:
        return sampleAt<Kind::F64>(s.data());
    default:
        return 0.0f;
    }
}

std::vector<float> decodeToMonoFloat(std::span<const std::uint8_t> bytes, const MixFormat& f)
{
    std::vector<float> out;
    if (f.Channels <= 0 || f.BitsPerSample <= 0 || f.BlockAlign <= 0)
        return out;
    switch (kindOf(f)) {
    case Kind::U8:
        downmix<Kind::U8>(bytes, f, out);
        break;
    case Kind::I16:
        downmix<Kind::I16>(bytes, f, out);
        break;
    case Kind::I24:
        downmix<Kind::I24>(bytes, f, out);
        break;
    case Kind::I32:
        downmix<Kind::I32>(bytes, f, out);
        break;
    case Kind::F32:
        downmix<Kind::F32>(bytes, f, out);
        break;
    case Kind::F64:
        downmix<Kind::F64>(bytes, f, out);
        break;
    default:
        // An unknown kind still yields one zero per frame, so the duration is kept.
        downmix<Kind::None>(bytes, f, out);
        break;
    }
    return out;
}

// Each output sample is the mean of the input window it covers. From 48000 to 16000 the ratio is
// 3: 480 samples become 160, the first being the mean of samples 0 to 2. From 44100 it is 2.75625,
// and since the start is cut down and the end rounded, the first windows are 0 to 2 and 2 to 5,
// sharing a sample. Input that is not empty gives at least one sample.
std::vector<float> downsampleFloatMono(std::span<const float> in, int sourceRate, int targetRate)
{
    if (in.empty() || sourceRate < 1 || targetRate < 1 || sourceRate == targetRate)
        return std::vector<float>(in.begin(), in.end());
    const double r = static_cast<double>(sourceRate) / static_cast<double>(targetRate);
    const std::size_t n = in.size();
    auto outLen = static_cast<std::size_t>(std::max<long long>(1, std::llround(static_cast<double>(n) / r)));
    std::vector<float> out(outLen);
    for (std::size_t i = 0; i < outLen; ++i) {
        auto start = static_cast<std::size_t>(r * static_cast<double>(i));
        auto end = static_cast<std::size_t>(std::llround(r * static_cast<double>(i + 1)));
        // These three limits, in this order, leave at least one sample inside the input, so the
        // division below is never by zero. At a ratio of 0.25 the first window is 0 to 0 and is
        // widened to 0 to 1.
        if (start >= n)
            start = n - 1;
        if (end <= start)
            end = start + 1;
        if (end > n)
            end = n;
        float sum = 0;
        for (std::size_t k = start; k < end; ++k)
            sum += in[k];
        out[i] = sum / static_cast<float>(end - start);
    }
    return out;
}

Bytes convertToMonoPCM16(std::span<const std::uint8_t> bytes, const MixFormat& f, int targetRate)
{
    std::vector<float> mono = decodeToMonoFloat(bytes, f);
    if (mono.empty())
        return {};
    if (f.SampleRate != targetRate)
        mono = downsampleFloatMono(mono, f.SampleRate, targetRate);
    Bytes out(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float x = mono[i];
        // Has to come before the clamp, which lets NaN through; converting NaN to an integer is
        // undefined.
        if (std::isnan(x))
            x = 0;
        x = std::clamp(x, -1.0f, 1.0f);
        // The scale is 32767 so that 1.0 still fits: 1.0 gives 32767, -1.0 gives -32767, and 0.5
        // is cut to 16383.
        auto v = static_cast<std::int16_t>(x * 32767.0f);
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    return out;
}

// An odd last byte is ignored. A constant sample of 16384 gives 0.5.
double PCM16RMS(std::span<const std::uint8_t> pcm)
{
    const std::size_t n = pcm.size() / 2;
    if (n == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double v = le16(pcm.data() + 2 * i) / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

// An RMS of 0.05 shows as 0.5, and the meter is full from 0.1 upwards.
double pcm16Level(std::span<const std::uint8_t> pcm) { return std::min(1.0, PCM16RMS(pcm) * 10); }

} // namespace audio
