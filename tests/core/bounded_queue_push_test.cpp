/*
 * Checks the blocking push of a bounded queue: it waits while the queue is full, and a stop or a
 * close makes it give up.
 */
#include <gtest/gtest.h>

#include <thread>

#include "internal/core/BoundedQueue.h"

namespace {

TEST(BoundedQueuePush, WaitsForRoomAndLosesNothing)
{
    core::BoundedQueue<int> q(2);
    std::jthread producer([&] {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(q.push(i));
        q.close();
    });
    int want = 0;
    while (auto v = q.pop())
        EXPECT_EQ(*v, want++);
    EXPECT_EQ(want, 100);
    EXPECT_EQ(q.dropped(), 0u);
}

TEST(BoundedQueuePush, StopAndCloseReleaseAWaitingProducer)
{
    core::BoundedQueue<int> q(1);
    ASSERT_TRUE(q.push(1));
    std::stop_source stop;
    std::jthread stopped([&] { EXPECT_FALSE(q.push(2, stop.get_token())); });
    std::jthread closed([&] { EXPECT_FALSE(q.push(3)); });
    // Whether or not the threads are already waiting, both pushes must fail, because the queue
    // stays full until the pops below.
    stop.request_stop();
    stopped.join();
    q.close();
    closed.join();
    EXPECT_EQ(q.pop(), 1);
    EXPECT_EQ(q.pop(), std::nullopt);
}

} // namespace
