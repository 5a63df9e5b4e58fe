/*
 * Runs functions on named threads and turns an escaping exception into a report. goNamed carries
 * the starter's ThreadContext into the new thread and runs the body through runCatching; a failure
 * goes to the log and then to the sinks' hook. The handle keeps a weak link to the quit deadline,
 * under which join lists its wait.
 */
#include "internal/core/Task.h"

#include <exception>

#include "internal/core/Log.h"
#include "internal/core/QuitDeadline.h"
#include "internal/core/Sinks.h"
#include "internal/core/ThreadContext.h"

namespace core {

namespace {

// Taking the trace inside the handler still shows where the failure was
// caught, which is the task boundary; that names the task well enough, and
// the failure text carries the rest.
std::string describe(std::exception_ptr p)
{
    // An exception_ptr cannot be inspected directly, so it is thrown again to sort it by type.
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
}

std::string runCatching(const std::function<void()>& fn, std::string* stack)
{
    try {
        fn();
        return {};
    } catch (...) {
        if (stack)
            *stack = stackTrace();
        std::string what = describe(std::current_exception());
        // Callers take an empty text as success, so an exception without a message gets a
        // substitute.
        return what.empty() ? std::string("unknown exception") : what;
    }
}

Task& Task::operator=(Task&& other) noexcept
{
    if (this != &other) {
        if (m_thread.joinable()) {
            // Done here rather than left to std::jthread's own assignment, so that the wait is
            // listed under the old task's name and deadline.
            m_thread.request_stop();
            join();
        }
        m_thread = std::move(other.m_thread);
        m_name = std::move(other.m_name);
        m_deadline = std::move(other.m_deadline);
    }
    return *this;
}

Task::~Task()
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    join();
}

void Task::join()
{
    if (!m_thread.joinable())
        return;
    // Declared outside the if so that it lives until the join has returned.
    QuitDeadline::Listing listed;
    if (auto deadline = m_deadline.lock())
        listed = deadline->listing(m_name);
    m_thread.join();
}

Task goNamed(std::string name, std::function<void(std::stop_token)> fn)
{
    Task t;
    t.m_name = name;
    t.m_deadline = currentQuitDeadline();
    // The capture calls current() on the starting thread; inside the body it would give the new
    // thread's context.
    t.m_thread = std::jthread([name = std::move(name), fn = std::move(fn), context = ThreadContext::current()](std::stop_token st) {
        ThreadContext::Scope scope(context);
        auto sinks = context.find<Sinks>();
        std::string stack;
        std::string failure = runCatching([&] { fn(st); }, &stack);
        if (failure.empty())
            return;
        logLine(sprintf("named task panic name=%q recovered=%v\n%s", name, failure, stack));
        if (sinks)
            sinks->taskFailed(name, failure, stack);
    });
    return t;
}

Task goNamed(std::string name, std::function<void()> fn)
{
    // fn does not see the stop token, so destroying the handle waits until fn returns by itself.
    return goNamed(std::move(name), std::function<void(std::stop_token)>([fn = std::move(fn)](std::stop_token) { fn(); }));
}

} // namespace core
