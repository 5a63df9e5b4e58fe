#include "internal/core/TaskGroup.h"

#include <condition_variable>
#include <thread>

#include "internal/core/MainThread.h"
#include "internal/core/QuitDeadline.h"

namespace core {

struct TaskGroup::Entry {
    std::string name;
    Task task;
    // Set by the task's own end (or by whoever started it, for adopted ones).
    std::shared_ptr<std::atomic<bool>> done;
    // Set with `done` and by the stop wait's timer.
    std::shared_ptr<Event> wake = std::make_shared<Event>();
    // Adopted without a flag: a joiner thread learns the end when waited for.
    bool needsJoiner = false;
    // The task's thread, as soon as it runs (started tasks only).
    std::shared_ptr<std::atomic<std::thread::id>> thread = std::make_shared<std::atomic<std::thread::id>>();
};

namespace {

void markDone(std::atomic<bool>& done, Event& wake)
{
    done.store(true);
    wake.set();
}

} // namespace

TaskGroup::TaskGroup()
    : m_deadline(currentQuitDeadline())
{
}

TaskGroup::~TaskGroup()
{
    (void)stopAll();
    std::vector<std::string> left;
    {
        std::lock_guard lk(m_mu);
        left = m_leftRunning;
    }
    if (left.empty())
        return;
    // Freeing the group would free what those tasks use.
    QuitDeadline::endNow(m_deadline.lock().get(), std::move(left));
}

void TaskGroup::start(std::string name, std::function<void(std::stop_token)> body)
{
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->done = std::make_shared<std::atomic<bool>>(false);
    e->task = goNamed(std::move(name), [body = std::move(body), done = e->done, wake = e->wake, thread = e->thread](std::stop_token st) {
        thread->store(std::this_thread::get_id());
        struct Mark {
            std::atomic<bool>& done;
            Event& wake;
            ~Mark() { markDone(done, wake); }
        } mark { *done, *wake };
        body(st);
    });
    std::vector<std::shared_ptr<Entry>> ended;
    {
        std::lock_guard lk(m_mu);
        std::erase_if(m_tasks, [&](const std::shared_ptr<Entry>& t) {
            if (t->needsJoiner || !t->done->load())
                return false;
            ended.push_back(t);
            return true;
        });
        m_names.push_back(e->name);
        m_tasks.push_back(std::move(e));
    }
    // Joined outside the lock: an ended task's thread is about to return.
    for (auto& t : ended)
        t->task.join();
}

void TaskGroup::adopt(std::string name, Task task, std::shared_ptr<std::atomic<bool>> done)
{
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    e->task = std::move(task);
    e->needsJoiner = !done;
    e->done = done ? std::move(done) : std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lk(m_mu);
    m_names.push_back(e->name);
    m_tasks.push_back(std::move(e));
}

void TaskGroup::requestStop(const std::string& name)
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

std::vector<std::string> TaskGroup::names() const
{
    std::lock_guard lk(m_mu);
    return m_names;
}

std::vector<std::shared_ptr<TaskGroup::Entry>> TaskGroup::takeAll()
{
    std::lock_guard lk(m_mu);
    std::vector<std::shared_ptr<Entry>> all;
    all.swap(m_tasks);
    return all;
}

std::vector<std::string> TaskGroup::stopAll() { return finish(takeAll(), true); }

std::vector<std::string> TaskGroup::waitAll() { return finish(takeAll(), false); }

std::vector<std::string> TaskGroup::finish(std::vector<std::shared_ptr<Entry>> tasks, bool stop)
{
    if (stop)
        for (auto& e : tasks)
            e->task.requestStop();
    const auto deadline = m_deadline.lock();
    std::vector<std::string> left;
    for (auto& e : tasks) {
        if (!e->task.joinable())
            continue;
        // A task ending its own owner cannot wait for itself: it ends as it
        // returns.
        if (e->thread->load() == std::this_thread::get_id()) {
            e->task.detach();
            continue;
        }
        std::thread joiner;
        if (e->needsJoiner) {
            joiner = std::thread([e] {
                e->task.join();
                markDone(*e->done, *e->wake);
            });
        }
        if (deadline)
            deadline->waitFor(e->wake, e->name);
        else
            e->wake->wait();
        if (e->done->load()) {
            if (joiner.joinable())
                joiner.join();
            else
                e->task.join();
            continue;
        }
        left.push_back(e->name);
        // Never joined: the task may hold its thread for good.
        if (joiner.joinable())
            joiner.detach(); // it holds the entry and joins the task when it ends
        else
            e->task.detach();
    }
    if (!left.empty()) {
        std::lock_guard lk(m_mu);
        m_leftRunning.insert(m_leftRunning.end(), left.begin(), left.end());
    }
    return left;
}

} // namespace core
