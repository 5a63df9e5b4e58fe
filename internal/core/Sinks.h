#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "internal/core/Log.h"
#include "internal/core/Task.h"
#include "internal/core/ThreadContext.h"

namespace core {

// Where the library's standard-log lines and failing named tasks report: one
// object, built by the application context (a test builds its own), never a
// process-wide setting. Code that logs or starts tasks takes no handle: the
// calling thread knows its sinks. The thread that builds them enters them
// (Sinks::Scope), and every task started from a thread carries that thread's
// sinks into the task with the rest of its core::ThreadContext. A thread
// without sinks writes to standard error and reports failures to nobody.
// Safe from any thread.
class Sinks {
public:
    Sinks() = default;
    Sinks(const Sinks&) = delete;
    Sinks& operator=(const Sinks&) = delete;

    // Replaces where standard-log lines go (nullptr: standard error). Returns
    // the previous sink.
    LogSink setLogSink(LogSink sink);
    // Replaces what a failing named task also reports to (nullptr: nothing
    // beyond its log line). Read at the moment of failure, so tasks started
    // before the hook is set still report. Returns the previous hook.
    TaskFailureHook setTaskFailureHook(TaskFailureHook hook);

    // Hands a finished line to the sink; false when there is none.
    bool write(std::string_view line) const;
    void taskFailed(const std::string& name, const std::string& failure, const std::string& stack) const;

    // Makes `sinks` the calling thread's sinks until destroyed, then restores
    // the ones before. Scopes on one thread end in the reverse order of their
    // start, on that thread.
    using Scope = ThreadContext::Enter<Sinks>;

private:
    mutable std::mutex m_mu;
    LogSink m_log;
    TaskFailureHook m_failure;
};

// The calling thread's sinks (nullptr: none).
std::shared_ptr<Sinks> currentSinks();

} // namespace core
