#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Task.h"

namespace core {

// The line a bounded stop logs for a task still running `wait` after it was
// asked to stop: a fault, whose task keeps what it uses.
std::string outlivedStopLine(std::string_view name, Duration wait);

// The long-lived named tasks of one owner (a loop, a poll, a session, a
// retry that waits for a window), each on a thread of its own, so that the
// owner stops every one of them before the objects they use are freed. It is
// the registry that the task runner's short tasks have in the runner: every
// task here has the fate ShutdownFate::Cancel (its stop token is requested,
// then it is waited for). Tasks that have ended are joined when the next one
// starts, so handles do not pile up.
//
// Waiting serves main-thread calls when it runs on the main thread, so a task
// that needs the main thread to finish (a native window call) ends while its
// owner waits for it. With a clock, each wait of stopAll ends at the latest
// after the given bound on it (a test's manual clock decides when a hung task
// is given up). A task that outlives its bound is a fault: it is logged, left
// running (never joined) and named in what stopAll returns, and its owner
// must then free nothing the task uses; the program ends instead.
//
// Thread contract: any thread; stopAll and the destructor not from one of
// the group's own tasks (a task that ends its owner is left to end itself).
class TaskGroup {
public:
    TaskGroup() = default;
    explicit TaskGroup(Clock& clock)
        : m_clock(&clock)
    {
    }
    // Stops what is left: without a bound, or with three seconds on the
    // clock when the group has one.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void start(std::string name, std::function<void(std::stop_token)> body);
    // Keeps a task started elsewhere (a feed, a subscription) under a name;
    // `done`, when given, is set by the task's own end.
    void adopt(std::string name, Task task, std::shared_ptr<std::atomic<bool>> done = {});

    // Asks every task to stop (all first, so the waits overlap), then waits
    // for each: without a bound, or at most `wait` on the group's clock. The
    // names of the tasks that outlived the bound are returned, each logged
    // with `log` as a fault. A task started later belongs to the next call.
    std::vector<std::string> stopAll();
    std::vector<std::string> stopAll(Duration wait, const std::function<void(const std::string&)>& log);
    // Waits for every task started so far without asking it to stop.
    void waitAll();
    // Asks the named tasks to stop without waiting.
    void requestStop(const std::string& name);

    // Names of every task started or adopted, in start order.
    std::vector<std::string> names() const;

    struct Entry;

private:
    std::vector<std::string> finish(std::vector<std::shared_ptr<Entry>> tasks, bool stop, const Duration* wait,
        const std::function<void(const std::string&)>& log);
    std::vector<std::shared_ptr<Entry>> takeAll();

    Clock* m_clock = nullptr;
    mutable std::mutex m_mu;
    std::vector<std::shared_ptr<Entry>> m_tasks;
    std::vector<std::string> m_names;
};

} // namespace core
