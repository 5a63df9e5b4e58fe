/*
 * Checks the shared audio state and the clipping detection with plain values and no threads or
 * sound backend. State updates go in one by one and are read back through snapshots or through
 * subscriber queues, which receive a snapshot for each announced change. The clipping tests work
 * at two levels: a run of loud samples inside one packet makes an event, and several events spread
 * over time raise the warning. Times are passed in as arguments, so no test has to wait.
 */
#include <gtest/gtest.h>

#include "internal/audio/ClipDetector.h"
#include "internal/audio/State.h"
#include "tests/audio/TestUtil.h"

namespace audio {
namespace {

using namespace std::chrono_literals;
using namespace audio::testutil;

// The first value is taken as it is, later ones are blended as 0.65 * old + 0.35 * new, and input
// is clamped to 0..1. So 1, 0, 0 gives 1, 0.65, 0.4225. In the last case -0.2 becomes 0 and the
// next value gives 0.35, not 1: a level of 0 must not be mistaken for "no value yet".
TEST(State, LevelSmoothing)
{
    struct Case {
        std::vector<double> in;
        std::vector<double> want;
    } cases[] = {
        { { 1, 0, 0 }, { 1, 0.65, 0.4225 } },
        { { 0.5 }, { 0.5 } },
        { { 1.7 }, { 1 } },
        { { -0.2, 1 }, { 0, 0.35 } },
    };
    for (auto& c : cases) {
        State s;
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            s.UpdateLevel(c.in[i]);
            EXPECT_NEAR(s.Snapshot().Level, c.want[i], 1e-12) << "step " << i;
        }
    }
}

TEST(State, ClippingAnnouncesOnlyChangesOtherUpdatesAlways)
{
    State s;
    auto sub = s.Subscribe(16);
    s.UpdateClipping(false);
    EXPECT_EQ(sub.queue->size(), 0u);
    s.UpdateClipping(true);
    s.UpdateClipping(true);
    EXPECT_EQ(sub.queue->size(), 1u);
    s.UpdateLastError("x");
    s.UpdateLastError("x");
    s.UpdateCaptureRunning(false);
    s.UpdateSelectedDevice("a");
    s.UpdateDevices({});
    // One clipping change plus five other updates. The repeated "x" and the capture flag that was
    // already false count too.
    EXPECT_EQ(sub.queue->size(), 6u);
}

TEST(State, SubscriberGetsCurrentSnapshotOnlyAfterFirstUpdate)
{
    State s;
    auto early = s.Subscribe(4);
    EXPECT_EQ(early.queue->size(), 0u);
    Device d { "audioinput", "Mic", "mic1" };
    s.UpdateDevices({ d });
    auto late = s.Subscribe(4);
    auto first = late.queue->tryPop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Devices, std::vector<Device> { d });
    EXPECT_NE(first->UpdatedAt.time_since_epoch().count(), 0);
}

TEST(State, FullQueueKeepsNewestAndUnsubscribeClosesOnce)
{
    State s;
    auto sub = s.Subscribe(0); // one slot
    for (int i = 0; i < 5; ++i)
        s.UpdateLastError(std::to_string(i));
    auto only = sub.queue->tryPop();
    ASSERT_TRUE(only);
    EXPECT_EQ(only->LastError, "4");
    sub.unsubscribe();
    EXPECT_TRUE(sub.queue->closed());
    sub.unsubscribe();
    s.UpdateLastError("after");
    EXPECT_EQ(sub.queue->size(), 0u);
}

TEST(State, SnapshotIsAPrivateCopy)
{
    State s;
    s.UpdateDevices({ Device { "audioinput", "A", "a" } });
    auto snap = s.Snapshot();
    snap.Devices.clear();
    EXPECT_EQ(s.Snapshot().Devices.size(), 1u);
}

const MixFormat kMono16 = kPCM16Mono16k;

Bytes run(std::vector<int> samples) { return pcm16(samples); }

TEST(ClipRun, ThreeSamplesInARowOnOneChannel)
{
    const int c98 = static_cast<int>(std::ceil(0.98 * 32768)); // 32113
    // Samples are interleaved, so a run is counted per channel. In the last stereo case the left
    // channel holds three loud samples in a row, although zeros lie between them in the buffer.
    // The value -32768 is included because its magnitude does not fit in 16 bits.
    struct Case {
        const char* name;
        Bytes bytes;
        MixFormat f;
        bool want;
    } cases[] = {
        { "three at 0.98", run({ 0, c98, c98, c98, 0 }), kMono16, true },
        { "three negative", run({ -c98, -c98, -32768 }), kMono16, true },
        { "two then 0.5", run({ 32440, 32440, 16384, 32440 }), kMono16, false },
        // Stereo: alternating channels never make three on one channel.
        { "split across channels", run({ 32767, 0, 0, 32767, 32767, 0, 0, 32767 }), { 16000, 2, 16, 4, false }, false },
        { "one channel of stereo", run({ 32767, 0, 32767, 0, 32767, 0 }), { 16000, 2, 16, 4, false }, true },
        { "empty format", run({ 32767, 32767, 32767 }), {}, false },
    };
    for (auto& c : cases)
        EXPECT_EQ(hasClipRun(c.bytes, c.f), c.want) << c.name;
}

TEST(ClipDetector, ThreeEventsAtLeast100msApartWithin2s)
{
    const Bytes clip = run({ 32767, 32767, 32767 });
    const Bytes quiet = run({ 0, 0, 0 });
    const core::TimePoint t0 {};

    ClipDetector d;
    EXPECT_FALSE(d.observe(clip, kMono16, t0));
    EXPECT_FALSE(d.observe(clip, kMono16, t0 + 50ms)); // same event
    EXPECT_FALSE(d.observe(clip, kMono16, t0 + 150ms));
    // Events count at 0, 150 and 300 ms, and the third raises the warning. It then lasts 3 s from
    // that event, so it still holds at 3299 ms and is over at 3300 ms.
    EXPECT_TRUE(d.observe(clip, kMono16, t0 + 300ms));
    EXPECT_TRUE(d.observe(quiet, kMono16, t0 + 3299ms));
    EXPECT_FALSE(d.observe(quiet, kMono16, t0 + 3300ms));

    ClipDetector spaced;
    EXPECT_FALSE(spaced.observe(clip, kMono16, t0));
    EXPECT_FALSE(spaced.observe(clip, kMono16, t0 + 1100ms));
    // The first and third events lie 2.2 s apart, so the 2 s window never holds three.
    EXPECT_FALSE(spaced.observe(clip, kMono16, t0 + 2200ms));
}

TEST(ClipDetector, RunsDoNotContinueAcrossPackets)
{
    ClipDetector d;
    const core::TimePoint t0 {};
    // Two loud samples end one packet and one begins the next. If runs carried over, events at 1,
    // 201 and 401 ms would raise the warning in the third round, so the loop needs at least three.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(d.observe(run({ 0, 32767, 32767 }), kMono16, t0 + i * 200ms));
        EXPECT_FALSE(d.observe(run({ 32767, 0 }), kMono16, t0 + i * 200ms + 1ms));
    }
}

} // namespace
} // namespace audio
