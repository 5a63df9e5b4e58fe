#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Task.h"

// The background tasks the shell starts, kept so that shutdown can stop
// every one of them before the objects they use are freed.
namespace ui {

class ShellTasks {
public:
    explicit ShellTasks(core::Clock& clock);
    ~ShellTasks();
    ShellTasks(const ShellTasks&) = delete;
    ShellTasks& operator=(const ShellTasks&) = delete;

    // Starts a named task; its stop token is asked to stop at shutdown.
    void start(std::string name, std::function<void(std::stop_token)> body);
    // Keeps a task started elsewhere (a feed, a subscription) under a name.
    void adopt(std::string name, core::Task task, std::shared_ptr<std::atomic<bool>> done = {});

    // Asks every task to stop (outside the registry's lock), then waits for
    // each at most `wait` on the clock. A task that outlives its wait is
    // logged with `log` and left running; the names are returned. A second
    // call does nothing.
    std::vector<std::string> stopAll(core::Duration wait, const std::function<void(const std::string&)>& log);

    // Asks the named tasks to stop without waiting.
    void requestStop(const std::string& name);

    // Names in start order.
    std::vector<std::string> names() const;

private:
    struct Entry;
    core::Clock& m_clock;
    mutable std::mutex m_mu;
    std::vector<std::shared_ptr<Entry>> m_tasks;
    bool m_stopped = false;
};

} // namespace ui
