/*
 * Checks the window operation queue, whose single worker runs labelled operations in order.
 * Enqueue does not wait for its operation, only for a place when 64 are queued; Do returns after
 * its operation and hands back any failure. FakeMainThread plays the toolkit: an operation hands
 * it a call and blocks, and the main thread, itself waiting in the queue, has to serve that call.
 * Gate and std::latch hold an operation at a known point, and runOrAbort ends the scenarios that
 * would otherwise hang.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "internal/core/Clock.h"
#include "internal/core/MainThread.h"
#include "internal/core/QuitDeadline.h"
#include "internal/ui/runtime/WindowOpQueue.h"

using namespace std::chrono_literals;

namespace {

// Records labels in run order; safe from the worker and the test thread.
class Trace {
public:
    void add(std::string s)
    {
        std::lock_guard lk(m_mu);
        m_items.push_back(std::move(s));
    }
    std::vector<std::string> items() const
    {
        std::lock_guard lk(m_mu);
        return m_items;
    }

private:
    mutable std::mutex m_mu;
    std::vector<std::string> m_items;
};

// A gate an operation blocks on until the test opens it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lk(m_mu);
            m_open = true;
        }
        m_cv.notify_all();
    }
    void pass()
    {
        std::unique_lock lk(m_mu);
        // The flag keeps the gate open: a pass() that comes after open() returns at once, and a
        // spurious wakeup goes back to waiting.
        m_cv.wait(lk, [&] { return m_open; });
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Stands in for the toolkit: one thread is the "main thread"; other threads
// hand it calls with runOnMainAndWait, and a core::Event wait on it keeps
// serving those calls until the event fires.
class FakeMainThread {
public:
    // Makes the calling thread the main thread for the binding's lifetime.
    [[nodiscard]] core::MainThreadBinding becomeMainThread()
    {
        m_id = std::this_thread::get_id();
        return core::MainThreadBinding({
            .serveUntil = [this](const std::function<bool()>& done) { serveUntil(done); },
            .wake =
                [this] {
                    {
                        std::lock_guard lk(m_mu);
                        m_woken = true;
                    }
                    m_cv.notify_all();
                },
        });
    }

    void runOnMainAndWait(std::function<void()> fn)
    {
        // A call made on the main thread runs in place; queued, it would wait for the very thread
        // it blocks.
        if (std::this_thread::get_id() == m_id.load()) {
            fn();
            return;
        }
        std::promise<void> ran;
        auto fut = ran.get_future();
        {
            std::lock_guard lk(m_mu);
            // The stored call refers to locals of the calling thread, which stays blocked in
            // fut.wait() until fn has run on the main thread.
            m_calls.push_back([&] {
                fn();
                ran.set_value();
            });
        }
        m_cv.notify_all();
        fut.wait();
    }

    int served() const { return m_served.load(); }

private:
    void serveUntil(const std::function<bool()>& done)
    {
        while (!done()) {
            std::deque<std::function<void()>> calls;
            {
                std::unique_lock lk(m_mu);
                // A call or a wake ends the wait. m_woken remembers a wake that arrives between
                // the done() check and this wait; without it that wake would be lost and the loop
                // could sleep on although done() is already true.
                m_cv.wait(lk, [&] { return !m_calls.empty() || m_woken; });
                m_woken = false;
                // Taken out in one step so that the calls run without the lock and other threads
                // can hand in more meanwhile.
                calls.swap(m_calls);
            }
            for (auto& c : calls) {
                c();
                // Counted on the serving thread before done() is asked again, so that thread reads
                // the exact number once its wait has returned.
                ++m_served;
            }
        }
    }

    std::atomic<std::thread::id> m_id {};
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_calls;
    bool m_woken = false;
    std::atomic<int> m_served { 0 };
};

// Runs `scenario` on a thread of its own and fails loudly instead of hanging
// the suite when it deadlocks.
void runOrAbort(const std::function<void()>& scenario)
{
    auto fut = std::async(std::launch::async, scenario);
    if (fut.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock";
        std::fprintf(stderr, "window-operation scenario deadlocked\n");
        // A future from std::async waits for its task when destroyed, so leaving the function here
        // would hang as well.
        std::abort();
    }
    fut.get();
}

} // namespace

TEST(WindowOpQueue, EnqueueThenDoRunInOrder)
{
    auto q = ui::newWindowOpQueue();
    Trace trace;
    q->Enqueue("A", [&] { trace.add("A"); });
    auto r = q->Do("B", [&] { trace.add("B"); });
    EXPECT_TRUE(r);
    // Do returned after B ran.
    EXPECT_EQ(trace.items(), (std::vector<std::string> { "A", "B" }));

    for (int i = 0; i < 20; ++i)
        q->Enqueue("n", [&, i] { trace.add(std::to_string(i)); });
    EXPECT_TRUE(q->Do("end", [&] { trace.add("end"); }));
    auto items = trace.items();
    ASSERT_EQ(items.size(), 23u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(items[static_cast<std::size_t>(i) + 2], std::to_string(i));
}

// Do turns the exception into an error that names the label and the text. A thrown int carries no
// text and is logged as an unknown exception.
TEST(WindowOpQueue, FailingOperationIsLoggedAndTheNextRuns)
{
    LogCapture log;
    auto q = ui::newWindowOpQueue();
    auto r = q->Do("reset_overlay_windows", [] { throw std::runtime_error("no window"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "window operation \"reset_overlay_windows\" failed: no window");
    auto lines = log.grep("[window_op_queue] panic recovered");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[window_op_queue] panic recovered label=\"reset_overlay_windows\" recovered=no window\n"),
        std::string::npos)
        << lines[0];

    // An enqueued failure does not stop the worker either.
    q->Enqueue("proj_window_toggle", [] { throw 7; });
    bool ran = false;
    // Returns only after the enqueued failure ahead of it has been handled, so that failure's log
    // line exists before the search below.
    EXPECT_TRUE(q->Do("save_all_window_positions", [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(log.grep("label=\"proj_window_toggle\" recovered=unknown exception").size(), 1u);
}

// The done object receives the failure text and its signal even when the operation throws;
// otherwise a caller waiting on it would stay blocked. The returned text is empty on success, and
// a null done object is accepted.
TEST(WindowOpQueue, RunItemFiresDoneAfterFailure)
{
    LogCapture log;
    auto done = std::make_shared<ui::WindowOpDone>();
    EXPECT_EQ(ui::runWindowOpItem("x", [] { throw std::runtime_error("bad"); }, done), "bad");
    EXPECT_TRUE(done->signal.isSet());
    EXPECT_EQ(done->failure, "bad");
    EXPECT_EQ(ui::runWindowOpItem("y", [] {}, nullptr), "");
}

TEST(WindowOpQueue, SixtyFifthEnqueueWaitsForAFreePlace)
{
    auto q = ui::newWindowOpQueue();
    Trace trace;
    Gate gate;
    std::latch started(1);
    q->Enqueue("long", [&] {
        started.count_down();
        gate.pass();
        trace.add("long");
    });
    // The worker must have taken the long operation before the lane is filled. While still queued
    // it would use up one of the 64 places, and the last fill would block this thread before the
    // gate opens.
    started.wait();
    for (int i = 0; i < 64; ++i)
        q->Enqueue("fill", [&, i] { trace.add(std::to_string(i)); });
    EXPECT_EQ(q->size(), 64u);

    std::atomic<bool> returned { false };
    std::thread poster([&] {
        q->Enqueue("65th", [&] { trace.add("65th"); });
        returned = true;
    });
    // A slow poster cannot fail the check, since `returned` stays false until Enqueue comes back.
    // The pause gives a wrong early return time to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load()) << "the 65th Enqueue must wait while the worker is busy";
    gate.open();
    poster.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(q->Do("last", [] {}));
    auto items = trace.items();
    ASSERT_EQ(items.size(), 66u);
    EXPECT_EQ(items.front(), "long");
    EXPECT_EQ(items[64], "63");
    EXPECT_EQ(items.back(), "65th");
}

// If Do merely blocked, the main thread would wait for the operation and the operation for the
// main thread.
TEST(WindowOpQueue, DoOnTheMainThreadServesMainThreadCalls)
{
    FakeMainThread mainThread;
    auto q = ui::newWindowOpQueue();
    runOrAbort([&] {
        auto bound = mainThread.becomeMainThread();
        Trace trace;
        // The operation's native call must run on the main thread, which is
        // the one waiting in Do.
        auto r = q->Do("speaker_window_close_intercept", [&] {
            mainThread.runOnMainAndWait([&] { trace.add("native hide"); });
            trace.add("op done");
        });
        EXPECT_TRUE(r);
        EXPECT_EQ(trace.items(), (std::vector<std::string> { "native hide", "op done" }));
        EXPECT_EQ(mainThread.served(), 1);
    });
}

TEST(WindowOpQueue, WaitForAPlaceOnTheMainThreadServesMainThreadCalls)
{
    FakeMainThread mainThread;
    auto q = ui::newWindowOpQueue();
    runOrAbort([&] {
        auto bound = mainThread.becomeMainThread();
        Trace trace;
        Gate gate;
        std::latch started(1);
        // The running operation needs the main thread before any place frees.
        q->Enqueue("subtitle_window_heights", [&] {
            started.count_down();
            gate.pass();
            mainThread.runOnMainAndWait([&] { trace.add("native resize"); });
        });
        started.wait();
        for (int i = 0; i < 64; ++i)
            q->Enqueue("fill", [&, i] { mainThread.runOnMainAndWait([&, i] { trace.add(std::to_string(i)); }); });
        // Opened before the next Enqueue blocks this thread, as no other thread would open it. The
        // running operation still needs the main thread, so all 64 places stay taken until that
        // Enqueue starts serving calls.
        gate.open();
        q->Enqueue("65th", [&] { trace.add("65th"); }); // waits for a place
        EXPECT_TRUE(q->Do("last", [&] { trace.add("last"); }));
        auto items = trace.items();
        ASSERT_EQ(items.size(), 67u);
        EXPECT_EQ(items.front(), "native resize");
        EXPECT_EQ(items[64], "63");
        EXPECT_EQ(items[65], "65th");
        EXPECT_EQ(items.back(), "last");
        // One resize and 64 fills; the 65th and the last operation make no main-thread call.
        EXPECT_EQ(mainThread.served(), 65);
    });
}

// On the worker itself Do runs the operation in place. Queued, the inner one would wait for the
// outer to end while the outer waits for it.
TEST(WindowOpQueue, DoFromInsideAnOperationRunsAtOnce)
{
    auto q = ui::newWindowOpQueue();
    Trace trace;
    auto r = q->Do("outer", [&] {
        trace.add("outer start");
        auto inner = q->Do("inner", [&] { trace.add("inner"); });
        trace.add(inner ? "inner ok" : "inner failed");
    });
    EXPECT_TRUE(r);
    EXPECT_EQ(trace.items(), (std::vector<std::string> { "outer start", "inner", "inner ok" }));
}

// Closing on the main thread: the operation running finishes (its native
// call is served by the closing thread), the queued ones never run and
// their waiters are released with a failure, later posts are refused.
TEST(WindowOpQueue, CloseOnTheMainThreadFinishesTheRunningOperationAndDropsTheQueued)
{
    FakeMainThread mainThread;
    auto q = ui::newWindowOpQueue();
    runOrAbort([&] {
        auto bound = mainThread.becomeMainThread();
        Trace trace;
        Gate gate;
        std::latch started(1);
        q->Enqueue("subtitle_window_heights", [&] {
            started.count_down();
            gate.pass();
            mainThread.runOnMainAndWait([&] { trace.add("native resize"); });
        });
        started.wait();
        q->Enqueue("queued", [&] { trace.add("queued"); });
        auto waiter = std::async(std::launch::async, [&] { return q->Do("waited", [&] { trace.add("waited"); }); });
        // Both operations must be queued behind the running one, so that the close finds a waiter
        // to release.
        while (q->size() < 2)
            std::this_thread::yield();
        // The gate opens only once Do has returned, so the close has to release its waiters before
        // it waits for the running operation. In the opposite order neither wait would end.
        std::thread opener([&] {
            // Opens once the close has released the waiter.
            waiter.wait();
            gate.open();
        });
        EXPECT_TRUE(q->close());
        opener.join();
        auto r = waiter.get();
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find("queue closed"), std::string::npos) << r.error().message();
        EXPECT_FALSE(q->Do("after", [&] { trace.add("after"); }));
        q->Enqueue("after", [&] { trace.add("after"); });
        EXPECT_EQ(trace.items(), (std::vector<std::string> { "native resize" }));
        EXPECT_TRUE(q->close()) << "a second close finds the worker ended";
    });
}

// An operation that does not end holds the close only to the quit's
// deadline: named there (with the operation) when it passes, and given up.
TEST(WindowOpQueue, CloseWaitsForAHungOperationOnlyToTheQuitsDeadline)
{
    core::ManualClock clock;
    std::promise<core::QuitDeadline::Fault> ended;
    // The 5 s run on the manual clock, so they pass only when the test advances it and cost no
    // real time.
    auto deadline = std::make_shared<core::QuitDeadline>(clock, 5s,
        [&](const core::QuitDeadline::Fault& f) { ended.set_value(f); });
    auto q = [&] {
        // The queue is created while this scope is entered, which links it to the deadline; the
        // scope ends with the lambda.
        core::QuitDeadline::Scope entered(deadline);
        return ui::newWindowOpQueue();
    }();
    Gate gate;
    std::latch started(1);
    q->Enqueue("hung", [&] {
        started.count_down();
        gate.pass();
    });
    started.wait();
    deadline->arm("console_close");
    runOrAbort([&] {
        auto closed = std::async(std::launch::async, [&] { return q->close(); });
        // The clock moves only after the close is listed with the deadline, so its wait is really
        // under way when the time runs out.
        while (deadline->running() != std::vector<std::string> { "window_op_queue in \"hung\"" })
            std::this_thread::yield();
        clock.advance(5s);
        EXPECT_FALSE(closed.get());
    });
    auto fault = ended.get_future();
    ASSERT_EQ(fault.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(fault.get().running, std::vector<std::string> { "window_op_queue in \"hung\"" });
    // Lets the held operation end: the close gave up waiting for it but did not stop it.
    gate.open();
}
