#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/core/Task.h"

namespace core {

class Clock;
class Event;
class QuitDeadline;

// What shutdown does with a task, decided where the task is posted.
enum class ShutdownFate {
    // Shutdown waits until the task has run, even one that has not started
    // (saving what would otherwise be lost).
    Block,
    // Dropped when it has not started; a started one is waited for.
    Skip,
    // Dropped when it has not started; a started one sees its stop token
    // requested and is waited for, so it must watch the token.
    Cancel,
};

// A bounded pool of worker threads for named, short background tasks (a
// translation request, one target of it, a trigger callback). Workers start
// on demand up to the bound and then stay, so a steady stream of sentences
// starts no threads. A task that throws is logged like a goNamed task
// ("named task panic ...") and reported to the failure hook; the others run on.
//
// Inline mode (tests): no thread at all. Each task is a zero-delay timer on
// the given clock, so a ManualClock runs it in runUntilIdle() or advance(),
// on the test's thread, in the order posted.
//
// Thread contract: post from any thread, tasks included. shutdown (and the
// destructor) from a thread that is not one of the runner's workers.
class TaskRunner {
public:
    struct Options {
        // The most threads the pool ever runs at once.
        std::size_t maxWorkers = 64;
        // Set: inline mode on this clock, no worker threads.
        Clock* inlineClock = nullptr;
        // Told about a task that threw, after the standard log line.
        TaskFailureHook onFailure;
        // Told after each task has run (its captures released) or been
        // dropped, on the thread that finished it; a waiting test wakes then.
        std::function<void()> onTaskDone;
    };

    explicit TaskRunner(Options options);
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    ~TaskRunner();

    // Queues `fn`. Returns false when it was dropped: after shutdown, or
    // during it for any fate but Block.
    bool post(std::string_view name, ShutdownFate fate, std::function<void(std::stop_token)> fn);
    bool post(std::string_view name, ShutdownFate fate, std::function<void()> fn);

    // Drops, stops and waits for tasks as their fates say, then ends the
    // workers; later posts are dropped. The wait has no bound of its own:
    // it lasts until the tasks end or the quit's deadline of the thread that
    // built the runner passes (core::QuitDeadline), and what runs meanwhile
    // is listed there. Returns the names of the tasks still running once the
    // deadline passed (its end returned: a test's): their workers are never
    // joined or freed, so nothing they use may be freed either, and the
    // runner's destructor ends the process instead of returning. Empty once
    // every task ended. Inline mode runs what is left on the calling thread.
    // Idempotent: a later call finds nothing left.
    std::vector<std::string> shutdown();

    bool inlineMode() const { return m_inlineClock != nullptr; }
    // Worker threads started so far (0 in inline mode).
    std::uint64_t threadsStarted() const { return m_threadsStarted.load(std::memory_order_relaxed); }
    std::uint64_t tasksRun() const { return m_tasksRun.load(std::memory_order_relaxed); }
    std::uint64_t tasksDropped() const { return m_tasksDropped.load(std::memory_order_relaxed); }

    struct Entry;
    struct Batch;

private:
    friend class TaskBatch;
    bool enqueue(std::shared_ptr<Entry> e);
    void run(Entry& e);
    void finish(Entry& e, bool dropped);
    void workerLoop();
    // The first half of the shutdown: false when one began before.
    bool beginShutdown();
    // What runs now and the Block work still queued (m_mu held).
    std::vector<std::string> runningLocked() const;
    // Block work nobody picked up runs on the calling thread.
    void runLeftovers();

    Options m_options;
    Clock* m_inlineClock;
    std::weak_ptr<QuitDeadline> m_deadline;
    // Still running once the deadline passed: never joined.
    std::vector<std::string> m_leftRunning;
    std::stop_source m_stop;

    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Entry>> m_queue;
    std::vector<std::jthread> m_workers;
    std::size_t m_idle = 0;
    bool m_shuttingDown = false;
    bool m_shutDown = false;
    // Workers whose loop has not returned, the names of the tasks they run
    // now, and what a bounded shutdown waits on (set when none is left).
    std::size_t m_live = 0;
    std::vector<const Entry*> m_running;
    std::shared_ptr<Event> m_drained;

    std::atomic<std::uint64_t> m_threadsStarted { 0 };
    std::atomic<std::uint64_t> m_tasksRun { 0 };
    std::atomic<std::uint64_t> m_tasksDropped { 0 };
};

// Tasks posted together and waited for together, as one request's targets
// are. wait() runs the batch's tasks that no worker has started yet on the
// calling thread, so a task of the runner may wait for a batch without
// starving the bounded pool, and inline mode needs no clock step for it.
class TaskBatch {
public:
    explicit TaskBatch(TaskRunner& runner);
    TaskBatch(const TaskBatch&) = delete;
    TaskBatch& operator=(const TaskBatch&) = delete;
    ~TaskBatch();

    bool post(std::string_view name, ShutdownFate fate, std::function<void(std::stop_token)> fn);
    bool post(std::string_view name, ShutdownFate fate, std::function<void()> fn);
    // Returns when every task posted so far has run or been dropped.
    void wait();

private:
    TaskRunner& m_runner;
    std::shared_ptr<TaskRunner::Batch> m_state;
    std::vector<std::shared_ptr<TaskRunner::Entry>> m_entries;
};

} // namespace core
