#include "internal/ui/script/ScriptCore.h"

#include "internal/core/Format.h"
#include "internal/core/TaskRunner.h"

namespace ui {

ScriptCore::ScriptCore(SpeechScriptServices services)
    : m_services(std::move(services))
    , m_root(core::Context::background(*m_services.clock).withCancel())
    , m_record(m_root.withCancel())
{
}

void ScriptCore::setHost(ScriptHostPort* host)
{
    auto held = hold();
    m_host = host;
}

void ScriptCore::diag(std::string_view line) const
{
    if (m_host)
        m_host->diag(line);
}

ScriptRecordHold::ScriptRecordHold(const ScriptCore& core)
    : m_core(core)
    , m_handle(core.m_record.lock())
{
}

void ScriptRecordHold::release()
{
    if (!m_handle)
        return;
    std::vector<std::string> lines;
    lines.swap((**m_handle).diagLines);
    if (lines.empty() || !m_core.m_host) {
        m_handle.reset();
        return;
    }
    // Lines are written only while script mode runs; sending them counts as
    // running, so shutdown waits for it.
    ++(**m_handle).running;
    m_handle.reset();
    for (const auto& line : lines)
        m_core.m_host->diag(line);
    auto again = m_core.m_record.lock();
    if (--again->running == 0)
        m_core.m_idle.notify_all();
}

ScriptCore::JobGuard::JobGuard(const ScriptCore& core)
    : m_core(core)
{
    auto held = core.hold();
    m_ok = !held->closed;
    if (m_ok)
        ++held->running;
}

ScriptCore::JobGuard::~JobGuard()
{
    if (!m_ok)
        return;
    auto held = m_core.hold();
    if (--held->running == 0)
        m_core.m_idle.notify_all();
}

void ScriptCore::shutdown()
{
    m_closedNow.store(true);
    hold()->closed = true;
    m_root.cancel();
    auto held = hold();
    held.wait(m_idle, [this](const ScriptRecord& r) { return r.running == 0 && m_asking.load() == 0; });
}

void ScriptCore::doneAsking() const
{
    // The last read after shutdown began wakes it, under the record's lock
    // so the wake-up cannot fall between its check and its sleep.
    if (m_asking.fetch_sub(1) == 1 && m_closedNow.load()) {
        auto held = hold();
        m_idle.notify_all();
    }
}

void ScriptCore::post(std::string name, std::function<void()> fn)
{
    m_services.runner->post(name, core::ShutdownFate::Cancel, [this, owner = m_owner, fn = std::move(fn)] {
        auto alive = owner.lock();
        if (!alive)
            return;
        JobGuard guard(*this);
        if (guard)
            fn();
    });
}

void ScriptCore::cancelAll(std::vector<core::Context> contexts)
{
    for (auto& c : contexts)
        c.cancel();
}

void ScriptCore::onHostThread(std::function<void(ScriptHostPort&)> fn)
{
    if (!m_host || hold()->closed)
        return;
    // Posted without the lock, so even a queue that runs the task at once
    // finds the record free.
    m_host->post("speech_script_changed", [this, owner = m_owner, fn = std::move(fn)] {
        auto alive = owner.lock();
        if (!alive)
            return;
        if (hold()->closed)
            return;
        fn(*m_host);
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

std::optional<meetingdomain::LLMEndpoint> ScriptCore::endpoint() const
{
    return m_host ? m_host->endpoint() : std::nullopt;
}

speechscript::ModelService ScriptCore::modelService(const meetingdomain::LLMEndpoint& e)
{
    return speechscript::ModelService { .http = *m_services.http, .regions = *m_services.regions,
        .runner = *m_services.runner, .log = &m_modelLog, .endpoint = e.Endpoint, .apiKey = e.APIKey, .model = e.Model };
}

void ScriptCore::routeModelLog(std::string_view format)
{
    if (!m_host)
        return;
    m_modelLog.set([host = m_host, format = std::string(format)](std::string_view line) {
        host->diag(core::sprintf(core::runtimeFormat(format), line));
    });
}

} // namespace ui
