/*
 * Reads and updates the translation road's measurements: the counters are lock-free atomics, while
 * the first-display samples share one mutex and are copied out under it.
 */
#include "internal/ui/translation/TranslationPipelineTypes.h"

namespace ui {

TranslationStats::Snapshot TranslationStats::snapshot() const
{
    // Values fill Snapshot by position, so this order must match its declaration. Each load is
    // separate: a snapshot taken during updates can mix older and newer counts.
    return Snapshot {
        requested.load(),
        completed.load(),
        totalMS.load(),
        lastMS.load(),
        maxMS.load(),
        dropStale.load(),
        contextCanceled.load(),
        superseded.load(),
        targetCompleted.load(),
        targetSuccess.load(),
        targetFailed.load(),
        targetTimeout.load(),
        firstDisplayCount.load(),
        firstDisplayTotalMS.load(),
        firstDisplayLastMS.load(),
        firstDisplayMaxMS.load(),
        accumPeak.load(),
    };
}

void storeMax(std::atomic<std::uint64_t>& cell, std::uint64_t value)
{
    std::uint64_t cur = cell.load();
    // A failed exchange reloads cur, so the loop also ends when another thread has stored a larger
    // value.
    while (value > cur && !cell.compare_exchange_weak(cur, value)) {
    }
}

void FirstTargetDisplaySamples::add(core::TimePoint at, std::uint64_t ms)
{
    std::lock_guard lock(m_mu);
    // Appended before the pruning: its own age is 0, so the loop stops there at the latest. A
    // sample exactly 90 s old stays.
    m_samples.emplace_back(at, ms);
    while (!m_samples.empty() && at - m_samples.front().first > keep)
        m_samples.pop_front();
}

std::vector<std::pair<core::TimePoint, std::uint64_t>> FirstTargetDisplaySamples::samples() const
{
    std::lock_guard lock(m_mu);
    return { m_samples.begin(), m_samples.end() };
}

} // namespace ui
