#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "internal/core/MainThread.h"
#include "internal/core/ThreadContext.h"
#include "toolkit/MainThread.h"
#include "toolkit/UiContext.h"

using namespace toolkit;

// The main-thread queue without a window system: the test thread plays the
// UI thread, and its workers carry its context.
TEST(MainQueue, WakesOncePerEmptyToNonEmptyServesWaitsAndStops)
{
    OwnUiContext ui;
    std::atomic<int> wakes = 0;
    int ran = 0;
    std::jthread(core::withThreadContext([&] { runOnMain([&] { ++ran; }); })).join(); // queued before the start
    detail::startMainQueue([&] { ++wakes; });
    EXPECT_TRUE(isMainThread());
    EXPECT_EQ(detail::serveMainQueue(), 1);
    std::jthread(core::withThreadContext([&] {
        EXPECT_FALSE(isMainThread());
        for (int i = 0; i < 3; ++i)
            runOnMain([&] { ++ran; });
    })).join();
    EXPECT_EQ(wakes, 1) << "one wake for the burst";
    EXPECT_EQ(detail::serveMainQueue(), 3);
    EXPECT_EQ(ran, 4);
    runOnMain([&] { ++ran; });
    EXPECT_EQ(wakes, 2);
    detail::serveMainQueue();

    // A wait on the main thread keeps serving main-thread calls, so a worker
    // that needs the main thread before it can set the event finishes.
    core::Event done;
    int value = 0;
    std::jthread worker(core::withThreadContext([&] {
        runOnMainAndWait([&] { value = 42; });
        done.set();
    }));
    done.wait();
    EXPECT_EQ(value, 42);
    worker.join();

    runOnMainAndWait([&] { ++ran; }); // inline on the main thread
    EXPECT_EQ(ran, 6);

    detail::stopMainQueue();
    EXPECT_FALSE(isMainThread());
    bool late = false;
    std::jthread(core::withThreadContext([&] { runOnMainAndWait([&] { late = true; }); })).join();
    EXPECT_FALSE(late) << "dropped after shutdown instead of waiting forever";
}

// A serve that has had enough leaves the rest queued, in order, ahead of
// calls posted after it.
TEST(MainQueue, AServeThatHasHadEnoughKeepsTheRestInOrder)
{
    OwnUiContext ui;
    detail::startMainQueue([] { });
    std::string order;
    for (char c : std::string("abc"))
        runOnMain([&, c] { order += c; });
    EXPECT_EQ(detail::serveMainQueue([&] { return order.size() >= 1; }), 1);
    EXPECT_EQ(order, "a");
    EXPECT_TRUE(detail::mainQueuePending());
    runOnMain([&] { order += 'd'; });
    EXPECT_EQ(detail::serveMainQueue([] { return false; }), 3);
    EXPECT_EQ(order, "abcd");
    EXPECT_FALSE(detail::mainQueuePending());
    detail::stopMainQueue();
}
