#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace core {

// Called when a named task fails, with the task's name, the failure text and
// the stack trace. The application context points it at the diagnostics log
// (core::Sinks::setTaskFailureHook).
using TaskFailureHook = std::function<void(const std::string& name, const std::string& failure, const std::string& stack)>;

class QuitDeadline;

// A named background task on a thread of its own. Destroying the handle asks
// the task to stop and waits for it, like std::jthread; `detach` lets it run
// on (a task that must outlive its starter, such as a session loop that stops
// through its own context). A join is listed under the quit's deadline of
// the thread that started the task (core::QuitDeadline), so a task that
// holds its joiner past the deadline is named in the fault.
class Task {
public:
    Task() = default;
    Task(Task&&) = default;
    // Stops and joins the task held before, as std::jthread does.
    Task& operator=(Task&& other) noexcept;
    ~Task();

    bool joinable() const { return m_thread.joinable(); }
    void requestStop() { m_thread.request_stop(); }
    void join();
    void detach()
    {
        if (m_thread.joinable())
            m_thread.detach();
    }
    std::stop_token stopToken() const { return m_thread.get_stop_token(); }
    const std::string& name() const { return m_name; }

private:
    friend Task goNamed(std::string name, std::function<void(std::stop_token)> fn);
    std::jthread m_thread;
    std::string m_name;
    std::weak_ptr<QuitDeadline> m_deadline;
};

// Starts `fn` at once on a new thread, which reports to the starting
// thread's sinks. An exception escaping `fn` is caught there: the standard
// log gets "named task panic name=%q recovered=%v" with the stack on the
// following lines, the sinks' failure hook gets the same three values, and
// only that task ends.
[[nodiscard]] Task goNamed(std::string name, std::function<void(std::stop_token)> fn);
[[nodiscard]] Task goNamed(std::string name, std::function<void()> fn);

// Runs `fn` and catches anything it throws; returns the failure text, or an
// empty string when it returned normally. Shared by every task boundary.
std::string runCatching(const std::function<void()>& fn, std::string* stack = nullptr);

} // namespace core
