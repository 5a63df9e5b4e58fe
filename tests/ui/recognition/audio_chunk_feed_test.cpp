#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/recognition/FakeASREngines.h"
#include "internal/core/Task.h"
#include "internal/ui/recognition/AudioChunkFeed.h"

namespace {

using namespace std::chrono_literals;

// One 80 ms chunk of loud audio (status 1: the gate lets it pass).
audio::PCMChunk loudChunk(int status = 1)
{
    auto bytes = std::make_shared<audio::Bytes>();
    for (int i = 0; i < 1280; ++i) {
        const std::int16_t v = (i % 2) ? -8000 : 8000;
        bytes->push_back(static_cast<std::uint8_t>(v & 0xff));
        bytes->push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xff));
    }
    audio::PCMChunk c;
    c.Audio = bytes;
    c.Status = status;
    return c;
}

struct FeedFixture : ::testing::Test {
    core::ManualClock clock;
    core::BoundedQueue<audio::PCMChunk> chunks { 256 };
    std::atomic<bool> running { false };
    std::shared_ptr<FakeQwenEngine> qwen = std::make_shared<FakeQwenEngine>();
    std::shared_ptr<FakeDashScopeEngine> ds = std::make_shared<FakeDashScopeEngine>();
    std::atomic<std::shared_ptr<const ui::ASRFeedTarget>> target;
    std::shared_ptr<ui::BystanderFilter> bystanders = ui::newBystanderFilter();
    std::shared_ptr<audio::SpeechGate> gate = std::make_shared<audio::SpeechGate>(80ms, 900ms);
    core::Task task;

    void SetUp() override
    {
        select("qwen", qwen);
        ui::AudioChunkFeedDeps deps;
        deps.running = [this] { return running.load(); };
        deps.target = [this] { return target.load(); };
        deps.bystanders = bystanders;
        deps.gate = gate;
        deps.clock = &clock;
        task = core::goNamed("audio_chunk_feed", [this, deps](std::stop_token stop) { ui::feedAudioChunks(chunks, deps, stop); });
    }
    void TearDown() override { chunks.close(); }
    void select(std::string id, std::shared_ptr<asr::AudioSink> sink)
    {
        target.store(std::make_shared<const ui::ASRFeedTarget>(ui::ASRFeedTarget { std::move(id), std::move(sink) }));
    }
    void sendAndDrain(int n)
    {
        for (int i = 0; i < n; ++i)
            chunks.offer(loudChunk());
        ASSERT_TRUE(waitUntil([&] { return chunks.size() == 0; }));
        // The last chunk popped may still be on its way to the engine.
        std::this_thread::sleep_for(5ms);
    }
};

} // namespace

TEST_F(FeedFixture, StoppedRecognitionDropsChunksUnseen)
{
    sendAndDrain(3);
    EXPECT_EQ(qwen->fed(), 0u);
    EXPECT_TRUE(bystanders->frames().empty());
}

TEST_F(FeedFixture, RunningRecognitionFeedsTheSelectedEngine)
{
    running = true;
    sendAndDrain(2);
    EXPECT_TRUE(waitUntil([&] { return qwen->fed() == 2 * 2560u; }));
    EXPECT_EQ(bystanders->frames().size(), 16u); // 10 ms frames of two 80 ms chunks

    select("fun_asr", ds);
    sendAndDrain(1);
    EXPECT_TRUE(waitUntil([&] { return ds->fed() == 2560u; }));
    EXPECT_EQ(qwen->fed(), 2 * 2560u);

    // An id without an engine drops the audio but the filter still hears it.
    select("none", nullptr);
    sendAndDrain(1);
    EXPECT_EQ(ds->fed(), 2560u);
    EXPECT_EQ(bystanders->frames().size(), 32u);
}

TEST_F(FeedFixture, TheGateHoldsQuietOpeningsBack)
{
    running = true;
    auto quiet = loudChunk(0);
    quiet.Audio = std::make_shared<audio::Bytes>(2560, 0);
    chunks.offer(quiet);
    ASSERT_TRUE(waitUntil([&] { return chunks.size() == 0; }));
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(qwen->fed(), 0u);
    EXPECT_EQ(bystanders->frames().size(), 8u);
}
