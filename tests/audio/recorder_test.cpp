/*
 * Drives a recorder against a fake sound backend and a clock that the tests move by hand, and
 * checks the chunks, errors and flags that come out. Audio pushed into a fake feed is turned into
 * 16 kHz mono, cut into chunks and handed to subscriber queues, while a shared state object
 * collects devices, level, errors and flags. Capture runs on a task of its own, so a test waits
 * for a condition (a feed opened, a chunk queued, a sleeper on the clock) before it takes the next
 * step. Moving the clock before the task sleeps on it would start the wait late, and the expected
 * event would not come.
 */
#include <future>
#include <thread>

#include "tests/audio/RecorderFixture.h"

namespace audio {
namespace {

using namespace audio::testutil;

// The recorder made here shares the fake backend, the state and the clock with the fixture's own,
// so the same helpers observe either one. It serves the tests that need Stop to arrive while Start
// is still waiting.
struct RecorderTest : RecorderFixture {
    // A recorder whose capture task waits before its first opening until
    // `released` is ready.
    std::shared_ptr<Recorder> heldRecorder(std::shared_future<void> released)
    {
        RecorderOptions o;
        o.audio = fake;
        o.processes = procs;
        o.clock = &clock;
        // The future is shared because the lambda captures it by copy, which a plain std::future
        // does not allow. wait() blocks a real thread, so moving the test clock does not free the
        // task. A test must set the promise before it joins a thread that depends on the task, or
        // the join never returns.
        o.testAudioPath = [released] {
            released.wait();
            return std::string();
        };
        return NewRecorder(state, o);
    }
};

// Capacities of 0 and below are raised to one slot. With two slots and chunks 0 to 4 published,
// each new chunk pushes out the oldest, so 3 and 4 remain. Publishing happens on the test's own
// thread, so a publish that waited for room would hang here.
TEST_F(RecorderTest, FanOutDropsOldestForASlowSubscriberAndNeverWaits)
{
    auto slow = rec->SubscribeChunks(2);
    auto tiny = rec->SubscribeChunks(0);
    auto negative = rec->SubscribeChunks(-3);
    auto all = rec->SubscribeChunks(16);
    for (int i = 0; i < 5; ++i)
        rec->publishChunk(chunkOf(pcm16({ i }), 1));
    EXPECT_EQ(slow.queue->size(), 2u);
    EXPECT_EQ(samplesOf(*slow.queue->tryPop()->Audio)[0], 3);
    EXPECT_EQ(samplesOf(*slow.queue->tryPop()->Audio)[0], 4);
    EXPECT_EQ(tiny.queue->capacity(), 1u);
    EXPECT_EQ(negative.queue->capacity(), 1u);
    EXPECT_EQ(all.queue->size(), 5u);
}

TEST_F(RecorderTest, ChunksShareOneBufferAndUnsubscribeIsIdempotent)
{
    auto a = rec->SubscribeChunks(4);
    auto b = rec->SubscribeChunks(4);
    rec->publishChunk(chunkOf(pcm16({ 7 }), 1));
    // Compares addresses, not contents: both queues must hold the same buffer, so a subscriber
    // that wrote into it would change what the others hear.
    EXPECT_EQ(a.queue->tryPop()->Audio.get(), b.queue->tryPop()->Audio.get());
    a.unsubscribe();
    a.unsubscribe();
    EXPECT_TRUE(a.queue->closed());
    rec->publishChunk(chunkOf(pcm16({ 8 }), 1));
    EXPECT_EQ(a.queue->size(), 0u);
    EXPECT_EQ(b.queue->size(), 1u);
}

TEST_F(RecorderTest, ASubscriptionEndsWhenItGoes)
{
    // A second owner of the queue, so that its closed flag and size can still be read after the
    // subscription is destroyed.
    std::shared_ptr<core::BoundedQueue<PCMChunk>> dropped;
    {
        auto sub = rec->SubscribeChunks(4);
        dropped = sub.queue;
    }
    EXPECT_TRUE(dropped->closed()) << "a subscription that went is not fed";
    rec->publishChunk(chunkOf(pcm16({ 9 }), 1));
    EXPECT_EQ(dropped->size(), 0u);

    // The moved-from subscription stays alive beside the new one, and must have given up its hold
    // on the queue: the chunk has to arrive through the new owner.
    auto moved = rec->SubscribeChunks(4);
    auto kept = std::move(moved);
    rec->publishChunk(chunkOf(pcm16({ 10 }), 1));
    EXPECT_EQ(kept.queue->size(), 1u) << "moving a subscription keeps it";
}

// 5 ms is raised to 20 ms. Samples follow from 16 kHz: 16000 * 20 / 1000 = 320, and 16000 * 80 /
// 1000 = 1280.
TEST_F(RecorderTest, ChunkDurationHasAFloor)
{
    rec->SetChunkDurationMS(5);
    EXPECT_EQ(rec->ChunkDurationMS(), 20);
    EXPECT_EQ(rec->samplesPerChunk(), 320);
    rec->SetChunkDurationMS(80);
    EXPECT_EQ(rec->samplesPerChunk(), 1280);
}

TEST_F(RecorderTest, RefreshListsEndpointsAndRepairsTheChoice)
{
    struct Case {
        const char* name;
        std::string chosen;
        std::string defaultId;
        std::string wantChoice;
        bool wantPlaceholder;
    } cases[] = {
        { "nothing chosen takes the default", "", "mic1", "mic1", false },
        { "a listed choice stays", "mic2", "mic1", "mic2", false },
        { "an unplugged microphone falls back to the default", "gone", "mic1", "mic1", false },
        { "no default leaves nothing chosen", "gone", "", "", false },
        { "an application that is not running stays chosen", "app:vlc", "mic1", "app:vlc", true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Covers both label rules: blanks around a name are trimmed, and an endpoint with an empty
        // name is shown by its id. The same recorder runs through all cases, so the choice is set
        // anew for each one.
        fake->setEndpoints(Dir::Capture, { { "mic1", "  USB Mic " }, { "mic2", "" } }, c.defaultId);
        rec->SetSelectedDevice(c.chosen);
        ASSERT_TRUE(rec->RefreshDevices());
        EXPECT_EQ(rec->SelectedDevice(), c.wantChoice);
        auto snap = state->Snapshot();
        if (!c.wantChoice.empty()) {
            EXPECT_EQ(snap.SelectedDeviceID, c.wantChoice);
        }
        // An ASSERT, because the lines below index the first two entries and would read past the
        // end of a shorter list.
        ASSERT_GE(snap.Devices.size(), 2u);
        // The prefix marks the system default, not the chosen device: it stays on mic1 even when
        // mic2 is chosen.
        EXPECT_EQ(snap.Devices[0].Label, c.defaultId == "mic1" ? "默认麦克风 - USB Mic" : "USB Mic");
        EXPECT_EQ(snap.Devices[1].Label, "mic2");
        EXPECT_EQ(snap.Devices[0].Kind, "audioinput");
        EXPECT_EQ(snap.Devices[0].ChannelCount, 1);
        EXPECT_EQ(snap.Devices[0].SampleRate, 16000);
        if (c.wantPlaceholder) {
            ASSERT_EQ(snap.Devices.size(), 3u);
            EXPECT_EQ(snap.Devices[2].Label, "电脑声音·vlc（未打开）");
            EXPECT_EQ(snap.Devices[2].Kind, "apploopback");
            EXPECT_EQ(snap.Devices[2].DeviceID, "app:vlc");
        } else {
            EXPECT_EQ(snap.Devices.size(), 2u);
        }
    }
}

TEST_F(RecorderTest, RefreshFailureIsShownUnlessAnApplicationIsChosen)
{
    fake->failListing(Dir::Capture, core::Error("pa_context_get_source_info_list failed: Connection terminated"));
    rec->SetSelectedDevice("mic1");
    auto r = rec->RefreshDevices();
    ASSERT_FALSE(r);
    EXPECT_EQ(state->Snapshot().LastError, "pa_context_get_source_info_list failed: Connection terminated");

    // The backend still refuses to list, yet the refresh succeeds: a chosen application needs no
    // endpoint list, and its placeholder is the single entry.
    rec->SetSelectedDevice("app:vlc");
    ASSERT_TRUE(rec->RefreshDevices());
    auto snap = state->Snapshot();
    ASSERT_EQ(snap.Devices.size(), 1u);
    EXPECT_EQ(snap.Devices[0].DeviceID, "app:vlc");
    EXPECT_EQ(snap.LastError, ""); // idle: cleared
}

// A server that stalls fails the device listing while capture runs; once
// it answers again, capture delivers and that failure is over, whatever the
// listing still says.
TEST_F(RecorderTest, AListingFailureIsOverOnceCaptureDeliversAgain)
{
    auto sub = rec->SubscribeChunks(16);
    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    ASSERT_TRUE(feed);
    const std::string stalled = "pa_context_get_source_info_list failed: Timeout";
    fake->failListing(Dir::Capture, core::Error(stalled));
    ASSERT_FALSE(rec->RefreshDevices());
    EXPECT_EQ(state->Snapshot().LastError, stalled);
    pushChunkWorth(*feed);
    // The state is read as soon as the chunk is popped, so the recorder has to clear the error
    // before it publishes the chunk. The other order would make the next check fail now and then.
    ASSERT_TRUE(next(*sub.queue));
    EXPECT_EQ(state->Snapshot().LastError, "");
    EXPECT_TRUE(state->Snapshot().CaptureRunning);
}

// A device that delivered and then gives nothing (a sound server that
// stalls) is a failure while it lasts: said once 3 s have passed without a
// packet, over with the next packet.
TEST_F(RecorderTest, AnInputThatStopsDeliveringIsAFailureUntilSoundComesAgain)
{
    auto sub = rec->SubscribeChunks(16);
    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    ASSERT_TRUE(feed);
    // Nothing delivered yet: no stall to speak of.
    for (int i = 0; i < 400; ++i)
        tick();
    EXPECT_EQ(state->Snapshot().LastError, "");
    pushChunkWorth(*feed);
    ASSERT_TRUE(next(*sub.queue));
    // These 299 ticks stay short of the limit and the 20 ms step after them crosses it. The count
    // runs from the last packet, so the 400 ticks before the first packet do not matter.
    for (int i = 0; i < 299; ++i)
        tick();
    EXPECT_EQ(state->Snapshot().LastError, "") << "not yet 3 s";
    tick(20ms);
    EXPECT_TRUE(state->Snapshot().LastFailure.is(ErrNoSoundArrives)) << state->Snapshot().LastError;
    pushChunkWorth(*feed);
    ASSERT_TRUE(next(*sub.queue));
    EXPECT_EQ(state->Snapshot().LastError, "");
    EXPECT_TRUE(state->Snapshot().LastFailure.ok());
}

TEST_F(RecorderTest, StartWithoutAnyDeviceFails)
{
    fake->setEndpoints(Dir::Capture, {}, "");
    auto r = rec->Start();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrNoCaptureDevice));
    EXPECT_EQ(state->Snapshot().LastError, "no active capture device found");
}

// A chunk of 80 ms is 1280 samples of two bytes, hence 2560 bytes. Status 0 marks the first chunk
// after an opening and 1 the ones that follow.
TEST_F(RecorderTest, CapturesChunksOf80msFromA48kStereoFloatEndpoint)
{
    auto sub = rec->SubscribeChunks(16);
    ASSERT_TRUE(rec->Start());
    EXPECT_TRUE(state->Snapshot().CaptureRunning);
    EXPECT_EQ(rec->CaptureDeviceID(), "mic1");
    auto feed = fake->waitCapture(1);
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->started());
    pushChunkWorth(*feed);
    pushChunkWorth(*feed);
    auto first = next(*sub.queue);
    auto second = next(*sub.queue);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Status, 0);
    EXPECT_EQ(second->Status, 1);
    EXPECT_EQ(first->audio().size(), 2560u);
    EXPECT_EQ(first->DeviceID, "mic1");
    EXPECT_EQ(first->SampleRate, 16000);
    // The conversion cuts off the fraction: 0.1 * 32767 = 3276.7 becomes 3276. Rounding to the
    // nearest value would give 3277 and fail.
    EXPECT_EQ(samplesOf(*first->Audio)[100], static_cast<int>(0.1f * 32767.0f));
    // The level is not the plain amplitude: samples of about a tenth of full scale already read
    // above 0.9.
    EXPECT_GT(state->Snapshot().Level, 0.9);
}

TEST_F(RecorderTest, ASilentPacketBecomesZerosOfItsLength)
{
    auto sub = rec->SubscribeChunks(16);
    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    // The packets carry 0.5 as data on purpose: the silent flag must win over the content. Eight
    // packets of 160 output samples make one full chunk, so silence keeps its place in time.
    for (int i = 0; i < 8; ++i)
        feed->push(packet48k(0.5f), /*silent=*/true);
    auto c = next(*sub.queue);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->audio().size(), 2560u);
    EXPECT_EQ(pcm16Level(c->audio()), 0.0);
}

// Start reports the failure of the first opening to its caller instead of retrying, and leaves no
// device marked as in use.
TEST_F(RecorderTest, AFormatTheConvertersCannotReadFailsTheFirstOpening)
{
    fake->setFormat("mic1", { platform::SampleType::ALaw, 8000, 1 });
    auto r = rec->Start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unsupported sample format: alaw");
    auto snap = state->Snapshot();
    EXPECT_FALSE(snap.CaptureRunning);
    EXPECT_EQ(snap.LastError, "unsupported sample format: alaw");
    EXPECT_EQ(rec->CaptureDeviceID(), "");
    // The refused stream was released, and a later Start begins afresh.
    EXPECT_TRUE(eventually([&] { return fake->captures().back()->closed(); }));
    fake->setFormat("mic1", { platform::SampleType::Int16LE, 44100, 2 });
    EXPECT_TRUE(rec->Start());
}

TEST_F(RecorderTest, StopEndsWithOneEndOfStreamChunk)
{
    auto sub = rec->SubscribeChunks(64);
    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    pushChunkWorth(*feed);
    ASSERT_TRUE(next(*sub.queue));
    ASSERT_TRUE(rec->Stop(core::Context::background(clock).withTimeout(3s)));
    // tryPop does not wait, so the end chunk must be queued before Stop returns. It carries no
    // audio but still names the device.
    auto eos = sub.queue->tryPop();
    ASSERT_TRUE(eos);
    EXPECT_EQ(eos->Status, 2);
    EXPECT_TRUE(eos->audio().empty());
    EXPECT_EQ(eos->DeviceID, "mic1");
    EXPECT_EQ(sub.queue->size(), 0u);
    auto snap = state->Snapshot();
    EXPECT_FALSE(snap.CaptureRunning);
    EXPECT_FALSE(snap.Clipping);
    EXPECT_TRUE(feed->stopped());
    EXPECT_TRUE(feed->closed());
    // Stopping when idle only publishes the flags.
    EXPECT_TRUE(rec->Stop(core::Context::background(clock)));
    EXPECT_EQ(sub.queue->size(), 0u);
}

TEST_F(RecorderTest, UnplugShowsTheErrorRetriesEvery800msAndResumes)
{
    auto sub = rec->SubscribeChunks(64);
    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    // Break the feed only while the capture task sleeps between polls, so it
    // notices on the tick below and the retry wait starts from that tick.
    ASSERT_TRUE(clock.waitForSleepers(1));
    const core::Error gone("pa_stream_peek failed: Entity killed");
    // Set before the feed breaks, so that the first retry is sure to fail and the wait can be seen
    // a second time.
    fake->failOpen("mic1", core::Error("pa_context_get_source_info_by_name failed: No such entity"));
    feed->breakWith(gone);
    tick();
    ASSERT_TRUE(waitState([](const Snapshot& s) { return s.LastError == "pa_stream_peek failed: Entity killed"; }));
    EXPECT_TRUE(state->Snapshot().CaptureRunning);
    EXPECT_EQ(fake->openAttempts("mic1"), 1);

    // A refresh while capturing leaves the error shown.
    ASSERT_TRUE(rec->RefreshDevices());
    EXPECT_EQ(state->Snapshot().LastError, "pa_stream_peek failed: Entity killed");

    // Retries on the 800 ms mark, not before.
    ASSERT_TRUE(clock.waitForSleepers(1));
    // 790 ms and then 10 ms land exactly on the 800 ms mark. The attempt count stays at 1, the
    // opening made by Start, until the second step.
    clock.advance(790ms);
    EXPECT_EQ(fake->openAttempts("mic1"), 1);
    clock.advance(10ms);
    ASSERT_TRUE(eventually([&] { return fake->openAttempts("mic1") == 2; }));
    ASSERT_TRUE(waitState([](const Snapshot& s) { return s.LastError.find("No such entity") != std::string::npos; }));

    // Plugged back in: the next retry opens, clears the error, starts with status 0.
    fake->failOpen("mic1", std::nullopt);
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(800ms);
    auto again = fake->waitCapture(2);
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitState([](const Snapshot& s) { return s.LastError.empty(); }));
    pushChunkWorth(*again);
    // No chunk was published before the break, so this is the first one in the queue. An end chunk
    // sent for the lost device would be popped here instead, with status 2.
    auto c = next(*sub.queue);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Status, 0);
}

TEST_F(RecorderTest, SwitchDeviceReopensAtOnceAndDiscardsTheRemainder)
{
    auto sub = rec->SubscribeChunks(64);
    // The return value tells whether a running capture uses the device or will move to it. When
    // idle it is false, though the choice is kept for the next Start.
    EXPECT_FALSE(rec->SwitchDevice("mic2")); // idle: stored only
    EXPECT_EQ(rec->SelectedDevice(), "mic2");
    EXPECT_EQ(state->Snapshot().SelectedDeviceID, "mic2");
    rec->SetSelectedDevice("mic1");

    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    EXPECT_TRUE(rec->SwitchDevice("mic1")); // already in use: no reopen
    // Eight packets make one chunk, and the ninth leaves 160 samples waiting. They belong to mic1
    // and must not open the first chunk of mic2.
    pushChunkWorth(*feed);
    feed->push(packet48k()); // a remainder of 160 samples
    ASSERT_TRUE(next(*sub.queue));
    EXPECT_EQ(fake->captures().size(), 1u);

    EXPECT_TRUE(rec->SwitchDevice("mic2"));
    // The second request comes before the task has acted on the first, and both must lead to a
    // single reopening. CaptureDeviceID already names the new device, before its stream is opened.
    EXPECT_TRUE(rec->SwitchDevice("mic2"));
    EXPECT_EQ(rec->CaptureDeviceID(), "mic2");
    tick();
    auto second = fake->waitCapture(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, "mic2");
    pushChunkWorth(*second);
    auto c = next(*sub.queue);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Status, 0);
    EXPECT_EQ(c->DeviceID, "mic2");
    EXPECT_EQ(samplesOf(*c->Audio).size(), 1280u);
    // One token only: no third opening.
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(fake->captures().size(), 2u);
}

TEST_F(RecorderTest, SwitchOrStopDuringTheRetryWaitActsAtOnce)
{
    auto sub = rec->SubscribeChunks(64);
    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    feed->breakWith(core::Error("pa_stream_peek failed: Entity killed"));
    fake->failOpen("mic1", core::Error("gone"));
    tick();
    ASSERT_TRUE(waitState([](const Snapshot& s) { return !s.LastError.empty(); }));
    // Makes sure the task has entered the retry wait, so that the switch has to wake it. A request
    // made earlier would be met by the ordinary polling and prove nothing about the wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_TRUE(rec->SwitchDevice("mic2"));
    auto second = fake->waitCapture(2); // no clock advance needed
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, "mic2");

    second->breakWith(core::Error("broken again"));
    tick();
    ASSERT_TRUE(waitState([](const Snapshot& s) { return s.LastError == "broken again"; }));
    ASSERT_TRUE(clock.waitForSleepers(1));
    // There is no deadline and the clock stands still, so Stop can return only if it cuts the
    // retry wait short.
    ASSERT_TRUE(rec->Stop(core::Context::background(clock)));
    // Drains the whole queue and counts the chunks with status 2. Neither of the two broken feeds
    // may add an end chunk to the one sent by Stop.
    int eos = 0;
    while (auto c = sub.queue->tryPop())
        eos += c->Status == 2;
    EXPECT_EQ(eos, 1);
}

TEST_F(RecorderTest, StartReturnsWhenStopComesBeforeTheFirstOpening)
{
    // Hold the capture task before its first opening until Stop was called.
    std::promise<void> release;
    auto held = heldRecorder(release.get_future().share());
    core::Result<> started;
    std::thread starter([&] { started = held->Start(); });
    // A device id that is set shows that Start has claimed the recorder; an empty one, below,
    // shows that Stop has taken hold. Releasing the task before the second sign could let it open
    // a device first.
    ASSERT_TRUE(eventually([&] { return !held->CaptureDeviceID().empty(); }));
    std::thread stopper([&] { EXPECT_TRUE(held->Stop(core::Context::background(clock))); });
    ASSERT_TRUE(eventually([&] { return held->CaptureDeviceID().empty(); }));
    release.set_value();
    starter.join();
    stopper.join();
    // Read after the join, which makes the value written by the other thread visible here without
    // a lock.
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().is(ErrCaptureStoppedBeforeStart));
    EXPECT_EQ(fake->captures().size(), 0u);
}

TEST_F(RecorderTest, StopGivesUpAtItsDeadline)
{
    std::promise<void> release;
    auto held = heldRecorder(release.get_future().share());
    std::thread starter([&] { (void)held->Start(); });
    ASSERT_TRUE(eventually([&] { return !held->CaptureDeviceID().empty(); }));
    core::Result<> stopped;
    std::thread stopper([&] { stopped = held->Stop(core::Context::background(clock).withTimeout(3s)); });
    // The held task waits on the future and not on the clock, so this waits for Stop to enter its
    // timed wait. If the clock moved before Stop's deadline was set, the deadline would lie 3 s
    // further on and never be reached.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(3s);
    stopper.join();
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(core::ErrDeadlineExceeded));
    // Stop has given up but the task is still held, and Start with it. Without this release the
    // join below would hang.
    release.set_value();
    starter.join();
}

} // namespace
} // namespace audio
