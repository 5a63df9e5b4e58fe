/*
 * Checks the task runner in its two modes: inline, where tasks run on the calling thread as a
 * manual clock steps, and pooled, where up to maxWorkers threads run them. The inline tests post
 * work, step the clock or wait on a batch, and then compare exact orders and counts. The pool
 * tests hold tasks at gates to fix which of them are running when shutdown or a check happens.
 * Between them they cover the shutdown fates, reporting of failures, batches and the hook that
 * follows a finished task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Log.h"
#include "internal/core/Sinks.h"
#include "internal/core/TaskRunner.h"

using core::ShutdownFate;

namespace {

// Setting inlineClock selects the mode without threads. The runner keeps a pointer to the clock,
// so the clock must be declared before the runner and outlive it.
core::TaskRunner::Options inlineOn(core::ManualClock& clock)
{
    core::TaskRunner::Options o;
    o.inlineClock = &clock;
    return o;
}

// What a task that takes its stop does while it waits for it.
void untilStopped(std::stop_token st)
{
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    // The predicate is always false, so a stop request is the one thing that ends the wait. If the
    // stop was requested before the call, it returns at once.
    cv.wait(lk, st, [] { return false; });
}

// Silences the standard log for a test that makes a task throw.
struct QuietLog {
    std::vector<std::string> lines;
    std::mutex mu;
    std::shared_ptr<core::Sinks> sinks = std::make_shared<core::Sinks>();
    // Must stay below sinks, which its initialiser reads. Members are destroyed in reverse order,
    // so the scope also ends before the sinks and the lines they write to.
    core::Sinks::Scope scope { sinks };
    QuietLog()
    {
        sinks->setLogSink([this](std::string_view l) {
            std::lock_guard lk(mu);
            lines.emplace_back(l);
        });
    }
};

} // namespace

TEST(TaskRunnerInline, RunsOnTheClockStepInOrderIncludingTasksPostedByTasks)
{
    core::ManualClock clock;
    core::TaskRunner runner(inlineOn(clock));
    std::vector<std::string> ran;
    const auto self = std::this_thread::get_id();
    runner.post("a", ShutdownFate::Skip, [&] {
        EXPECT_EQ(std::this_thread::get_id(), self);
        ran.push_back("a");
        // Posted while a runs, so it queues behind b, which is already waiting; hence the order a,
        // b, c.
        runner.post("c", ShutdownFate::Skip, [&] { ran.push_back("c"); });
    });
    runner.post("b", ShutdownFate::Skip, [&] { ran.push_back("b"); });
    EXPECT_TRUE(ran.empty()) << "posting never runs a task";
    clock.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(runner.threadsStarted(), 0u);
    EXPECT_EQ(runner.tasksRun(), 3u);
}

TEST(TaskRunnerInline, ShutdownKeepsOnlyWhatTheFateSays)
{
    struct Case {
        ShutdownFate fate;
        bool runsAtShutdown;
    };
    for (const Case c : { Case { ShutdownFate::Block, true }, Case { ShutdownFate::Skip, false },
             Case { ShutdownFate::Cancel, false } }) {
        core::ManualClock clock;
        int ran = 0;
        {
            // The inner block destroys the runner before the clock is stepped again, so the step
            // below also shows that no leftover callback reaches a runner that is gone.
            core::TaskRunner runner(inlineOn(clock));
            ASSERT_TRUE(runner.post("queued", c.fate, [&] { ++ran; }));
            runner.shutdown();
            EXPECT_EQ(ran, c.runsAtShutdown ? 1 : 0) << static_cast<int>(c.fate);
            EXPECT_FALSE(runner.post("late", c.fate, [&] { ++ran; })) << "a post after shutdown is dropped";
            // With Block the queued task runs and the late post is the single drop. With Skip or
            // Cancel the queued task is dropped as well, which makes two.
            EXPECT_EQ(runner.tasksDropped(), c.runsAtShutdown ? 1u : 2u);
        }
        clock.runUntilIdle();
        EXPECT_EQ(ran, c.runsAtShutdown ? 1 : 0) << "a dropped task never runs later";
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

TEST(TaskRunnerInline, BatchWaitRunsItsTasksWithoutAClockStep)
{
    core::ManualClock clock;
    core::TaskRunner runner(inlineOn(clock));
    std::vector<int> out(5, 0);
    {
        core::TaskBatch batch(runner);
        for (int i = 0; i < 5; ++i)
            batch.post("target", ShutdownFate::Cancel, [&out, i] { out[i] = i + 1; });
        // No thread exists to run these tasks and the clock has not moved, so the wait itself has
        // to run them on this thread.
        batch.wait();
        EXPECT_EQ(out, (std::vector<int> { 1, 2, 3, 4, 5 }));
    }
    clock.runUntilIdle();
    // The clock may still hold steps for the five posts; they must find nothing left to run, or
    // the count would pass 5.
    EXPECT_EQ(runner.tasksRun(), 5u) << "a task the batch ran is not run again by the clock";
}

TEST(TaskRunnerInline, AThrowingTaskIsReportedAndTheNextRuns)
{
    QuietLog log;
    core::ManualClock clock;
    std::vector<std::string> failures;
    auto o = inlineOn(clock);
    // The hook is part of the options, so it has to be set before the runner is built from them.
    o.onFailure = [&](const std::string& name, const std::string& failure, const std::string&) {
        failures.push_back(name + ":" + failure);
    };
    core::TaskRunner runner(o);
    bool next = false;
    runner.post("bad_task", ShutdownFate::Skip, [] { throw std::runtime_error("boom"); });
    runner.post("good_task", ShutdownFate::Skip, [&] { next = true; });
    clock.runUntilIdle();
    EXPECT_TRUE(next);
    EXPECT_EQ(failures, (std::vector<std::string> { "bad_task:boom" }));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines[0].find("named task panic name=\"bad_task\" recovered=boom"), std::string::npos) << log.lines[0];
}

// Real threads below: they wait on latches and futures, never on time.

TEST(TaskRunnerPool, NeverRunsMoreThanItsBoundAndReusesItsThreads)
{
    core::TaskRunner::Options o;
    o.maxWorkers = 3;
    core::TaskRunner runner(o);
    std::atomic<int> running { 0 }, peak { 0 };
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::latch started(3);
    std::latch done(12);
    for (int i = 0; i < 12; ++i) {
        runner.post("work", ShutdownFate::Skip, [&, gate] {
            const int now = ++running;
            int p = peak.load();
            // Raises peak to now unless it is already as high. A failed exchange reloads p: with
            // now at 2 and p at 1, if another task has just stored 3, p becomes 3 and the loop
            // ends without lowering the peak.
            while (now > p && !peak.compare_exchange_weak(p, now)) { }
            started.count_down();
            gate.wait();
            --running;
            done.count_down();
        });
    }
    started.wait();
    release.set_value();
    done.wait();
    EXPECT_EQ(peak.load(), 3);
    EXPECT_EQ(runner.threadsStarted(), 3u);

    // A steady stream one at a time starts nothing new.
    for (int i = 0; i < 50; ++i) {
        // Waiting for each task before posting the next keeps at most one outstanding, so the
        // three existing workers are enough.
        std::promise<void> one;
        runner.post("again", ShutdownFate::Skip, [&] { one.set_value(); });
        one.get_future().wait();
    }
    EXPECT_EQ(runner.threadsStarted(), 3u);
}

TEST(TaskRunnerPool, ShutdownStopsRunningCancelTasksAndWaitsForTheRest)
{
    core::TaskRunner::Options o;
    o.maxWorkers = 2;
    auto runner = std::make_unique<core::TaskRunner>(o);
    std::latch bothRunning(2);
    std::promise<void> letSkipFinish;
    auto skipGate = letSkipFinish.get_future().share();
    std::atomic<bool> cancelSawStop { false }, skipFinished { false }, queuedRan { false };
    std::latch cancelEnded(1);

    runner->post("cancel_me", ShutdownFate::Cancel, [&](std::stop_token st) {
        bothRunning.count_down();
        untilStopped(st);
        cancelSawStop = st.stop_requested();
        cancelEnded.count_down();
    });
    runner->post("finish_me", ShutdownFate::Skip, [&, skipGate](std::stop_token st) {
        bothRunning.count_down();
        skipGate.wait();
        // Records true only if no stop was requested: shutdown lets a running Skip task finish
        // undisturbed.
        skipFinished = !st.stop_requested();
    });
    bothRunning.wait();
    // Both workers are held by the tasks above, so this one is certain to be still queued when
    // shutdown begins.
    runner->post("queued_skip", ShutdownFate::Skip, [&] { queuedRan = true; });

    // Runs on its own thread because shutdown blocks until finish_me returns, and this thread has
    // to open that gate.
    auto stopped = std::async(std::launch::async, [&] { runner->shutdown(); });
    // The stop reaches the cancel task only once shutdown has taken the queue;
    // the skip task holds shutdown until it may finish.
    cancelEnded.wait();
    // A zero timeout only polls. finish_me is still at its gate, so shutdown cannot have returned.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    letSkipFinish.set_value();
    ASSERT_EQ(stopped.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "hang guard";
    EXPECT_TRUE(cancelSawStop);
    EXPECT_TRUE(skipFinished);
    EXPECT_FALSE(queuedRan);
}

TEST(TaskRunnerPool, ATaskWaitingForItsBatchNeverStarvesASingleWorker)
{
    core::TaskRunner::Options o;
    o.maxWorkers = 1;
    core::TaskRunner runner(o);
    std::promise<int> result;
    runner.post("request", ShutdownFate::Skip, [&] {
        std::vector<int> parts(21, 0);
        core::TaskBatch batch(runner);
        for (int i = 0; i < 21; ++i)
            batch.post("target", ShutdownFate::Skip, [&parts, i] { parts[i] = 1; });
        // The only worker is busy with this very task, so the wait has to run the 21 queued parts
        // itself; merely blocking here would hang.
        batch.wait();
        // Each part sets its own slot from 0 to 1, so a sum of 21 means that none was skipped.
        int sum = 0;
        for (int p : parts)
            sum += p;
        result.set_value(sum);
    });
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "hang guard";
    EXPECT_EQ(f.get(), 21);
    EXPECT_EQ(runner.threadsStarted(), 1u);
}

TEST(TaskRunnerPool, DoneHookFollowsEachTaskAfterItsCapturesAreReleased)
{
    // What a task holds is gone when the hook runs, so a waiter woken by the
    // hook sees every effect of the task's end, a released ticket included.
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    std::vector<long> heldAtDone;
    auto ticket = std::make_shared<int>(0);
    core::TaskRunner::Options o;
    o.maxWorkers = 2;
    // The hook uses the locals above by reference. They are declared before the runner, so they
    // are still alive while it shuts down.
    o.onTaskDone = [&] {
        std::lock_guard lk(mu);
        ++done;
        heldAtDone.push_back(ticket.use_count());
        cv.notify_all();
    };
    core::TaskRunner runner(o);
    runner.post("first", ShutdownFate::Skip, [t = ticket] {});
    runner.post("second", ShutdownFate::Skip, [t = ticket] {});
    {
        std::unique_lock lk(mu);
        // The predicate covers hooks that ran before this wait began, whose notifications nobody
        // was there to receive.
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::minutes(1), [&] { return done == 2; }));
    }
    // Only the last reading is fixed. The first may still count the other task's copy of ticket,
    // but by the second hook both copies are gone and the local one remains.
    EXPECT_EQ(heldAtDone.back(), 1) << "the last task's captures were released before the hook";
    runner.shutdown();
    runner.post("late", ShutdownFate::Skip, [] {});
    EXPECT_EQ(done, 2) << "a post refused after shutdown never ran";
}
