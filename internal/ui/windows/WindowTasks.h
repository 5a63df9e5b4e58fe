#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "internal/core/MainThread.h"
#include "internal/core/Task.h"

namespace ui {

// The named background tasks of one owner. Finished tasks are reaped when
// the next one starts; destroying the set asks the rest to stop and waits
// for them (their shutdown fate: cancel). A task may itself wait for the
// main thread (a native window call): waiting for it there keeps serving
// such calls, so stopping never deadlocks.
class WindowTasks {
public:
    WindowTasks() = default;
    ~WindowTasks() { stopAll(); }
    WindowTasks(const WindowTasks&) = delete;
    WindowTasks& operator=(const WindowTasks&) = delete;

    void start(std::string name, std::function<void(std::stop_token)> fn);
    void stopAll();
    // Waits for every task started so far (tests).
    void waitAll();

private:
    struct Entry {
        core::Task task;
        std::shared_ptr<core::Event> ended;
    };
    static void finish(std::list<Entry>& entries);
    std::mutex m_mu;
    std::list<Entry> m_tasks;
};

} // namespace ui
