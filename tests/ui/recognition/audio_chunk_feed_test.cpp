#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/recognition/FakeASREngines.h"
#include "internal/core/Task.h"
#include "internal/ui/recognition/AudioChunkFeed.h"

namespace {

using namespace std::chrono_literals;

struct FeedFixture : ::testing::Test {
    // The running flag and the selected engine as the test sets them.
    struct Source final : ui::ASRFeedSource {
        explicit Source(FeedFixture& f)
            : f(f)
        {
        }
        bool running() const override { return f.running.load(); }
        std::shared_ptr<const ui::ASRFeedTarget> target() const override { return f.target.load(); }
        FeedFixture& f;
    };

    core::ManualClock clock;
    std::atomic<bool> running { false };
    std::shared_ptr<FakeQwenEngine> qwen = std::make_shared<FakeQwenEngine>();
    std::shared_ptr<FakeDashScopeEngine> ds = std::make_shared<FakeDashScopeEngine>();
    std::atomic<std::shared_ptr<const ui::ASRFeedTarget>> target;
    std::shared_ptr<ui::BystanderFilter> bystanders = ui::newBystanderFilter();
    std::shared_ptr<audio::SpeechGate> gate = std::make_shared<audio::SpeechGate>(80ms, 900ms);
    ui::AudioChunkFeedParts deps;

    void SetUp() override
    {
        select("qwen", qwen);
        deps.source = std::make_shared<Source>(*this);
        deps.bystanders = bystanders;
        deps.gate = gate;
        deps.clock = &clock;
    }
    void select(std::string id, std::shared_ptr<asr::AudioSink> sink)
    {
        target.store(std::make_shared<const ui::ASRFeedTarget>(ui::ASRFeedTarget { std::move(id), std::move(sink) }));
    }
    // Runs the feed on this thread over `sent` until the closed queue is
    // empty: every chunk has reached the engine (or was dropped) on return.
    void feed(const std::vector<audio::PCMChunk>& sent)
    {
        core::BoundedQueue<audio::PCMChunk> chunks { 256 };
        for (const auto& c : sent)
            ASSERT_EQ(chunks.offer(c), core::BoundedQueue<audio::PCMChunk>::Offer::Queued);
        chunks.close();
        ui::feedAudioChunks(chunks, deps, {});
    }
    void sendAndDrain(int n) { feed(std::vector<audio::PCMChunk>(static_cast<std::size_t>(n), loudChunk())); }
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
    EXPECT_EQ(qwen->fed(), 2 * 2560u);
    EXPECT_EQ(bystanders->frames().size(), 16u); // 10 ms frames of two 80 ms chunks

    select("fun_asr", ds);
    sendAndDrain(1);
    EXPECT_EQ(ds->fed(), 2560u);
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
    feed({ quiet });
    EXPECT_EQ(qwen->fed(), 0u);
    EXPECT_EQ(bystanders->frames().size(), 8u);
}
