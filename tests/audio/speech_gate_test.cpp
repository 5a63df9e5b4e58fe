#include <gtest/gtest.h>

#include "internal/audio/Convert.h"
#include "internal/audio/SpeechGate.h"

#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include "tests/audio/TestUtil.h"

namespace audio {
namespace {

using namespace std::chrono_literals;
using namespace audio::testutil;

PCMChunk loud(int status = 0) { return chunkOf(pcm16Constant(1280, 3000), status); }
PCMChunk quiet(int status = 0, int tag = 0) { return chunkOf(pcm16Constant(1280, tag), status); }

TEST(SpeechGate, Sizes)
{
    struct Case {
        std::chrono::nanoseconds chunk, tail;
        int preroll, tailChunks, keepalive;
    } cases[] = {
        { 80ms, 900ms, 2, 11, 250 },
        { 0ms, 0ms, 2, 11, 250 },
        { 10ms, 900ms, 8, 45, 1000 },
        { 200ms, 100ms, 1, 4, 100 },
    };
    for (auto& c : cases) {
        SpeechGate g(c.chunk, c.tail);
        EXPECT_EQ(g.prerollChunks(), c.preroll);
        EXPECT_EQ(g.tailChunks(), c.tailChunks);
        EXPECT_EQ(g.keepaliveChunks(), c.keepalive);
    }
}

TEST(SpeechGate, OtherStatusesPassAloneAndReset)
{
    SpeechGate g(80ms, 900ms);
    EXPECT_TRUE(g.Filter(quiet()).empty());
    auto out = g.Filter(quiet(1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Status, 1);
    // The held quiet chunk was dropped: speech now comes alone.
    out = g.Filter(loud());
    EXPECT_EQ(out.size(), 1u);

    PCMChunk eos;
    eos.Status = 2;
    out = g.Filter(eos);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(g.isOpen());
    EXPECT_EQ(g.Filter(loud(1)).size(), 1u);
    EXPECT_FALSE(g.isOpen());
}

TEST(SpeechGate, PrerollTailAndKeepAlive)
{
    SpeechGate g(80ms, 900ms);
    EXPECT_TRUE(g.Filter(quiet(0, 1)).empty());
    EXPECT_TRUE(g.Filter(quiet(0, 2)).empty());
    EXPECT_TRUE(g.Filter(quiet(0, 3)).empty());
    auto out = g.Filter(loud());
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(samplesOf(*out[0].Audio)[0], 2);
    EXPECT_EQ(samplesOf(*out[1].Audio)[0], 3);
    EXPECT_EQ(out[2].audio().size(), 2560u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(g.Filter(quiet()).size(), 1u) << "tail chunk " << i;
    EXPECT_TRUE(g.Filter(quiet()).empty());
    EXPECT_FALSE(g.isOpen());

    // Closed since the 12th quiet chunk (count 0): the 250th quiet chunk after
    // it passes alone, then the count starts again.
    for (int i = 1; i < 250; ++i)
        ASSERT_TRUE(g.Filter(quiet()).empty()) << i;
    EXPECT_EQ(g.Filter(quiet()).size(), 1u);
    for (int i = 1; i < 250; ++i)
        ASSERT_TRUE(g.Filter(quiet()).empty()) << i;
    EXPECT_EQ(g.Filter(quiet()).size(), 1u);
}

TEST(SpeechGate, OneByteChunkIsQuiet)
{
    SpeechGate g(80ms, 900ms);
    EXPECT_EQ(PCM16RMS(Bytes { 0xFF }), 0.0);
    EXPECT_TRUE(g.Filter(chunkOf(Bytes { 0xFF }, 0)).empty());
}

TEST(SpeechGate, ResetWhileFilteringIsSafe)
{
    // Each Filter and each Reset must act as one step, in some order. Any
    // such order keeps these true: a loud chunk passes, last in its batch;
    // a quiet one passes alone or not at all; a batch holds at most the
    // pre-roll and the chunk; every chunk comes out at most once, in input
    // order, and never before it went in.
    SpeechGate g(80ms, 900ms);
    std::vector<PCMChunk> in;
    std::map<const Bytes*, std::size_t> indexOf;
    for (int i = 0; i < 2000; ++i) {
        in.push_back(i % 7 == 0 ? loud() : quiet());
        indexOf[in.back().Audio.get()] = in.size() - 1;
    }
    std::atomic<bool> done { false };
    std::atomic<int> resets { 0 };
    std::thread resetter([&] {
        while (!done) {
            g.Reset();
            ++resets;
        }
    });
    // Filtering starts once the resetter runs, so the two overlap even when
    // a busy machine is slow to schedule it.
    while (resets.load() == 0)
        std::this_thread::yield();
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto out = g.Filter(in[i]);
        bool isLoud = i % 7 == 0;
        ASSERT_LE(out.size(), static_cast<std::size_t>(g.prerollChunks()) + 1) << i;
        if (isLoud) {
            ASSERT_FALSE(out.empty()) << i;
            ASSERT_EQ(out.back().Audio, in[i].Audio) << i;
        } else {
            ASSERT_TRUE(out.empty() || (out.size() == 1 && out[0].Audio == in[i].Audio)) << i;
        }
        for (const auto& c : out) {
            auto it = indexOf.find(c.Audio.get());
            ASSERT_NE(it, indexOf.end()) << i;
            ASSERT_LE(it->second, i);
            ASSERT_TRUE(!last || it->second > *last) << "chunk " << it->second << " out again or out of order at " << i;
            last = it->second;
        }
    }
    done = true;
    resetter.join();
    EXPECT_GT(resets.load(), 0);

    // A reset leaves the gate as a new one: three quiet chunks hold the last
    // two back as pre-roll for the speech that follows.
    g.Reset();
    EXPECT_FALSE(g.isOpen());
    EXPECT_TRUE(g.Filter(quiet()).empty());
    EXPECT_TRUE(g.Filter(quiet()).empty());
    EXPECT_TRUE(g.Filter(quiet()).empty());
    EXPECT_EQ(g.Filter(loud()).size(), 3u);
}

} // namespace
} // namespace audio
