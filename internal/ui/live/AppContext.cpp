/*
 * Settles the clock, UI queue and task runner that the context's users share, fills in defaults
 * for what the options leave out, and stops the runner and queue on destruction.
 */
#include "internal/ui/live/AppContext.h"

#include "internal/net/HttpClient.h"

namespace ui {

AppContext::AppContext(AppContextOptions options)
    : m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &core::Clock::steady())
    , m_diagPrint(diagPrintFnFor(m_options.diag))
    , m_queue(m_options.wake)
{
    if (!m_options.providers.client)
        m_options.providers.client = std::make_shared<net::HttpClient>(net::HttpClientOptions { m_options.extraCaPem });
    m_queue.setDiagLogger(m_options.diag);
    core::TaskRunner::Options run;
    run.maxWorkers = m_options.maxWorkers;
    run.inlineClock = m_options.inlineTasks ? m_clock : nullptr;
    // Captures the logger itself rather than the context, so reporting a failed task needs no
    // access to this object.
    run.onFailure = [diag = m_options.diag](const std::string& name, const std::string& failure,
                        const std::string& stack) {
        diagPrintf(diag, "named_task_panic name=%q recovered=%v stack=%q", name, failure, stack);
    };
    m_tasks = std::make_unique<core::TaskRunner>(std::move(run));
}

AppContext::~AppContext()
{
    // The runner goes first, while the queue its tasks may post to is still running.
    m_tasks->shutdown();
    m_queue.stop();
}

} // namespace ui
