#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "internal/core/Task.h"

namespace asr {

// The session tasks of one engine. A task ends by itself; destroying the set
// asks every task still running to stop (through its stop token) and waits
// for it, so no session outlives the engine that started it.
class SessionTasks {
public:
    SessionTasks() = default;
    ~SessionTasks() { stopAll(); }
    SessionTasks(const SessionTasks&) = delete;
    SessionTasks& operator=(const SessionTasks&) = delete;

    void start(std::string name, std::function<void(std::stop_token)> fn)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto task = core::goNamed(std::move(name), [fn = std::move(fn), done](std::stop_token st) {
            struct Mark {
                std::atomic<bool>& done;
                ~Mark() { done.store(true); }
            } mark { *done };
            fn(st);
        });
        std::lock_guard lk(m_mu);
        // Finished tasks are joined here, which takes no time.
        m_entries.remove_if([](const Entry& e) { return e.done->load(); });
        m_entries.push_back({ std::move(done), std::move(task) });
    }

    void stopAll()
    {
        std::list<Entry> entries;
        {
            std::lock_guard lk(m_mu);
            entries.swap(m_entries);
        }
        for (auto& e : entries)
            e.task.requestStop();
        // Destroying the entries joins the tasks.
    }

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done;
        core::Task task;
    };
    std::mutex m_mu;
    std::list<Entry> m_entries;
};

} // namespace asr
