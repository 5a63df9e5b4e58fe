/*
 * Checks time-dependent code mostly on a manual clock, where time moves only when the test calls
 * advance(), so long timeouts run at once and give exact results. Where another thread sleeps on
 * that clock, the test first waits until the sleep is registered and only then advances. Contexts
 * take their deadlines from the same clock. The steady clock and the bounded queue are tested here
 * as well.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/core/BoundedQueue.h"
#include "internal/core/Clock.h"
#include "internal/core/Context.h"

using namespace std::chrono_literals;

TEST(ManualClock, AdvanceFiresDueTimersInOrderIncludingNewOnes)
{
    core::ManualClock clock;
    auto t0 = clock.now();
    std::vector<std::pair<int, core::Duration>> fired;
    clock.after(30ms, [&] { fired.push_back({ 3, clock.now() - t0 }); });
    // The callback runs with the clock at 10 ms, so the timer it adds is due at 15 ms, and the
    // same advance(40ms) must fire it ahead of the one at 30 ms.
    clock.after(10ms, [&] {
        fired.push_back({ 1, clock.now() - t0 });
        clock.after(5ms, [&] { fired.push_back({ 2, clock.now() - t0 }); });
    });
    auto cancelled = clock.after(20ms, [&] { fired.push_back({ 99, {} }); });
    EXPECT_TRUE(cancelled.cancel());
    clock.advance(40ms);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(1, core::Duration(10ms)));
    EXPECT_EQ(fired[1], std::make_pair(2, core::Duration(15ms)));
    EXPECT_EQ(fired[2], std::make_pair(3, core::Duration(30ms)));
    EXPECT_EQ(clock.now() - t0, 40ms);
}

TEST(ManualClock, RepeatingTimerAndSleepers)
{
    core::ManualClock clock;
    int ticks = 0;
    auto t = clock.every(5s, [&] { ++ticks; });
    clock.advance(16s);
    // Due at 5, 10 and 15 s; the next would be at 20 s.
    EXPECT_EQ(ticks, 3);
    t.cancel();
    clock.advance(10s);
    EXPECT_EQ(ticks, 3);

    std::atomic<bool> woke = false;
    std::jthread sleeper([&] { woke = clock.sleepFor(30s); });
    // Advancing before the sleep is registered would make it count its 30 s from a later time, and
    // the join below would hang.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(29s);
    EXPECT_FALSE(woke);
    clock.advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(ManualClock, SleepsStartedTellsANewSleepFromTheEndedOne)
{
    core::ManualClock clock;
    std::jthread worker([&] {
        clock.sleepFor(1s);
        clock.sleepFor(1s); // the next sleep starts from the time the first ended
    });
    ASSERT_TRUE(clock.waitForSleepsStarted(1));
    // This is 1: the worker can't begin its second sleep until the clock advances. Waiting for
    // base + 1 therefore means the second sleep itself.
    const auto base = clock.sleepsStarted();
    clock.advance(1s);
    // waitForSleepers(1) might still count the sleep that just ended.
    ASSERT_TRUE(clock.waitForSleepsStarted(base + 1));
    clock.advance(1s);
    worker.join();
    EXPECT_EQ(clock.sleepsStarted(), 2u);
}

TEST(Context, CancelReachesChildrenAndDeadlineIsInherited)
{
    core::ManualClock clock;
    auto root = core::Context::background(clock);
    auto parent = root.withTimeout(10s);
    auto child = parent.withTimeout(60s);
    ASSERT_TRUE(child.deadline());
    // The child asks for 60 s, but the parent's earlier deadline at 10 s wins.
    EXPECT_EQ(*child.deadline(), *parent.deadline());
    EXPECT_FALSE(child.done());
    clock.advance(10s);
    EXPECT_TRUE(child.err().is(core::ErrDeadlineExceeded));

    auto a = root.withCancel();
    auto b = a.withCancel();
    a.cancel();
    EXPECT_TRUE(b.err().is(core::ErrCanceled));
    EXPECT_TRUE(b.token().stop_requested());
    EXPECT_FALSE(root.done());
}

TEST(Context, SleepStopsAtDeadline)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withTimeout(2s);
    // Starts at -1 so that a result not yet stored differs from both outcomes of sleepFor.
    std::atomic<int> result = -1;
    std::jthread t([&] { result = ctx.sleepFor(30s) ? 1 : 0; });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(2s);
    t.join();
    EXPECT_EQ(result, 0);
}

TEST(SteadyClock, TimerFiresOnce)
{
    std::atomic<int> n = 0;
    // The returned timer is dropped at once, and the callback must still run.
    core::Clock::steady().after(1ms, [&] { ++n; });
    for (int i = 0; i < 500 && n == 0; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(n, 1);
}

TEST(BoundedQueue, OfferDropsOldestAndCloseDrains)
{
    core::BoundedQueue<int> q(2);
    EXPECT_EQ(q.offer(1), core::BoundedQueue<int>::Offer::Queued);
    EXPECT_EQ(q.offer(2), core::BoundedQueue<int>::Offer::Queued);
    EXPECT_EQ(q.offer(3), core::BoundedQueue<int>::Offer::QueuedDroppedOldest);
    // Unlike offer, tryPush on a full queue refuses the new item and keeps the old ones, so the
    // drop count stays at the one from offer(3).
    EXPECT_FALSE(q.tryPush(4));
    EXPECT_EQ(q.dropped(), 1u);
    q.close();
    EXPECT_EQ(q.offer(5), core::BoundedQueue<int>::Offer::Closed);
    EXPECT_EQ(q.pop(), 2);
    EXPECT_EQ(q.pop(), 3);
    EXPECT_EQ(q.pop(), std::nullopt);
}

TEST(BoundedQueue, PopWakesOnStop)
{
    core::BoundedQueue<int> q(4);
    std::stop_source stop;
    std::jthread t([&] { EXPECT_EQ(q.pop(stop.get_token()), std::nullopt); });
    // Gives the thread time to block in pop; if it is slower, pop meets a stop already requested
    // and must still return nothing.
    std::this_thread::sleep_for(5ms);
    stop.request_stop();
}
