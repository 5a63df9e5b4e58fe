#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "internal/audio/Convert.h"
#include "internal/audio/Recorder.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "tests/audio/TestUtil.h"

namespace audio::testutil {

using namespace std::chrono_literals;
using Dir = platform::AudioSystem::Direction;

// A manual clock that counts the sleeps begun, so a test can tell that a
// woken worker went back to sleep rather than seeing its old sleep.
class CountingClock final : public core::Clock {
public:
    explicit CountingClock(core::ManualClock& m)
        : m_clock(m)
    {
    }
    core::TimePoint now() const override { return m_clock.now(); }
    bool sleepUntil(core::TimePoint deadline, std::stop_token stop = {}) override
    {
        ++m_sleeps;
        return m_clock.sleepUntil(deadline, std::move(stop));
    }
    core::Timer after(core::Duration d, std::function<void()> fn) override { return m_clock.after(d, std::move(fn)); }
    core::Timer every(core::Duration d, std::function<void()> fn) override { return m_clock.every(d, std::move(fn)); }
    int sleeps() const { return m_sleeps.load(); }

private:
    core::ManualClock& m_clock;
    std::atomic<int> m_sleeps { 0 };
};

// A recorder on the fake sound system and a manual clock. The capture task
// polls every 10 ms of clock time; tick() lets it take one turn.
struct RecorderFixture : ::testing::Test {
    core::ManualClock clock;
    CountingClock counting { clock };
    std::shared_ptr<platform::FakeAudio> fake = std::make_shared<platform::FakeAudio>(clock);
    std::shared_ptr<platform::FakeProcesses> procs = std::make_shared<platform::FakeProcesses>();
    std::shared_ptr<State> state = NewState();
    std::shared_ptr<Recorder> rec;
    std::string testAudio;
    std::mutex testAudioMu;

    void SetUp() override
    {
        fake->setEndpoints(Dir::Capture, { { "mic1", "  USB Mic " }, { "mic2", "" } }, "mic1");
        procs->setSelf(4242);
        RecorderOptions o;
        o.audio = fake;
        o.processes = procs;
        o.clock = &counting;
        o.testAudioPath = [this] {
            std::lock_guard lk(testAudioMu);
            return testAudio;
        };
        rec = NewRecorder(state, o);
        rec->SetChunkDurationMS(80);
    }

    void TearDown() override { ASSERT_TRUE(rec->Stop(core::Context::background(clock))); }

    // Advances while the capture task sleeps and waits until it slept again.
    void tick(core::Duration d = 10ms)
    {
        clock.waitForSleepers(1);
        int before = counting.sleeps();
        clock.advance(d);
        eventually([&] { return counting.sleeps() > before && clock.sleepers() >= 1; }, std::chrono::seconds(2));
    }

    template<class T>
    std::optional<T> next(core::BoundedQueue<T>& q, int maxTicks = 1000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (auto v = q.tryPop())
                return v;
            tick();
        }
        return q.tryPop();
    }

    // One 10 ms packet of 48 kHz stereo float at a constant value.
    static Bytes packet48k(float v = 0.1f) { return floatFrames(std::vector<float>(960, v)); }

    void pushChunkWorth(platform::FakeCaptureFeed& feed, float v = 0.1f)
    {
        for (int i = 0; i < 8; ++i)
            feed.push(packet48k(v));
    }

    bool waitState(const std::function<bool(const Snapshot&)>& pred)
    {
        return eventually([&] { return pred(state->Snapshot()); });
    }
};

} // namespace audio::testutil
