/*
 * Checks the conversion of captured audio to 16 kHz mono 16-bit samples, using small inputs whose
 * results can be worked out by hand. A stream format is first turned into a mix format or refused;
 * samples are then decoded to float, averaged over channels and over time, and scaled to 16 bits.
 * Further tests take single steps on their own, including the level measure. There are no threads
 * and no shared state, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/audio/Convert.h"
#include "tests/audio/TestUtil.h"

namespace audio {
namespace {

using platform::SampleType;
using namespace audio::testutil;

// A null error means success and want is compared; otherwise want is ignored and the message must
// match exactly.
struct FormatCase {
    const char* name;
    platform::StreamFormat in;
    MixFormat want;
    const char* error;
};

TEST(DecodeWaveFormat, AcceptsWhatTheConvertersReadAndRefusesTheRest)
{
    // Expected values are rate, channels, bits per sample, bytes per frame and whether samples are
    // float. Packed 24-bit stereo gives 2 x 3 = 6 bytes per frame.
    const FormatCase cases[] = {
        { "float stereo 48k", { SampleType::Float32LE, 48000, 2 }, { 48000, 2, 32, 8, true }, nullptr },
        { "int16 stereo 44.1k", { SampleType::Int16LE, 44100, 2 }, { 44100, 2, 16, 4, false }, nullptr },
        { "packed 24-bit", { SampleType::Int24LE, 48000, 2 }, { 48000, 2, 24, 6, false }, nullptr },
        { "int32 mono", { SampleType::Int32LE, 48000, 1 }, { 48000, 1, 32, 4, false }, nullptr },
        { "8-bit mono", { SampleType::UInt8, 8000, 1 }, { 8000, 1, 8, 1, false }, nullptr },
        { "float64", { SampleType::Float64LE, 96000, 2 }, { 96000, 2, 64, 16, true }, nullptr },
        { "a-law", { SampleType::ALaw, 8000, 1 }, {}, "unsupported sample format: alaw" },
        { "big endian", { SampleType::Int16BE, 44100, 2 }, {}, "unsupported sample format: s16be" },
        { "unknown", { SampleType::Unknown, 44100, 2 }, {}, "unsupported sample format: unknown" },
        { "no rate", { SampleType::Int16LE, 0, 2 }, {}, "empty mix format" },
        { "no channels", { SampleType::Int16LE, 16000, 0 }, {}, "empty mix format" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decodeWaveFormat(c.in);
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message(), c.error);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error().message();
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(ConvertToMonoPCM16, FloatStereo48kPacketGivesMeanOfThreeFramesOfBothChannels)
{
    std::vector<float> frames;
    for (int i = 0; i < 480; ++i) {
        frames.push_back(i % 3 == 0 ? 0.6f : 0.3f); // left: mean over 3 frames 0.4
        frames.push_back(0.2f);                     // right
    }
    // Three input frames make one output sample, so 480 become 160. The left mean of 0.4 and the
    // right 0.2 mix to 0.3.
    MixFormat f { 48000, 2, 32, 8, true };
    auto out = samplesOf(convertToMonoPCM16(floatFrames(frames), f));
    ASSERT_EQ(out.size(), 160u);
    for (int s : out)
        EXPECT_NEAR(s, 0.3 * 32767, 1);
}

TEST(ConvertToMonoPCM16, Int16At44100UsesOverlappingWindows)
{
    // Left and right both carry k * 64 for frame k.
    std::vector<int> interleaved;
    // The largest value is 440 x 64 = 28160, so the ramp stays inside 16 bits.
    for (int k = 0; k < 441; ++k) {
        interleaved.push_back(k * 64);
        interleaved.push_back(k * 64);
    }
    MixFormat f { 44100, 2, 16, 4, false };
    auto out = samplesOf(convertToMonoPCM16(pcm16(interleaved), f));
    ASSERT_EQ(out.size(), 160u);
    // Window 0 is frames 0..2 (mean 1), window 1 frames 2..5 (mean 3.5):
    // frame 2 is shared because 2.75625 x 2 = 5.5125 rounds up.
    EXPECT_EQ(out[0], static_cast<int>(64.0f / 32768.0f * 32767.0f));
    // 3.5 x 64 = 224, which scales to just under 224 and is cut to 223.
    EXPECT_EQ(out[1], static_cast<int>(224.0f / 32768.0f * 32767.0f));
}

TEST(ConvertToMonoPCM16, PackedAndNarrowIntegerFormatsAreDecodedNotSilenced)
{
    // 24-bit stereo, left +0.5, right -0.25.
    Bytes b24;
    for (int i = 0; i < 480; ++i) {
        // Divided by 2^23 these are 0.5 and -0.25, so a mixed frame is 0.125. The bytes go out
        // lowest first and without padding.
        for (std::int32_t v : { 0x400000, -0x200000 }) {
            b24.push_back(static_cast<std::uint8_t>(v & 0xFF));
            b24.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
            b24.push_back(static_cast<std::uint8_t>((v >> 16) & 0xFF));
        }
    }
    auto out24 = samplesOf(convertToMonoPCM16(b24, { 48000, 2, 24, 6, false }));
    ASSERT_EQ(out24.size(), 160u);
    EXPECT_EQ(out24[17], static_cast<int>(0.125f * 32767.0f));

    // 8-bit unsigned mono at 8 kHz: 192 is +0.5; rates below 16 kHz repeat.
    Bytes b8(80, 192);
    auto out8 = samplesOf(convertToMonoPCM16(b8, { 8000, 1, 8, 1, false }));
    ASSERT_EQ(out8.size(), 160u);
    // (192 - 128) / 128 = 0.5, and 0.5 x 32767 = 16383.5 is cut to 16383.
    EXPECT_EQ(out8[0], 16383);
    EXPECT_EQ(out8[159], 16383);
}

TEST(ConvertToMonoPCM16, Mono16kIsScaledBy32767AndTruncated)
{
    // Input already in the target format is still rescaled: 1000 / 32768 x 32767 = 999.97 becomes
    // 999.
    auto out = samplesOf(convertToMonoPCM16(pcm16({ 1000, -1000, 32767, -32768 }), kPCM16Mono16k));
    EXPECT_EQ(out, (std::vector<int> { 999, -999, 32766, -32767 }));
}

TEST(ConvertToMonoPCM16, FullScaleIsLimitedAndNaNBecomesZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto out = samplesOf(convertToMonoPCM16(floatFrames({ 1.0f, -1.0f, 1.7f, -3.0f, nan }), { 16000, 1, 32, 4, true }));
    // The lower limit is -32767, not -32768, since -1.0 is scaled by 32767 too. NaN needs a case
    // of its own because converting it to an integer is undefined.
    EXPECT_EQ(out, (std::vector<int> { 32767, -32767, 32767, -32767, 0 }));
}

TEST(ConvertToMonoPCM16, PartialFrameAndEmptyInputGiveNothingExtra)
{
    MixFormat f { 16000, 2, 16, 4, false };
    EXPECT_TRUE(convertToMonoPCM16({}, f).empty());
    // Three values are one and a half stereo frames; the half is dropped and one mono sample of
    // two bytes remains.
    EXPECT_EQ(convertToMonoPCM16(pcm16({ 100, 100, 5 }), f).size(), 2u);
    // With no channels and a frame size of zero, frames cannot be counted, so the result is empty.
    EXPECT_TRUE(convertToMonoPCM16(pcm16({ 1, 2 }), { 16000, 0, 16, 0, false }).empty());
}

TEST(DownsampleFloatMono, OutputLengths)
{
    struct Case {
        std::size_t in;
        int from, to;
        std::size_t want;
    } cases[] = {
        { 480, 48000, 16000, 160 }, { 441, 44100, 16000, 160 }, { 80, 8000, 16000, 160 },
        { 1, 48000, 16000, 1 },     { 160, 16000, 16000, 160 }, { 0, 48000, 16000, 0 },
        { 100, 0, 16000, 100 },     { 960, 96000, 16000, 160 },
    };
    // One frame at 48 kHz is a third of an output sample but still yields 1, and a source rate of
    // 0 leaves the 100 samples as they are. Averaging or repeating a constant must give the same
    // constant.
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " at " << c.from);
        std::vector<float> in(c.in, 0.25f);
        auto out = downsampleFloatMono(in, c.from, c.to);
        EXPECT_EQ(out.size(), c.want);
        for (float v : out)
            EXPECT_FLOAT_EQ(v, 0.25f);
    }
}

TEST(DecodeSampleFloat, ShortDataAndUndefinedWidthsReadZero)
{
    Bytes one { 0x00 };
    // One byte is too short for a 16-bit sample.
    EXPECT_EQ(decodeSampleFloat(one, { 16000, 1, 16, 2, false }), 0.0f);
    Bytes four { 0, 0, 0, 0x40 };
    // There are enough bytes here, but 12 bits is not a width the decoder knows.
    EXPECT_EQ(decodeSampleFloat(four, { 16000, 1, 12, 2, false }), 0.0f);
    // Read lowest byte first this is 0x40000000, and divided by 2^31 it is 0.5.
    EXPECT_FLOAT_EQ(decodeSampleFloat(four, { 16000, 1, 32, 4, false }), 0.5f);
}

TEST(Level, RmsTimesTenCappedAtOne)
{
    EXPECT_EQ(pcm16Level({}), 0.0);
    EXPECT_EQ(pcm16Level(Bytes { 0x7F }), 0.0);
    // This is about 0.305, while 3300 below would reach 1.007 and is capped.
    EXPECT_NEAR(pcm16Level(pcm16Constant(100, 1000)), 10 * 1000 / 32768.0, 1e-9);
    EXPECT_EQ(pcm16Level(pcm16Constant(100, 3300)), 1.0);
    EXPECT_NEAR(PCM16RMS(pcm16({ 16384, -16384 })), 0.5, 1e-12);
}

} // namespace
} // namespace audio
