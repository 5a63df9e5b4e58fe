/*
 * Checks the 95th percentile of latencies, first as a function over a plain list, then over a
 * window that holds samples by time. A clock moved by hand sets the age of each sample, so the
 * edges are hit exactly and without sleeping. The span passed to P95 chooses which held samples
 * count, while Record drops the old ones, so a sample can be held and still not counted.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/SloLatencyWindow.h"

using namespace std::chrono_literals;

namespace {

TEST(SloP95, KthSmallestWithKRoundedUp)
{
    struct Case {
        std::vector<std::uint64_t> costs;
        std::uint64_t want;
    };
    std::vector<std::uint64_t> hundred;
    for (std::uint64_t i = 100; i >= 1; --i)
        hundred.push_back(i);
    std::vector<std::uint64_t> twenty;
    for (std::uint64_t i = 1; i <= 20; ++i)
        twenty.push_back(i * 10);
    const Case cases[] = {
        { {}, 0 },
        { { 7 }, 7 },
        { { 30, 10, 20 }, 30 }, // k = ceil(2.85) = 3
        { twenty, 190 },        // the 19th of 20
        { hundred, 95 },        // the 95th of 100, whatever the input order
    };
    for (const auto& c : cases) {
        auto costs = c.costs;
        EXPECT_EQ(ui::p95Of(costs), c.want) << "n=" << c.costs.size();
    }
}

TEST(SloLatencyWindow, P95CoversOnlyTheSpan)
{
    core::ManualClock clock;
    ui::SloLatencyWindow w(clock);
    EXPECT_EQ(w.P95(), 0u);
    w.Record(5000); // will be 70 s old: kept, but outside a 60 s span
    clock.advance(70s);
    w.Record(10);
    w.Record(20);
    w.Record(30);
    EXPECT_EQ(w.size(), 4u);
    EXPECT_EQ(w.P95(60s), 30u);
    EXPECT_EQ(w.P95(0s), 30u) << "a span of 0 means 60 s";
    EXPECT_EQ(w.P95(-1s), 30u);
    // All four samples count now: k = ceil(3.8) = 4, which picks the old 5000.
    EXPECT_EQ(w.P95(80s), 5000u);
    clock.advance(61s);
    EXPECT_EQ(w.P95(), 0u) << "no sample in the last minute";
}

TEST(SloLatencyWindow, SampleExactlyAtTheSpanEdgeCounts)
{
    core::ManualClock clock;
    ui::SloLatencyWindow w(clock);
    w.Record(40);
    clock.advance(60s);
    EXPECT_EQ(w.P95(60s), 40u);
    clock.advance(1ns);
    EXPECT_EQ(w.P95(60s), 0u);
}

TEST(SloLatencyWindow, RecordForgetsSamplesOlderThanKeep)
{
    core::ManualClock clock;
    ui::SloLatencyWindow w(clock);
    w.Record(1);
    clock.advance(30s);
    w.Record(2);
    clock.advance(60s); // the first is now exactly 90 s old: still kept
    w.Record(3);
    EXPECT_EQ(w.size(), 3u);
    clock.advance(1ms);
    // The first sample is now 90.001 s old; this call drops it and adds its own, so the size stays
    // 3.
    w.Record(4);
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(w.P95(200s), 4u);
}

TEST(SloLatencyWindow, ZeroAndAbsentWindowAreIgnored)
{
    core::ManualClock clock;
    ui::SloLatencyWindow w(clock);
    w.Record(0);
    EXPECT_EQ(w.size(), 0u);
    // Both helpers accept a null window: recording does nothing and reading gives 0.
    ui::recordLatency(nullptr, 10);
    EXPECT_EQ(ui::latencyP95(nullptr), 0u);
    ui::recordLatency(&w, 12);
    EXPECT_EQ(ui::latencyP95(&w), 12u);
}

} // namespace
