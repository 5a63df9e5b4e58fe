/*
 * Runs script mode's jobs and passes its news to the host, in a way that lets shutdown refuse new
 * work and wait for the rest. Jobs and diagnostics sending count in the record's running, host
 * reads in m_asking; shutdown closes the record, cancels the root context and sleeps until both
 * are zero or the deadline passes. News for the host is posted to it and dropped once the record
 * is closed or the owner is gone.
 */
#include "internal/ui/script/ScriptCore.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/MainThread.h"
#include "internal/core/TaskRunner.h"

namespace ui {

ScriptCore::ScriptCore(SpeechScriptServices services)
    : m_services(std::move(services))
    , m_root(core::Context::background(*m_services.clock).withCancel())
    , m_record(m_root.withCancel())
    , m_deadline(core::currentQuitDeadline())
{
}

void ScriptCore::setHost(ScriptHostPort* host)
{
    auto held = hold();
    m_host.store(host);
    // The sink set by routeModelLog holds the raw host pointer, so it must go when the host does.
    if (!host)
        m_modelLog.set({});
}

void ScriptCore::diag(std::string_view line) const
{
    if (auto* host = m_host.load())
        host->diag(line);
}

ScriptRecordHold::ScriptRecordHold(const ScriptCore& core)
    : m_core(core)
    , m_handle(core.m_record.lock())
{
}

// Takes the collected lines under the lock but sends them after letting it go, so the host's diag
// may use the record itself. Without a host the lines are discarded.
void ScriptRecordHold::release()
{
    if (!m_handle)
        return;
    std::vector<std::string> lines;
    lines.swap((**m_handle).diagLines);
    ScriptHostPort* host = m_core.m_host.load();
    if (lines.empty() || !host) {
        m_handle.reset();
        return;
    }
    // Lines are written only while script mode runs; sending them counts as
    // running, so shutdown waits for it (and the host stays).
    ++(**m_handle).running;
    m_handle.reset();
    for (const auto& line : lines)
        host->diag(line);
    // Locks the record directly, not through a hold, so finishing does not start another round of
    // sending.
    auto again = m_core.m_record.lock();
    if (--again->running == 0)
        m_core.wakeShutdown(*again);
}

ScriptCore::JobGuard::JobGuard(const ScriptCore& core, std::string name)
    : m_core(core)
    , m_name(std::move(name))
{
    auto held = core.hold();
    // The closed check and the count share one lock: either shutdown sees this job counted, or the
    // job sees the record closed and does not run.
    m_ok = !held->closed;
    if (m_ok) {
        ++held->running;
        std::lock_guard lk(core.m_jobsMu);
        core.m_jobs.push_back(m_name);
    }
}

ScriptCore::JobGuard::~JobGuard()
{
    if (!m_ok)
        return;
    auto held = m_core.hold();
    {
        std::lock_guard lk(m_core.m_jobsMu);
        // Names may repeat, so just one entry is removed: two jobs of the same name leave one
        // listed when the first ends.
        if (auto it = std::find(m_core.m_jobs.begin(), m_core.m_jobs.end(), m_name); it != m_core.m_jobs.end())
            m_core.m_jobs.erase(it);
    }
    if (--held->running == 0)
        m_core.wakeShutdown(*held);
}

// Call with the record locked. If shutdown finds two jobs running, the first to end leaves running
// at 1 and returns here; the second brings it to 0, sets m_idle and fires the event. m_idle later
// tells shutdown a full drain from a passed deadline.
void ScriptCore::wakeShutdown(const ScriptRecord& r) const
{
    // Once closed, no job starts: the count only falls, and idle stays so.
    if (!r.closed || r.running != 0 || m_asking.load() != 0)
        return;
    m_idle.store(true);
    if (m_drained)
        m_drained->set();
}

std::vector<std::string> ScriptCore::runningJobs() const
{
    std::lock_guard lk(m_jobsMu);
    // A host read or a diagnostics line counts as running without a name.
    return m_jobs.empty() ? std::vector<std::string> { "speech_script" } : m_jobs;
}

std::vector<std::string> ScriptCore::shutdown()
{
    // Set before m_asking is read below, while doneAsking lowers the count before it reads this
    // flag. So either shutdown sees zero or the last reader sees the flag and wakes it.
    m_closedNow.store(true);
    auto drained = std::make_shared<core::Event>();
    {
        auto held = hold();
        held->closed = true;
        m_drained = drained;
        // With nothing running this fires the event at once, as no job's end would do it.
        wakeShutdown(*held);
    }
    m_root.cancel();
    // The wait serves main-thread calls on the main thread, so a job that
    // needs one to end (a dialog's answer) ends meanwhile.
    if (auto deadline = m_deadline.lock())
        deadline->waitFor(drained, [this] { return runningJobs(); });
    else
        drained->wait();
    if (m_idle.load())
        return {};
    return runningJobs();
}

void ScriptCore::doneAsking() const
{
    // The last read after shutdown began wakes it, under the record's lock
    // so the wake-up cannot fall between its check and its sleep.
    if (m_asking.fetch_sub(1) == 1 && m_closedNow.load()) {
        auto held = hold();
        wakeShutdown(*held);
    }
}

void ScriptCore::post(std::string name, std::function<void()> fn)
{
    m_services.runner->post(name, core::ShutdownFate::Cancel, [this, owner = m_owner, fn = std::move(fn)] {
        // The owner is locked before the guard touches this object, and declared first, so it is
        // still held when the guard's destructor runs.
        auto alive = owner.lock();
        if (!alive)
            return;
        JobGuard guard(*this);
        if (guard)
            fn();
    });
}

void ScriptCore::run(core::TaskRunner* runner, std::string name, std::function<void(std::stop_token)> fn)
{
    auto job = [this, owner = m_owner, name, fn = std::move(fn)] {
        auto alive = owner.lock();
        if (!alive)
            return;
        JobGuard guard(*this, name);
        if (guard)
            fn(m_root.token());
    };
    // Without a runner the job runs on the calling thread before run returns. JobGuard locks the
    // record, so the caller must not be holding it.
    if (runner)
        runner->post(name, core::ShutdownFate::Cancel, std::move(job));
    else
        job();
}

void ScriptCore::cancelAll(std::vector<core::Context> contexts)
{
    for (auto& c : contexts)
        c.cancel();
}

void ScriptCore::onHostThread(std::function<void(ScriptHostPort&)> fn)
{
    ScriptHostPort* host = m_host.load();
    if (!host || hold()->closed)
        return;
    // Posted without the lock, so even a queue that runs the task at once
    // finds the record free.
    host->post("speech_script_changed", [this, owner = m_owner, fn = std::move(fn)] {
        auto alive = owner.lock();
        if (!alive)
            return;
        // Checked again, because the host may have been cleared or shutdown begun since the post.
        // The temporary hold ends with the condition, so fn runs with the record free.
        ScriptHostPort* host = m_host.load();
        if (!host || hold()->closed)
            return;
        fn(*host);
    });
}

void ScriptCore::changed(bool recognition)
{
    onHostThread([recognition](ScriptHostPort& host) {
        if (recognition)
            host.recognitionChanged();
        host.changed();
    });
}

void ScriptCore::tell(std::string text)
{
    onHostThread([text = std::move(text)](ScriptHostPort& host) {
        host.notice(text);
        host.changed();
    });
}

void ScriptCore::tellSave(std::string failure)
{
    onHostThread([failure = std::move(failure)](ScriptHostPort& host) {
        host.stateSaved(failure);
        host.changed();
    });
}

std::optional<meetingdomain::LLMEndpoint> ScriptCore::endpoint() const
{
    ScriptHostPort* host = m_host.load();
    return host ? host->endpoint() : std::nullopt;
}

speechscript::ModelService ScriptCore::modelService(const meetingdomain::LLMEndpoint& e)
{
    // The service keeps a pointer to m_modelLog, so it must not outlive this object.
    return speechscript::ModelService { .http = *m_services.http, .regions = *m_services.regions,
        .runner = *m_services.runner, .log = &m_modelLog, .endpoint = e.Endpoint, .apiKey = e.APIKey, .model = e.Model };
}

// Does nothing without a host, so set the host first. The format is copied because the sink
// outlives this call; it takes the log line as its one argument.
void ScriptCore::routeModelLog(std::string_view format)
{
    ScriptHostPort* host = m_host.load();
    if (!host)
        return;
    m_modelLog.set([host, format = std::string(format)](std::string_view line) {
        host->diag(core::sprintf(core::runtimeFormat(format), line));
    });
}

} // namespace ui
