#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Task.h"

namespace core {

class QuitDeadline;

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
// owner waits for it. A wait has no bound of its own: it lasts until the task
// ends or the quit's deadline of the thread that built the group passes
// (core::QuitDeadline), and while it lasts the task is listed there, so the
// fault names it. Once the deadline passed (its end returned: a test's), a
// task still running is never joined and is named in what the stop
// returns; its owner frees nothing it uses, and the group's destructor ends
// the process instead of returning.
//
// Thread contract: any thread; stopAll and the destructor not from one of
// the group's own tasks (a task that ends its owner is left to end itself).
class TaskGroup {
public:
    TaskGroup();
    // Stops what is left; never returns while a task of the group runs.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void start(std::string name, std::function<void(std::stop_token)> body);
    // Keeps a task started elsewhere (a feed, a subscription) under a name;
    // `done`, when given, is set by the task's own end.
    void adopt(std::string name, Task task, std::shared_ptr<std::atomic<bool>> done = {});

    // Asks every task to stop (all first, so the waits overlap), then waits
    // for each. The names of the tasks still running once the deadline
    // passed are returned (empty: every one ended). A task started later
    // belongs to the next call.
    std::vector<std::string> stopAll();
    // Waits for every task started so far without asking it to stop; the
    // same answer.
    std::vector<std::string> waitAll();
    // Asks the named tasks to stop without waiting.
    void requestStop(const std::string& name);

    // Names of every task started or adopted, in start order.
    std::vector<std::string> names() const;

    struct Entry;

private:
    std::vector<std::string> finish(std::vector<std::shared_ptr<Entry>> tasks, bool stop);
    std::vector<std::shared_ptr<Entry>> takeAll();

    std::weak_ptr<QuitDeadline> m_deadline;
    mutable std::mutex m_mu;
    std::vector<std::shared_ptr<Entry>> m_tasks;
    std::vector<std::string> m_names;
    // Still running once the deadline passed: never joined.
    std::vector<std::string> m_leftRunning;
};

} // namespace core
