/*
 * Polls counters from the UI queue and a port, and turns them into log lines, a label text and a
 * periodic service-quality verdict. A tick reads one set of figures, and once the window has
 * lasted windowSpan it passes the same set to closeWindow, which subtracts the last snapshot to
 * get the window's changes. The label is set from a posted task that carries its strings by value.
 * The mutex guards only the status texts and the window count; the snapshot and window start have
 * no lock, so two ticks must not overlap.
 */
#include "internal/ui/runtime/DiagnosticsTicker.h"

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/ui/runtime/UITaskQueue.h"

namespace ui {

namespace {

// The defaults are what an absent queue reads as: zeros, but with the capacity constant in place.
struct QueueFigures {
    std::uint64_t depth = 0, capacity = uiQueueCapacity, peak = 0, enqueued = 0, executed = 0, dropped = 0;
    std::string sources;
};

// No lock is held here across the calls, so on a busy queue depth, enqueued and executed may
// belong to slightly different moments.
QueueFigures readQueue(const UITaskQueue* q)
{
    QueueFigures f;
    if (!q)
        return f;
    f.depth = q->depth();
    f.capacity = UITaskQueue::capacity();
    f.peak = q->peakDepth();
    f.enqueued = q->posted();
    f.executed = q->executed();
    f.dropped = q->dropped();
    f.sources = q->sourceStats().topSummary(6);
    return f;
}

// Rounds down, and gives 0 when nothing was counted: 7 ms over 2 results is 3.
std::uint64_t avgOf(std::uint64_t total, std::uint64_t count)
{
    return count ? total / count : 0;
}

std::uint64_t minus(std::uint64_t now, std::uint64_t then)
{
    // Counters never go back; a source replaced under us must not wrap.
    return now >= then ? now - then : 0;
}

} // namespace

std::string diagLabelStartText(const DiagLoggerPtr& logger)
{
    if (!logger)
        return diagLabelNoLoggerText;
    return "诊断日志：" + logger->Path();
}

DiagnosticsTicker::DiagnosticsTicker(core::Clock& clock, DiagLoggerPtr logger, DiagnosticsSources sources)
    : m_clock(clock)
    , m_logger(std::move(logger))
    , m_sources(std::move(sources))
    , m_windowStart(clock.now())
{
}

// The service-quality lines go through here and so reach the standard log when there is no logger.
void DiagnosticsTicker::writeLine(const std::string& line) const
{
    if (m_logger)
        m_logger->printLine(line);
    else
        core::logLine(line);
}

void DiagnosticsTicker::announce() const
{
    writeLine(sloEnabledLine);
}

void DiagnosticsTicker::tick()
{
    const DiagnosticsPort* port = m_sources.port.get();
    // Memory is the one figure still real without a port: it is then read from the process
    // directly.
    const MemoryFigures mem = port ? port->memory() : readProcessMemory();
    const QueueFigures q = readQueue(m_sources.queue);
    const TranslationFigures t = port ? port->translation() : TranslationFigures {};
    const AudienceFigures a = port ? port->audience() : AudienceFigures {};

    // Two bases: batches are measured against requests, target outcomes against completed targets.
    const auto completionPct = cappedPctOf(t.completed, t.requested);
    const auto canceledPct = cappedPctOf(t.contextCanceled, t.requested);
    const auto successPct = pctOf(t.targetSuccess, t.targetCompleted);
    const auto failedPct = pctOf(t.targetFailed, t.targetCompleted);
    const auto timeoutPct = pctOf(t.targetTimeout, t.targetCompleted);
    const auto avgCost = avgOf(t.costTotalMS, t.completed);
    const auto avgFirst = avgOf(t.firstDisplayTotalMS, t.firstTargetDisplayed);

    // Text for the label only; memory is shown in MiB here (1572864 bytes read "1.5MiB") and in
    // bytes in the log.
    std::string runtimeLine = core::sprintf(
        "UI queue %d/%d peak=%d dropped=%d executed=%d | batch requested=%d completed=%d(%d%%) canceled=%d(%d%%) "
        "superseded=%d stale=%d avg=%dms last=%dms max=%dms | target success=%d(%d%%) failed=%d(%d%%) "
        "timeout=%d(%d%%) first_display(avg/last/max)=%d/%d/%dms | audience preview=%d final=%d noop=%d | "
        "accum_peak=%d | mem=%s GC=%d",
        q.depth, q.capacity, q.peak, q.dropped, q.executed, t.requested, t.completed, completionPct,
        t.contextCanceled, canceledPct, t.superseded, t.dropStale, avgCost, t.costLastMS, t.costMaxMS, t.targetSuccess,
        successPct, t.targetFailed, failedPct, t.targetTimeout, timeoutPct, avgFirst, t.firstDisplayLastMS,
        t.firstDisplayMaxMS, a.preview, a.final, a.noopSkip, t.accumPeak,
        core::sprintf("%.1fMiB", static_cast<double>(mem.inUse) / 1024.0 / 1024.0), mem.reclamations);

    // Without a logger these figures are left out, not sent to the standard log.
    if (m_logger) {
        m_logger->Printf(
            "ui_queue depth=%d cap=%d peak=%d enqueued=%d executed=%d dropped=%d | translation requested=%d "
            "completed=%d completion_rate_pct=%d context_canceled=%d context_canceled_pct=%d superseded=%d "
            "drop_stale=%d target_completed=%d target_success=%d target_success_pct=%d target_failed=%d "
            "target_failed_pct=%d target_timeout=%d target_timeout_pct=%d first_target_display_avg_ms=%d "
            "first_target_display_last_ms=%d first_target_display_max_ms=%d avg_ms=%d last_ms=%d max_ms=%d "
            "accum_peak=%d | audience preview=%d final=%d noop_skip=%d | mem alloc=%d total_alloc=%d sys=%d gc=%d",
            q.depth, q.capacity, q.peak, q.enqueued, q.executed, q.dropped, t.requested, t.completed, completionPct,
            t.contextCanceled, canceledPct, t.superseded, t.dropStale, t.targetCompleted, t.targetSuccess, successPct,
            t.targetFailed, failedPct, t.targetTimeout, timeoutPct, avgFirst, t.firstDisplayLastMS,
            t.firstDisplayMaxMS, avgCost, t.costLastMS, t.costMaxMS, t.accumPeak, a.preview, a.final, a.noopSkip,
            mem.inUse, mem.totalAllocated, mem.fromSystem, mem.reclamations);
        m_logger->Printf("ui_queue_sources summary=%s", q.sources);
    }

    // A late tick lengthens its window: one at 62 s closes a 62 s window, and the next counts from
    // 62 s. This comes before the texts are copied below, so the label already shows the window
    // just closed.
    const auto now = m_clock.now();
    if (now - m_windowStart >= windowSpan)
        closeWindow(t, a, now);

    if (!m_sources.queue || !m_sources.port)
        return;
    std::string board, status;
    {
        std::lock_guard lk(m_mu);
        board = m_boardText;
        status = m_statusText;
    }
    // The task captures copies and a share of the port, not the ticker, so it does not depend on
    // the ticker still existing when it runs.
    enqueueUI(*m_sources.queue, "diag_refresh",
        [line = std::move(runtimeLine), board = std::move(board), status = std::move(status),
            port = m_sources.port] {
            // The target status is read when the task runs, so it can be newer than the figures
            // beside it.
            std::string text = line;
            text += " | ";
            text += port->targetStatusText();
            text += " | ";
            text += board;
            text += " | ";
            text += status;
            port->setLabel(text);
        });
}

void DiagnosticsTicker::closeWindow(const TranslationFigures& t, const AudienceFigures& a, core::TimePoint now)
{
    // The counters now, and what changed since the last window.
    SloWindowDeltas cur;
    // Assigning through the base copies just the counters; the latency members of the snapshot are
    // not filled and not compared.
    static_cast<TranslationCounts&>(cur) = t;
    cur.noop = a.noopSkip;
    const SloWindowDeltas& old = m_snapshot;
    SloWindowDeltas d;
    // A counter added to TranslationCounts must be listed here too, or its change stays 0. With
    // 140 requests now and 100 at the last close the window has 40; the first window subtracts
    // zeros and so takes the whole totals.
    for (auto field : { &TranslationCounts::requested, &TranslationCounts::completed, &TranslationCounts::contextCanceled,
             &TranslationCounts::superseded, &TranslationCounts::dropStale, &TranslationCounts::targetCompleted,
             &TranslationCounts::targetSuccess, &TranslationCounts::targetFailed, &TranslationCounts::targetTimeout,
             &TranslationCounts::firstTargetDisplayed })
        d.*field = minus(cur.*field, old.*field);
    d.noop = minus(cur.noop, old.noop);
    if (m_sources.port) {
        // p95Of sorts in place, so it needs this named, modifiable vector.
        auto costs = m_sources.port->firstDisplayCosts(windowSpan);
        d.firstTargetP95 = p95Of(costs);
    }
    d.sentenceEndP95 = latencyP95(m_sources.sentenceEnd, windowSpan);
    d.previewP95 = latencyP95(m_sources.preview, windowSpan);

    auto [key, text] = buildSLOStatusText(sloStatusFlags(d));
    std::string board = sloBoardText(d);
    // Written before the key is moved away below, and outside the lock, so readers of the texts do
    // not wait for the log.
    writeLine(sloWindowLine(key, d));
    {
        // The four change together, but each accessor locks for itself, so two calls in a row can
        // see different windows.
        std::lock_guard lk(m_mu);
        m_statusKey = std::move(key);
        m_statusText = std::move(text);
        m_boardText = std::move(board);
        ++m_windowsClosed;
    }
    // Keeps the absolute counters, not the differences, as the base of the next window.
    m_snapshot = cur;
    m_windowStart = now;
}

void DiagnosticsTicker::run(std::stop_token stop)
{
    announce();
    auto next = m_clock.now() + tickPeriod;
    while (m_clock.sleepUntil(next, stop)) {
        tick();
        // A tick that ran late (a suspended machine) is not made up for
        // with a burst of ticks.
        next += tickPeriod;
        // Due at 10 s and finished at 12 s, the next tick stays at 15 s; finished at 31 s, it
        // moves to 36 s.
        if (next < m_clock.now())
            next = m_clock.now() + tickPeriod;
    }
}

core::Task DiagnosticsTicker::start()
{
    return core::goNamed("runtime_diag_ticker", [this](std::stop_token stop) { run(stop); });
}

// Empty until the first window closes, whereas the status and board texts start with a waiting
// note.
std::string DiagnosticsTicker::statusKey() const
{
    std::lock_guard lk(m_mu);
    return m_statusKey;
}

std::string DiagnosticsTicker::statusText() const
{
    std::lock_guard lk(m_mu);
    return m_statusText;
}

std::string DiagnosticsTicker::boardText() const
{
    std::lock_guard lk(m_mu);
    return m_boardText;
}

std::uint64_t DiagnosticsTicker::windowsClosed() const
{
    std::lock_guard lk(m_mu);
    return m_windowsClosed;
}

} // namespace ui
