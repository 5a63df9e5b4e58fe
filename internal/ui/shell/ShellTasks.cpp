#include "internal/ui/shell/ShellTasks.h"

#include <condition_variable>
#include <thread>

#include "internal/core/Format.h"
#include "internal/core/MainThread.h"

namespace ui {

struct ShellTasks::Entry {
    std::string name;
    core::Task task;
    // Set by the task's own end (or by whoever started it, for adopted ones).
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> cv = std::make_shared<std::condition_variable>();
    // Set with `done` and by the stop wait's timer. Waiting on it on the main
    // thread serves main-thread calls, so a task that needs the main thread
    // to finish can end while the shutdown waits for it.
    std::shared_ptr<core::Event> wake = std::make_shared<core::Event>();
    // Adopted without a flag: a joiner thread learns the end at shutdown.
    bool needsJoiner = false;
};

ShellTasks::ShellTasks(core::Clock& clock)
    : m_clock(clock)
{
}

ShellTasks::~ShellTasks()
{
    // Whatever was not stopped explicitly is stopped without a log.
    stopAll(std::chrono::seconds(3), {});
}

void ShellTasks::start(std::string name, std::function<void(std::stop_token)> body)
{
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->done = std::make_shared<std::atomic<bool>>(false);
    e->task = core::goNamed(std::move(name), [body = std::move(body), done = e->done, mu = e->mu, cv = e->cv, wake = e->wake](std::stop_token st) {
        struct Mark {
            std::shared_ptr<std::atomic<bool>> done;
            std::shared_ptr<std::mutex> mu;
            std::shared_ptr<std::condition_variable> cv;
            std::shared_ptr<core::Event> wake;
            ~Mark()
            {
                {
                    std::lock_guard lk(*mu);
                    done->store(true);
                    cv->notify_all();
                }
                wake->set();
            }
        } mark { done, mu, cv, wake };
        body(st);
    });
    std::lock_guard lk(m_mu);
    m_tasks.push_back(std::move(e));
}

void ShellTasks::adopt(std::string name, core::Task task, std::shared_ptr<std::atomic<bool>> done)
{
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    e->task = std::move(task);
    e->needsJoiner = !done;
    e->done = done ? std::move(done) : std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lk(m_mu);
    m_tasks.push_back(std::move(e));
}

void ShellTasks::requestStop(const std::string& name)
{
    std::vector<std::shared_ptr<Entry>> hits;
    {
        std::lock_guard lk(m_mu);
        for (auto& e : m_tasks)
            if (e->name == name)
                hits.push_back(e);
    }
    for (auto& e : hits)
        e->task.requestStop();
}

std::vector<std::string> ShellTasks::names() const
{
    std::lock_guard lk(m_mu);
    std::vector<std::string> out;
    for (auto& e : m_tasks)
        out.push_back(e->name);
    return out;
}

std::vector<std::string> ShellTasks::stopAll(core::Duration wait, const std::function<void(const std::string&)>& log)
{
    std::vector<std::shared_ptr<Entry>> tasks;
    {
        std::lock_guard lk(m_mu);
        if (m_stopped)
            return {};
        m_stopped = true;
        tasks = m_tasks;
    }
    // Stop requests first, all of them, so the waits overlap.
    for (auto& e : tasks)
        e->task.requestStop();
    std::vector<std::string> outlived;
    for (auto& e : tasks) {
        if (!e->task.joinable())
            continue;
        // The wait ends at the task's end or at a timer on the clock, so a
        // test's manual clock decides when a hung task is given up.
        std::thread joiner;
        if (e->needsJoiner) {
            joiner = std::thread([e] {
                e->task.join();
                {
                    std::lock_guard lk(*e->mu);
                    e->done->store(true);
                    e->cv->notify_all();
                }
                e->wake->set();
            });
        }
        auto timedOut = std::make_shared<std::atomic<bool>>(false);
        auto timer = m_clock.after(wait, [timedOut, mu = e->mu, cv = e->cv, wake = e->wake] {
            {
                std::lock_guard lk(*mu);
                timedOut->store(true);
                cv->notify_all();
            }
            wake->set();
        });
        if (!e->done->load())
            e->wake->wait();
        timer.cancel();
        if (e->done->load()) {
            if (joiner.joinable())
                joiner.join();
            else
                e->task.join();
            continue;
        }
        outlived.push_back(e->name);
        if (log)
            log(core::sprintf("shutdown: task %q did not end within %s; left running", e->name, wait));
        if (joiner.joinable())
            joiner.detach(); // it holds the entry and joins the task when it ends
        else
            e->task.detach();
    }
    return outlived;
}

} // namespace ui
