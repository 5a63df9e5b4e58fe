#include "internal/ui/windows/WindowTasks.h"

namespace ui {

void WindowTasks::start(std::string name, std::function<void(std::stop_token)> fn)
{
    std::list<Entry> finished;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto task = core::goNamed(std::move(name), [fn = std::move(fn), done](std::stop_token stop) {
        struct Mark {
            std::shared_ptr<std::atomic<bool>> d;
            ~Mark() { d->store(true); }
        } mark { done };
        fn(stop);
    });
    std::lock_guard lk(m_mu);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->done->load())
            finished.splice(finished.end(), m_tasks, it++);
        else
            ++it;
    }
    m_tasks.push_back({ std::move(task), done });
    // `finished` joins its (ended) threads here, outside nothing that matters.
}

void WindowTasks::stopAll()
{
    std::list<Entry> all;
    {
        std::lock_guard lk(m_mu);
        all.swap(m_tasks);
    }
    for (auto& e : all)
        e.task.requestStop();
    all.clear();
}

void WindowTasks::waitAll()
{
    std::list<Entry> all;
    {
        std::lock_guard lk(m_mu);
        all.swap(m_tasks);
    }
    for (auto& e : all)
        e.task.join();
}

} // namespace ui
