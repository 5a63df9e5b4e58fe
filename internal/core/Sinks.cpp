#include "internal/core/Sinks.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace core {

namespace {
// A thread's sinks are the thread's own business: set by the scope that
// entered them there, or by the task start that carried them over.
thread_local std::shared_ptr<Sinks> t_sinks;
}

LogSink Sinks::setLogSink(LogSink sink)
{
    std::lock_guard lk(m_mu);
    std::swap(m_log, sink);
    return sink;
}

TaskFailureHook Sinks::setTaskFailureHook(TaskFailureHook hook)
{
    std::lock_guard lk(m_mu);
    std::swap(m_failure, hook);
    return hook;
}

bool Sinks::write(std::string_view line) const
{
    // Held while writing, so lines from several threads never interleave.
    std::lock_guard lk(m_mu);
    if (!m_log)
        return false;
    m_log(line);
    return true;
}

void Sinks::taskFailed(const std::string& name, const std::string& failure, const std::string& stack) const
{
    TaskFailureHook hook;
    {
        std::lock_guard lk(m_mu);
        hook = m_failure;
    }
    if (hook)
        hook(name, failure, stack);
}

Sinks::Scope::Scope(std::shared_ptr<Sinks> sinks)
    : m_previous(std::exchange(t_sinks, std::move(sinks)))
    , m_thread(std::this_thread::get_id())
{
}

Sinks::Scope::~Scope()
{
    if (std::this_thread::get_id() != m_thread) {
        // Restoring here would hand this thread another thread's sinks.
        std::fputs("core::Sinks::Scope ended off the thread it started on\n", stderr);
        std::abort();
    }
    t_sinks = std::move(m_previous);
}

const std::shared_ptr<Sinks>& currentSinks() { return t_sinks; }

std::function<void()> withCurrentSinks(std::function<void()> fn)
{
    if (!t_sinks || !fn)
        return fn;
    return [sinks = t_sinks, fn = std::move(fn)] {
        Sinks::Scope scope(sinks);
        fn();
    };
}

} // namespace core
