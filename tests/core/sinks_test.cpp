/*
 * Checks that log lines and task failures end up in the sinks that were current where the work was
 * started, and that the main thread's wait can be woken from another thread. A Collected gathers
 * the lines of one Sinks object under a mutex, and a Scope makes those sinks current on its thread
 * until the scope ends. Tasks, pool jobs and timers started under a scope log to the same sinks.
 * The tests order threads with promises, futures and joins, so results are read after the work
 * that wrote them.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Log.h"
#include "internal/core/MainThread.h"
#include "internal/core/Sinks.h"
#include "internal/core/Task.h"
#include "internal/core/TaskRunner.h"

namespace {

using namespace std::chrono_literals;

// Sinks that keep their lines.
struct Collected {
    std::shared_ptr<core::Sinks> sinks = std::make_shared<core::Sinks>();
    std::mutex mu;
    std::vector<std::string> lines;

    Collected()
    {
        // The sink captures this, so nothing may log through these sinks once the Collected is
        // gone. The lock is needed because lines arrive from task, pool and timer threads.
        sinks->setLogSink([this](std::string_view l) {
            std::lock_guard lk(mu);
            lines.emplace_back(l);
        });
    }
    bool has(std::string_view needle)
    {
        std::lock_guard lk(mu);
        for (auto& l : lines)
            if (l.find(needle) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count()
    {
        std::lock_guard lk(mu);
        return lines.size();
    }
};

} // namespace

// Two contexts side by side in one process (two tests, two engines): each
// thread's lines, and its tasks', reach only its own sinks.
TEST(Sinks, LinesAndTasksReportToTheStartingThreadsSinksOnly)
{
    Collected a, b;
    EXPECT_EQ(core::currentSinks(), nullptr);
    auto onThread = [](Collected& c, std::string tag) {
        return std::async(std::launch::async, [&c, tag] {
            core::Sinks::Scope scope(c.sinks);
            core::logf("direct %s", tag);
            // Each stage is waited for before the next one starts, and each logs before it
            // signals, so all four lines are stored by the time the future is ready.
            core::goNamed("carried_" + tag, [tag] { core::logf("from task %s", tag); }).join();
            core::TaskRunner pool(core::TaskRunner::Options { .maxWorkers = 2 });
            std::promise<void> ran;
            pool.post("pooled_" + tag, core::ShutdownFate::Block, [&] {
                core::logf("from pool %s", tag);
                ran.set_value();
            });
            ran.get_future().wait();
            pool.shutdown();
            core::SteadyClock clock;
            std::promise<void> fired;
            clock.after(0ms, [&] {
                core::logf("from timer %s", tag);
                fired.set_value();
            });
            fired.get_future().wait();
            // A thread no task start carried anything into has no sinks.
            std::jthread([&] { EXPECT_EQ(core::currentSinks(), nullptr); }).join();
        });
    };
    // Both futures are declared after a and b and so are destroyed first. A future from std::async
    // blocks in its destructor, which keeps both Collected objects alive for their threads even
    // when an assertion returns early.
    auto fa = onThread(a, "A");
    auto fb = onThread(b, "B");
    ASSERT_EQ(fa.wait_for(60s), std::future_status::ready) << "hang guard";
    ASSERT_EQ(fb.wait_for(60s), std::future_status::ready) << "hang guard";
    fa.get();
    fb.get();
    for (auto [c, tag, other] : { std::tuple { &a, "A", "B" }, std::tuple { &b, "B", "A" } }) {
        for (std::string what : { "direct ", "from task ", "from pool ", "from timer " }) {
            EXPECT_TRUE(c->has(what + tag)) << what << tag;
            EXPECT_FALSE(c->has(what + other)) << what << other;
        }
        // One line each from the direct call, the task, the pool and the timer; a fifth would mean
        // a duplicate or a stray line.
        EXPECT_EQ(c->count(), 4u);
    }
    EXPECT_EQ(core::currentSinks(), nullptr) << "the other threads' scopes left this one alone";
}

TEST(Sinks, ScopesNestAndFailuresReachTheHookSetAfterTheTaskStarted)
{
    Collected outer, inner;
    core::Sinks::Scope o(outer.sinks);
    {
        core::Sinks::Scope i(inner.sinks);
        EXPECT_EQ(core::currentSinks(), inner.sinks);
        core::logf("inner line");
    }
    EXPECT_EQ(core::currentSinks(), outer.sinks);

    std::promise<void> go;
    // Started while outer is current, so the task reports there. It blocks on the future until the
    // hook is in place, which shows that the hook is looked up at the time of failure, not at the
    // start.
    auto t = core::goNamed("late_hook", [f = go.get_future().share()] {
        f.wait();
        throw std::runtime_error("boom");
    });
    std::string failed;
    outer.sinks->setTaskFailureHook([&](const std::string& name, const std::string& failure, const std::string&) {
        failed = name + ": " + failure;
    });
    go.set_value();
    // The join orders the hook's write to failed before the read below.
    t.join();
    EXPECT_EQ(failed, "late_hook: boom");
    EXPECT_TRUE(outer.has("named task panic name=\"late_hook\" recovered=boom"));
    EXPECT_FALSE(outer.has("inner line"));
    EXPECT_TRUE(inner.has("inner line"));
}

// Being the main thread is the bound thread's property; an Event set from
// another thread wakes the main thread's serving wait.
TEST(MainThreadBinding, OnlyTheBoundThreadIsMainAndItsWaitIsWoken)
{
    EXPECT_FALSE(core::onMainThread());
    std::mutex mu;
    std::condition_variable cv;
    int wakes = 0;
    {
        core::MainThreadBinding bound({
            .serveUntil =
                [&](const std::function<bool()>& done) {
                    std::unique_lock lk(mu);
                    // The condition is tested with mu held and wake takes mu before it notifies,
                    // so a wake cannot slip in between the test and the wait and get lost.
                    while (!done())
                        cv.wait(lk);
                },
            .wake =
                [&] {
                    std::lock_guard lk(mu);
                    ++wakes;
                    cv.notify_all();
                },
        });
        EXPECT_TRUE(core::onMainThread());
        core::Event e;
        std::jthread setter([&] {
            EXPECT_FALSE(core::onMainThread());
            e.set();
        });
        e.wait();
        setter.join();
    }
    EXPECT_FALSE(core::onMainThread());
    // Zero is allowed too: the event may be set before the main thread starts to wait.
    EXPECT_LE(wakes, 1);
}
