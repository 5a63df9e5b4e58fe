/*
 * Translates the translation road's counters, latency samples and status line into the form the
 * diagnostics port asks for, reading them afresh on each call and keeping no copy.
 */
#include "internal/ui/live/DiagnosticsFeeds.h"

#include "internal/ui/translation/TranslationRoad.h"

namespace ui {

TranslationFigures TranslationRoadDiagnostics::translation() const
{
    // All figures below come from this one snapshot rather than from separate reads of the live
    // counters.
    const auto v = m_road.stats.snapshot();
    TranslationFigures t;
    t.requested = v.requested;
    t.completed = v.completed;
    t.costTotalMS = v.totalMS;
    t.costLastMS = v.lastMS;
    t.costMaxMS = v.maxMS;
    t.contextCanceled = v.contextCanceled;
    t.superseded = v.superseded;
    t.dropStale = v.dropStale;
    t.targetCompleted = v.targetCompleted;
    t.targetSuccess = v.targetSuccess;
    t.targetFailed = v.targetFailed;
    t.targetTimeout = v.targetTimeout;
    t.firstTargetDisplayed = v.firstDisplayCount;
    t.firstDisplayTotalMS = v.firstDisplayTotalMS;
    t.firstDisplayLastMS = v.firstDisplayLastMS;
    t.firstDisplayMaxMS = v.firstDisplayMaxMS;
    t.accumPeak = v.accumPeak;
    return t;
}

std::vector<std::uint64_t> TranslationRoadDiagnostics::firstDisplayCosts(core::Duration span) const
{
    const auto cutoff = m_road.clock.now() - span;
    std::vector<std::uint64_t> costs;
    // A sample exactly at the cutoff counts: at second 100 with a span of 60 seconds, one from
    // second 40 is kept and one from second 39 is left out.
    for (const auto& [ts, ms] : m_road.samples.samples())
        if (!(ts < cutoff))
            costs.push_back(ms);
    return costs;
}

std::string TranslationRoadDiagnostics::targetStatusText() const
{
    return m_road.statuses.targetStatusText(m_road.languages);
}

} // namespace ui
