/*
 * Assembles the services the program shares and takes them down again in a fixed order. The
 * constructor settles sinks, clock and quit deadline first, fills the options left empty with real
 * implementations, and creates the task runner last. The destructor begins with that runner.
 */
#include "internal/ui/app/AppContext.h"

#include "internal/core/Required.h"
#include "internal/net/HttpClient.h"

namespace ui {

namespace {
std::shared_ptr<core::Sinks> sinksFor(const AppContextOptions& options)
{
    if (options.sinks)
        return options.sinks;
    if (const auto& current = core::currentSinks())
        return current;
    return std::make_shared<core::Sinks>();
}

std::shared_ptr<core::QuitDeadline> deadlineFor(const AppContextOptions& options, core::Clock& clock)
{
    if (options.quitDeadline)
        return options.quitDeadline;
    return std::make_shared<core::QuitDeadline>(clock, QuitBound);
}
}

// Members initialise in their declared order, which this list relies on: m_options takes over the
// argument, the sinks exist before their scope and hook, and the clock is checked before a
// deadline is built on it.
AppContext::AppContext(AppContextOptions options)
    : m_options(std::move(options))
    , m_sinks(sinksFor(m_options))
    , m_sinksScope(m_sinks)
    , m_previousFailureHook(m_sinks->setTaskFailureHook(namedTaskDiagHook(m_options.diag)))
    , m_clock(&core::required(m_options.clock, "the application context: a clock"))
    , m_deadline(deadlineFor(m_options, *m_clock))
    , m_deadlineScope(m_deadline)
    , m_diagPrint(diagPrintFnFor(m_options.diag))
    , m_queue(m_options.wake)
{
    if (!m_options.providers.env)
        m_options.providers.env = m_options.environment.lookup();
    if (!m_options.providers.client)
        m_options.providers.client = std::make_shared<net::HttpClient>(net::HttpClientOptions { m_options.extraCaPem });
    if (!m_options.audio)
        m_options.audio = platform::newPulseAudio();
    if (!m_options.processes)
        m_options.processes = platform::newLinuxProcesses(m_options.environment);
    m_queue.setDiagLogger(m_options.diag);
    // The fault after the stores (the hooks registered later run first).
    m_faultReport = m_deadline->atExpiry([this](const core::QuitDeadline::Fault& fault) {
        // The logger is looked up when the deadline passes, so one given to the queue after
        // construction is used too.
        DiagLoggerPtr diag = m_queue.diagLogger();
        if (!diag)
            diag = openProgramDiagLogger(m_options.environment, programDiagLogs(), ProgramDiagLogName, [](const std::string&) { });
        if (diag)
            diag->printLastLine(fault.line());
    });
    core::TaskRunner::Options run;
    run.maxWorkers = m_options.maxWorkers;
    run.inlineClock = m_options.inlineTasks ? m_clock : nullptr;
    run.onFailure = namedTaskDiagHook(m_options.diag);
    m_tasks = std::make_unique<core::TaskRunner>(std::move(run));
}

AppContext::~AppContext()
{
    // Tasks post their results to the queue, so the runner goes first. The sinks may be shared
    // with code outside this context, so the earlier failure hook is put back, but only last: a
    // task failing during shutdown still reports through this context's hook.
    m_tasks->shutdown();
    m_queue.stop();
    m_sinks->setTaskFailureHook(std::move(m_previousFailureHook));
}

} // namespace ui
