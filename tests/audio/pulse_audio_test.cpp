/*
 * Exercises the real audio path: clips are played into null sinks of a PulseAudio server and read
 * back through a sink's monitor or from a single playback stream. There is no simulated clock, so
 * the tests wait in real time against deadlines and judge sound by its RMS level, not by exact
 * samples. Background clips are cancelled and joined when their holder goes out of scope. The
 * recorder tests follow the sound through subscription, start, chunks and stop; the others use the
 * capture streams directly. Without PULSE_SERVER in the environment the tests are skipped.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "internal/audio/AppSources.h"
#include "internal/audio/Player.h"
#include "internal/audio/Recorder.h"
#include "tests/audio/TestUtil.h"

// Against the private PulseAudio of the test run: null sinks "vsink" and
// "vsink2", each with a keeper recorder on its monitor.
namespace audio {
namespace {

using namespace std::chrono_literals;
using namespace audio::testutil;
using Dir = platform::AudioSystem::Direction;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself.
#define SKIP_WITHOUT_PULSE()                                  \
    do {                                                      \
        if (!std::getenv("PULSE_SERVER"))                     \
            GTEST_SKIP() << "PULSE_SERVER is not set";        \
    } while (0)

// The amplitude is the peak as a share of full scale. The tests compare RMS, which for a sine is
// the peak divided by the square root of 2, so 0.5 gives about 0.35.
Bytes tone(int rate, double seconds, double freq, double amplitude)
{
    std::vector<int> s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int>(amplitude * 32767 * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate));
    return pcm16(s);
}

// Plays a clip on a thread until it ends or the test cancels it.
struct Playing {
    // The thread works with a copy of this context, and the destructor relies on a cancel here
    // reaching that copy. The player is held by reference, so it must be declared before this
    // object and outlive it.
    core::Context ctx = core::Context::background().withCancel();
    std::future<core::Result<>> done;
    Playing(const Player& p, std::string device, Bytes clip, int rate)
    {
        done = std::async(std::launch::async, [&p, device, clip = std::move(clip), rate, ctx = ctx] {
            return p.Play(ctx, device, clip, rate);
        });
    }
    ~Playing()
    {
        // Cancelling comes first, since waiting alone would last until the clip has played out.
        ctx.cancel();
        done.wait();
    }
};

// Reads a capture stream for `d` of real time and returns 16 kHz mono PCM.
Bytes record(platform::CaptureStream& s, std::chrono::milliseconds d)
{
    // EXPECT is used here because ASSERT works only in functions that return void.
    auto fmt = decodeWaveFormat(s.format());
    EXPECT_TRUE(fmt);
    Bytes out;
    auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        // There are three outcomes: an error ends the recording, an empty result means no data
        // yet, and a packet is converted.
        auto p = s.nextPacket();
        EXPECT_TRUE(p) << (p ? "" : p.error().message());
        if (!p)
            break;
        if (*p) {
            // A packet flagged silent is replaced by zeros of the same length, so it still counts
            // as time in the result.
            Bytes raw = (*p)->silent ? Bytes((*p)->bytes.size(), 0) : (*p)->bytes;
            auto pcm = convertToMonoPCM16(raw, *fmt);
            out.insert(out.end(), pcm.begin(), pcm.end());
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    return out;
}

std::vector<std::uint32_t> ourStreams(platform::AudioSystem& pa)
{
    std::vector<std::uint32_t> out;
    // A failed listing looks the same as having no streams, so an empty result alone does not show
    // that the server answered.
    if (auto list = pa.listPlaybackStreams()) {
        for (auto& s : *list) {
            if (s.pid == ::getpid())
                out.push_back(s.index);
        }
    }
    return out;
}

// A recorder on the live server with 80 ms chunks.
std::shared_ptr<Recorder> liveRecorder(std::shared_ptr<platform::AudioSystem> pa, std::shared_ptr<State> state)
{
    RecorderOptions o;
    o.audio = std::move(pa);
    o.processes = platform::newLinuxProcesses(core::Environment::fromProcess());
    o.clock = &core::Clock::steady();
    o.testAudioPath = [] { return std::string(); };
    auto rec = NewRecorder(std::move(state), o);
    // 80 ms at 16 kHz are 1280 samples, which is the 2560 bytes per chunk that the monitor test
    // expects.
    rec->SetChunkDurationMS(80);
    return rec;
}

TEST(PulseAudio, ListsSinksAndSourcesWithTheirDefaults)
{
    SKIP_WITHOUT_PULSE();
    auto pa = platform::newPulseAudio();
    auto sinks = pa->listEndpoints(Dir::Render);
    ASSERT_TRUE(sinks) << sinks.error().message();
    std::vector<std::string> ids;
    for (auto& e : sinks->endpoints)
        ids.push_back(e.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "vsink"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "vsink2"), ids.end());
    EXPECT_FALSE(sinks->defaultId.empty());
    auto sources = pa->listEndpoints(Dir::Capture);
    ASSERT_TRUE(sources);
    // A sink's monitor is listed as a source, which is what lets the other tests record what was
    // played.
    bool monitor = false;
    for (auto& e : sources->endpoints)
        monitor = monitor || e.id == "vsink.monitor";
    EXPECT_TRUE(monitor);
    EXPECT_TRUE(pa->supportsStreamCapture());
    auto missing = pa->openCapture("no-such-source");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("failed: "), std::string::npos);
}

TEST(PulseAudio, RecorderCapturesFromTheSinkMonitor)
{
    SKIP_WITHOUT_PULSE();
    auto pa = platform::newPulseAudio();
    Player player(pa);
    auto state = NewState();
    auto rec = liveRecorder(pa, state);
    rec->SetSelectedDevice("vsink.monitor");
    // Subscribing before the start keeps the first chunks from being missed.
    auto sub = rec->SubscribeChunks(256);
    auto started = rec->Start();
    ASSERT_TRUE(started) << started.error().message();
    {
        Playing play(player, "vsink", tone(24000, 3, 440, 0.5), 24000);
        double loudest = 0;
        int chunks = 0;
        auto until = std::chrono::steady_clock::now() + 5s;
        // The recorder runs before the tone does, so the first chunks may be quiet. The loop goes
        // on until one is loud or five seconds are over.
        while (loudest < 0.2 && std::chrono::steady_clock::now() < until) {
            // The short wait per chunk brings the loop back to its own deadline even if nothing
            // arrives.
            auto c = sub.queue->popUntil(std::chrono::steady_clock::now() + 500ms);
            if (!c)
                continue;
            ++chunks;
            EXPECT_EQ(c->audio().size(), 2560u);
            EXPECT_EQ(c->DeviceID, "vsink.monitor");
            loudest = std::max(loudest, PCM16RMS(c->audio()));
        }
        EXPECT_GT(loudest, 0.2) << chunks << " chunks";
    }
    ASSERT_TRUE(rec->Stop(core::Context::background().withTimeout(3s)));
    bool eos = false;
    // The flag is overwritten by each chunk, so it ends up true just when the last one queued has
    // status 2.
    while (auto c = sub.queue->tryPop())
        eos = c->Status == 2;
    EXPECT_TRUE(eos);
}

TEST(PulseAudio, PlaybackOnTheSecondSinkIsReadBackFromItsMonitor)
{
    SKIP_WITHOUT_PULSE();
    auto pa = platform::newPulseAudio();
    Player player(pa);
    auto cap = pa->openCapture("vsink2.monitor");
    ASSERT_TRUE(cap) << cap.error().message();
    ASSERT_TRUE((*cap)->start());
    Bytes got;
    {
        auto rec = std::async(std::launch::async, [&] { return record(**cap, 1500ms); });
        // Gives the other thread time to be reading before the clip starts. The pause and the 0.5
        // s clip together fit inside the 1.5 s recording.
        std::this_thread::sleep_for(200ms);
        auto played = player.Play(core::Context::background(), "vsink2", tone(24000, 0.5, 1000, 0.5), 24000);
        EXPECT_TRUE(played) << played.error().message();
        got = rec.get();
    }
    // Count the 10 ms blocks that carry the tone: about half a second.
    auto samples = samplesOf(got);
    int loud = 0;
    // 160 samples are 10 ms, so the tone covers 50 blocks, and its RMS of about 0.35 is well above
    // 0.2. The bounds of 40 and 60 leave room for partly filled blocks and timing at both ends.
    for (std::size_t i = 0; i + 160 <= samples.size(); i += 160) {
        double sum = 0;
        for (std::size_t k = i; k < i + 160; ++k)
            sum += static_cast<double>(samples[k]) * samples[k];
        loud += std::sqrt(sum / 160) / 32768 > 0.2;
    }
    EXPECT_GE(loud, 40);
    EXPECT_LE(loud, 60);
}

TEST(PulseAudio, StreamCaptureHearsOnlyTheChosenStream)
{
    SKIP_WITHOUT_PULSE();
    auto pa = platform::newPulseAudio();
    Player player(pa);
    // The streams are identified by counting those of this process, so none may be left from an
    // earlier test.
    ASSERT_TRUE(ourStreams(*pa).empty());
    Playing loud(player, "vsink", tone(24000, 10, 440, 0.5), 24000);
    // The index has to be read while this is the sole stream. Once the second one exists, both
    // have the same process id and cannot be told apart by it.
    ASSERT_TRUE(eventually([&] { return ourStreams(*pa).size() == 1; }));
    const auto loudIndex = ourStreams(*pa).front();
    // Ten seconds of zero samples: this stream is active on the same sink but adds no sound, so
    // anything heard from it would have to come from the loud one.
    Playing quiet(player, "vsink", Bytes(24000 * 2 * 10, 0), 24000);
    ASSERT_TRUE(eventually([&] { return ourStreams(*pa).size() == 2; }));
    std::uint32_t quietIndex = 0;
    // Picks the index that is not the loud one, whatever the order of the list.
    for (auto i : ourStreams(*pa))
        quietIndex = i != loudIndex ? i : quietIndex;

    // The loudest 10 ms block heard: until one is loud, or over 0.8 s of
    // audio however late a busy machine delivers it (both within a hang
    // guard).
    auto hear = [&](std::uint32_t index, bool untilLoud) {
        auto s = pa->openStreamCapture({ index }, { platform::SampleType::Int16LE, 16000, 1 });
        EXPECT_TRUE(s);
        if (!s)
            return 0.0;
        EXPECT_TRUE((*s)->start());
        double loudest = 0;
        std::size_t samples = 0;
        // 60 turns of 500 ms bound the wait at about 30 seconds.
        for (int turn = 0; turn < 60; ++turn) {
            auto got = samplesOf(record(**s, 500ms));
            samples += got.size();
            for (std::size_t i = 0; i + 160 <= got.size(); i += 160) {
                double sum = 0;
                for (std::size_t k = i; k < i + 160; ++k)
                    sum += static_cast<double>(got[k]) * got[k];
                loudest = std::max(loudest, std::sqrt(sum / 160) / 32768);
            }
            // 12800 samples at 16 kHz are the 0.8 s named above.
            if (untilLoud ? loudest > 0.2 : samples >= 12800)
                break;
        }
        return loudest;
    };
    EXPECT_GT(hear(loudIndex, true), 0.2);
    // The loud tone leaking in would read about 0.35 here.
    EXPECT_LT(hear(quietIndex, false), 0.01);
}

TEST(PulseAudio, RecorderCapturesOneApplication)
{
    SKIP_WITHOUT_PULSE();
    // A tone played by another process (pacat, started through a shell that
    // exits at once, so it is not part of this process tree).
    auto raw = std::filesystem::temp_directory_path() / ("st-tone-" + std::to_string(::getpid()) + ".raw");
    {
        // The sample layout must match the pacat arguments below: 16-bit little-endian, 16 kHz,
        // mono. Twenty seconds leave room for the waits that follow.
        Bytes t = tone(16000, 20, 660, 0.4);
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(t.data()), static_cast<long>(t.size()));
    }
    // The shell puts pacat in the background and prints its process id. Sending pacat's output to
    // /dev/null keeps it from holding the pipe that is read here.
    std::string cmd = "pacat --playback -d vsink --raw --format=s16le --rate=16000 --channels=1 --latency-msec=50 '"
        + raw.string() + "' </dev/null >/dev/null 2>&1 & echo $!";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    int pid = 0;
    ASSERT_EQ(std::fscanf(p, "%d", &pid), 1);
    ::pclose(p);
    // Ends pacat and deletes the file even when a failed ASSERT returns early from the test. It is
    // declared before the recorder and so destroyed after it, which keeps the tone going while the
    // capture is alive.
    struct Reap {
        int pid;
        std::filesystem::path raw;
        ~Reap()
        {
            ::kill(pid, SIGTERM);
            std::filesystem::remove(raw);
        }
    } reap { pid, raw };

    auto pa = platform::newPulseAudio();
    // pacat has no window and can be listed only through its sound, so its stream must exist
    // before the devices are refreshed.
    ASSERT_TRUE(eventually([&] {
        auto list = pa->listPlaybackStreams();
        return list && std::any_of(list->begin(), list->end(), [&](auto& s) { return s.pid == pid; });
    }));
    auto state = NewState();
    auto rec = liveRecorder(pa, state);
    ASSERT_TRUE(rec->RefreshDevices());
    auto devices = state->Snapshot().Devices;
    // The identifier is built from the process name, not from the process id.
    ASSERT_TRUE(std::any_of(devices.begin(), devices.end(), [](const Device& d) { return d.DeviceID == "app:pacat"; }));
    rec->SetSelectedDevice("app:pacat");
    auto sub = rec->SubscribeChunks(256);
    auto started = rec->Start();
    ASSERT_TRUE(started) << started.error().message();
    // A loud neighbour on the same sink must not be heard.
    Player player(pa);
    // Two bytes of 0x40 make the sample 0x4040 = 16448, a constant level of about 0.5. The clip
    // comes from this process, so it is a separate stream on the sink.
    Playing neighbour(player, "vsink", Bytes(24000 * 2 * 5, 0x40), 24000);
    double loudest = 0;
    auto until = std::chrono::steady_clock::now() + 5s;
    int chunks = 0;
    // Twelve chunks of 80 ms are just under one second of audio.
    while (chunks < 12 && std::chrono::steady_clock::now() < until) {
        auto c = sub.queue->popUntil(std::chrono::steady_clock::now() + 500ms);
        if (!c)
            continue;
        ++chunks;
        EXPECT_EQ(c->DeviceID, "app:pacat");
        loudest = std::max(loudest, PCM16RMS(c->audio()));
    }
    EXPECT_GE(chunks, 12);
    EXPECT_GT(loudest, 0.2);
    // Both together would read about 0.58, the square root of 0.28 squared plus 0.5 squared, and
    // so exceed this limit.
    EXPECT_LT(loudest, 0.4); // the tone alone (0.28), not tone plus neighbour
    EXPECT_EQ(state->Snapshot().LastError, "");
    ASSERT_TRUE(rec->Stop(core::Context::background().withTimeout(3s)));
}

} // namespace
} // namespace audio
