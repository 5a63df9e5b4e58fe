/*
 * Keeps the background tasks of one owner so that they can be stopped or waited for together.
 * start() adds a task and drops those that have ended; stopAll() and waitAll() take the whole list
 * out under the lock and wait outside it, so tasks may still call start() meanwhile.
 */
#include "internal/ui/windows/WindowTasks.h"

namespace ui {

void WindowTasks::start(std::string name, std::function<void(std::stop_token)> fn)
{
    std::list<Entry> finished;
    auto ended = std::make_shared<core::Event>();
    auto task = core::goNamed(std::move(name), [fn = std::move(fn), ended](std::stop_token stop) {
        struct Mark {
            core::Event& e;
            ~Mark() { e.set(); }
        } mark { *ended };
        fn(stop);
    });
    std::lock_guard lk(m_mu);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->ended->isSet())
            finished.splice(finished.end(), m_tasks, it++);
        else
            ++it;
    }
    m_tasks.push_back({ std::move(task), std::move(ended) });
    // `finished` joins its ended threads when it goes, after the lock.
}

void WindowTasks::finish(std::list<Entry>& entries)
{
    for (auto& e : entries)
        e.ended->wait();
    entries.clear();
}

void WindowTasks::stopAll()
{
    std::list<Entry> all;
    {
        std::lock_guard lk(m_mu);
        all.swap(m_tasks);
    }
    // All tasks are asked before any is waited for, so they wind down side by side.
    for (auto& e : all)
        e.task.requestStop();
    finish(all);
}

void WindowTasks::waitAll()
{
    std::list<Entry> all;
    {
        std::lock_guard lk(m_mu);
        all.swap(m_tasks);
    }
    finish(all);
}

} // namespace ui
