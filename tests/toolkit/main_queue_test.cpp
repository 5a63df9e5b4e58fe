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

// When the display is lost the queue is abandoned: a worker waiting for its
// call on the main thread returns without it having run, later calls are
// dropped at once, and the main thread stays known (the program's stop runs
// on it).
TEST(MainQueue, AnAbandonedQueueLetsItsWaitersGoWithoutRunningTheirCalls)
{
    OwnUiContext ui;
    std::atomic<int> wakes = 0;
    detail::startMainQueue([&] { ++wakes; });
    std::atomic<bool> ran = false;
    std::jthread worker(core::withThreadContext([&] { runOnMainAndWait([&] { ran = true; }); }));
    while (!detail::mainQueuePending())
        std::this_thread::yield();
    detail::abandonMainQueue();
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(isMainThread());
    EXPECT_FALSE(detail::mainQueuePending());

    const int wakesBefore = wakes;
    bool late = false;
    std::jthread(core::withThreadContext([&] {
        runOnMain([&] { late = true; });
        runOnMainAndWait([&] { late = true; });
    })).join();
    EXPECT_EQ(detail::serveMainQueue(), 0);
    EXPECT_FALSE(late);
    EXPECT_EQ(wakes, wakesBefore) << "no wake-up reaches a display that is gone";
    detail::stopMainQueue();
}

// The display is lost inside a main-thread call: that call never comes back,
// and a call taken to run after it in the same turn (or queued meanwhile)
// never runs. Their waiters go on all the same once the queue is abandoned.
TEST(MainQueue, AbandoningFromInsideACallLetsThatCallsWaiterAndTheOthersGo)
{
    OwnUiContext ui;
    detail::startMainQueue([] { });
    std::atomic<int> returned = 0;
    std::atomic<bool> secondPosting = false, secondRan = false;
    bool firstStayedUntilBothWent = false;
    std::jthread first(core::withThreadContext([&] {
        runOnMainAndWait([&] {
            detail::abandonMainQueue();
            // The call stays here, as a window call that met the loss does,
            // until both waiters have gone on (a minute's hang guard).
            const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (returned < 2 && std::chrono::steady_clock::now() < guard)
                std::this_thread::yield();
            firstStayedUntilBothWent = returned == 2;
        });
        ++returned;
    }));
    while (!detail::mainQueuePending())
        std::this_thread::yield();
    std::jthread second(core::withThreadContext([&] {
        secondPosting = true;
        runOnMainAndWait([&] { secondRan = true; });
        ++returned;
    }));
    while (!secondPosting)
        std::this_thread::yield();
    detail::serveMainQueue();
    EXPECT_TRUE(firstStayedUntilBothWent) << "a waiter was left waiting";
    EXPECT_FALSE(secondRan);
    first.join();
    second.join();
    detail::stopMainQueue();
}
