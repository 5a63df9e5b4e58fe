/*
 * Keeps the log sink and the failure hook behind one mutex; a setter swaps the new one in and
 * returns the old. The sink runs under that mutex, so it must not call back into the same object.
 */
#include "internal/core/Sinks.h"

#include <utility>

namespace core {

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
        // Copied so that the hook runs unlocked and may itself log or set a hook here.
        hook = m_failure;
    }
    if (hook)
        hook(name, failure, stack);
}

std::shared_ptr<Sinks> currentSinks() { return ThreadContext::current().find<Sinks>(); }

} // namespace core
