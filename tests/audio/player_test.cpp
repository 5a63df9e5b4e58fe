/*
 * Drives the player against a fake audio system and a manual clock, so the length of a clip is
 * simulated time. Mono 16-bit samples are converted to the device's rate, channels and sample type
 * and written to a render stream, with levels reported along the way. The fake logs the bytes
 * written and the stream calls made, and the tests read that log afterwards. Because playback
 * blocks until it is done, full playbacks run on a second thread while the test moves the clock.
 * The last tests check the conversion functions alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "internal/audio/Player.h"
#include "internal/platform/FakeAudio.h"
#include "tests/audio/TestUtil.h"

namespace audio {
namespace {

using namespace std::chrono_literals;
using namespace audio::testutil;
using platform::SampleType;
using Dir = platform::AudioSystem::Direction;

// The order of the members matters: the fake takes the clock and the player takes the fake, so
// they are built in this order and destroyed in reverse.
struct PlayerTest : ::testing::Test {
    core::ManualClock clock;
    std::shared_ptr<platform::FakeAudio> fake = std::make_shared<platform::FakeAudio>(clock);
    Player player { fake };

    void SetUp() override
    {
        fake->setEndpoints(Dir::Render, { { "spk", "Speakers " }, { "hdmi", "" } }, "spk");
    }

    // Plays on a thread while the clock moves in 10 ms steps.
    core::Result<> playAndAdvance(const std::string& id, const Bytes& pcm, int rate, PlaybackOptions opts = {},
        const std::function<void(int)>& onStep = {})
    {
        auto ctx = core::Context::background(clock);
        // The lambda refers to this function's arguments, so the call must have ended before
        // returning; the loop and get() see to that.
        auto fut = std::async(std::launch::async, [&] { return player.PlayWithOptions(ctx, id, pcm, rate, opts); });
        for (int step = 0; fut.wait_for(0s) != std::future_status::ready; ++step) {
            // Time moves when the player is waiting for it. The limit of 20 ms in real time lets
            // the loop notice that playback has ended and no sleeper will come.
            if (clock.waitForSleepers(1, 20ms))
                clock.advance(10ms);
            if (onStep)
                onStep(step);
        }
        return fut.get();
    }
};

TEST_F(PlayerTest, ListsOutputsWithTheDefaultMarked)
{
    auto list = player.ListDevices();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The name loses its trailing space and the default gets a prefix. The hdmi output has an
    // empty name, so its identifier is shown.
    EXPECT_EQ((*list)[0].Label, "默认输出设备 - Speakers");
    EXPECT_EQ((*list)[0].Kind, "audiooutput");
    EXPECT_EQ((*list)[1].Label, "hdmi");
    EXPECT_EQ((*list)[1].ChannelCount, 0);
    fake->failListing(Dir::Render, core::Error("no server"));
    EXPECT_FALSE(player.ListDevices());
}

TEST_F(PlayerTest, ArgumentChecks)
{
    auto ctx = core::Context::background(clock);
    // An empty clip succeeds even with a rate of 0, and the device is not opened for it.
    EXPECT_TRUE(player.Play(ctx, "spk", {}, 0));
    EXPECT_EQ(fake->openAttempts("spk"), 0);
    auto r = player.Play(ctx, "spk", pcm16({ 1, 2 }), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "play: sampleRate 必须为正数");
    // One byte holds no whole 16-bit sample, so there is nothing to convert.
    r = player.Play(ctx, "spk", Bytes { 0x01 }, 24000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "play: 音频格式转换失败");
    EXPECT_EQ(fake->openAttempts("spk"), 1);
    const core::Error missing("pa_context_get_sink_info_by_name failed: No such entity");
    fake->failOpen("nope", missing);
    r = player.Play(ctx, "nope", pcm16({ 1 }), 24000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "打开播放设备失败: pa_context_get_sink_info_by_name failed: No such entity");
    // The prefix added to the text must keep the original error recognisable.
    EXPECT_TRUE(r.error().is(missing));
}

TEST_F(PlayerTest, PlaysOutAtDoubleRateOnBothChannelsAndReportsLevels)
{
    std::vector<double> levels;
    PlaybackOptions opts;
    opts.OnLevel = [&](double l) { levels.push_back(l); };
    const Bytes clip = pcm16Constant(2400, 16384); // 100 ms at 24 kHz
    ASSERT_TRUE(playAndAdvance("", clip, 24000, opts));
    auto log = fake->renders().back();
    EXPECT_EQ(log->id, "");
    auto written = log->written();
    // 100 ms at 48 kHz are 4800 frames of two 4-byte floats.
    ASSERT_EQ(written.size(), 4800u * 8);
    float l, r;
    // Frame 1000 lies well inside the clip, and 16384 / 32768 = 0.5 must appear on both channels.
    std::memcpy(&l, written.data() + 8 * 1000, 4);
    std::memcpy(&r, written.data() + 8 * 1000 + 4, 4);
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_TRUE(log->started() && log->ended() && log->stopped() && log->closed());
    ASSERT_GE(levels.size(), 2u);
    // An RMS of 0.5 times ten is capped at 1.0. The closing 0 lets a level display fall back when
    // the sound ends.
    EXPECT_EQ(levels.front(), 1.0);
    EXPECT_EQ(levels.back(), 0.0);
}

TEST_F(PlayerTest, DeviceFormats)
{
    struct Case {
        const char* name;
        platform::StreamFormat f;
        // A volume of 0 plays at full level: 0.5 x 32767 is cut to 16383, bytes FF 3F.
        double volume;
        int sample;       // 16-bit input
        Bytes wantFirst;  // bytes of the first frame
    } cases[] = {
        { "int32 full scale", { SampleType::Int32LE, 24000, 1 }, 1, 32767, { 0x00, 0x00, 0xFF, 0x7F } },
        { "int32 minus one", { SampleType::Int32LE, 24000, 1 }, 1, -32768, { 0x00, 0x00, 0x00, 0x80 } },
        { "int16 volume 0 plays at 1", { SampleType::Int16LE, 24000, 1 }, 0, 16384, { 0xFF, 0x3F } },
        { "int16 volume 2 clamps", { SampleType::Int16LE, 24000, 1 }, 2, 24576, { 0xFF, 0x7F } },
        { "packed 24-bit is not silence", { SampleType::Int24LE, 24000, 1 }, 1, 16384, { 0xFF, 0xFF, 0x3F } },
        { "8-bit", { SampleType::UInt8, 24000, 2 }, 1, -16384, { 0x41, 0x41 } },
    };
    // Clip and device share one rate, so the first frame is not resampled. At volume 2, 24576 /
    // 32768 x 2 = 1.5 is limited to 1 and gives 0x7FFF. For 8 bits, -0.5 x 127 = -63.5 is cut to
    // -63 and shifted by 128 to 65, which is 0x41, on both channels.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setFormat("dev", c.f);
        PlaybackOptions o;
        o.Volume = c.volume;
        ASSERT_TRUE(playAndAdvance("dev", pcm16Constant(240, c.sample), 24000, o));
        auto w = fake->renders().back()->written();
        ASSERT_GE(w.size(), c.wantFirst.size());
        EXPECT_EQ(Bytes(w.begin(), w.begin() + static_cast<long>(c.wantFirst.size())), c.wantFirst);
    }
    // The format is refused as part of opening, so its message comes behind the prefix for a
    // failed open.
    fake->setFormat("dev", { SampleType::ALaw, 8000, 1 });
    auto r = playAndAdvance("dev", pcm16Constant(240, 1), 24000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "打开播放设备失败: unsupported sample format: alaw");
}

TEST_F(PlayerTest, CancellingStopsAtOnceAndReportsLevelZero)
{
    std::vector<double> levels;
    PlaybackOptions opts;
    opts.OnLevel = [&](double l) { levels.push_back(l); };
    auto ctx = core::Context::background(clock).withCancel();
    const Bytes clip = pcm16Constant(24000 * 5, 8000);
    auto fut = std::async(std::launch::async, [&] { return player.PlayWithOptions(ctx, "spk", clip, 24000, opts); });
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(10ms);
    }
    // The player is asleep again and the clock will not move any more, so returning at all shows
    // that cancelling ends the wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    ctx.cancel();
    auto r = fut.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(core::ErrCanceled));
    EXPECT_EQ(levels.back(), 0.0);
    auto log = fake->renders().back();
    EXPECT_TRUE(log->stopped());
    // A cancelled stream is stopped without being ended, unlike one that plays out.
    EXPECT_FALSE(log->ended());
    // The whole clip would be 240000 frames; after 50 ms, less than one second's 48000 may have
    // been handed over.
    EXPECT_LT(log->written().size(), 48000u * 8);
}

TEST(PlayerConversion, ResampleLinear)
{
    std::vector<float> in { 0, 1, 0, -1 };
    auto up = resampleFloatMonoLinear(in, 24000, 48000);
    ASSERT_EQ(up.size(), 8u);
    // Output 1 sits at input position 0.5, halfway between 0 and 1.
    EXPECT_FLOAT_EQ(up[1], 0.5f);
    EXPECT_FLOAT_EQ(up[7], -1.0f); // past the last pair: the last sample
    EXPECT_EQ(resampleFloatMonoLinear(in, 48000, 48000), in);
    // Four samples at a sixth of the rate are less than one, yet one still comes out.
    EXPECT_EQ(resampleFloatMonoLinear(in, 48000, 8000).size(), 1u);
    EXPECT_TRUE(convertFloatMonoToDeviceFormat({}, 24000, { 48000, 2, 32, 8, true }).empty());
    EXPECT_TRUE(convertFloatMonoToDeviceFormat(in, 24000, { 48000, 0, 32, 0, true }).empty());
}

TEST(PlayerConversion, WriteSampleWidthsTheFormatDoesNotDefineStaySilent)
{
    Bytes b(4, 0);
    // Neither 12-bit integers nor 16-bit floats are defined, so the zeros must remain.
    writeSample(b, 12, false, 1.0f);
    EXPECT_EQ(b, Bytes(4, 0));
    writeSample(b, 16, true, 1.0f);
    EXPECT_EQ(b, Bytes(4, 0));
}

} // namespace
} // namespace audio
