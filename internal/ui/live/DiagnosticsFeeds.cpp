#include "internal/ui/live/DiagnosticsFeeds.h"

#include "internal/ui/translation/TranslationRoad.h"

namespace ui {

void feedTranslationRoad(DiagnosticsSources& s, TranslationRoad& road)
{
    s.translation = [&road] {
        const auto v = road.stats.snapshot();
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
    };
    s.firstDisplayCosts = [&road](core::Duration span) {
        const auto cutoff = road.clock.now() - span;
        std::vector<std::uint64_t> costs;
        for (const auto& [ts, ms] : road.samples.samples())
            if (!(ts < cutoff))
                costs.push_back(ms);
        return costs;
    };
    s.targetStatusText = [&road] { return road.statuses.targetStatusText(road.languages); };
}

} // namespace ui
