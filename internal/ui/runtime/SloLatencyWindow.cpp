/*
 * Keeps timed latency samples and answers their 95th percentile over a span. Record appends and
 * drops what is older than the keep time; P95 copies matching costs under the same mutex and sorts
 * the copy after releasing it. Old samples leave only when a new one is recorded, so size may
 * count expired ones.
 */
#include "internal/ui/runtime/SloLatencyWindow.h"

#include <algorithm>
#include <vector>

namespace ui {

std::uint64_t p95Of(std::span<std::uint64_t> costs)
{
    if (costs.empty())
        return 0;
    std::sort(costs.begin(), costs.end());
    // The rank is rounded up: 20 samples give 1999 / 100 = 19, the 19th smallest.
    std::size_t k = std::max<std::size_t>(1, (95 * costs.size() + 99) / 100);
    return costs[k - 1];
}

SloLatencyWindow::SloLatencyWindow(const core::Clock& clock, core::Duration keep, std::size_t reserve)
    : m_clock(clock)
    , m_keep(keep)
{
    m_pts.reserve(reserve);
}

void SloLatencyWindow::Record(std::uint64_t ms)
{
    if (ms == 0)
        return;
    std::lock_guard lk(m_mu);
    // Read under the lock, so that threads append in time order.
    auto now = m_clock.now();
    m_pts.push_back({ now, ms });
    // Samples are in time order, so only a leading run can be too old.
    auto cutoff = now - m_keep;
    auto firstKept = std::find_if(m_pts.begin(), m_pts.end(), [&](const auto& p) { return !(p.ts < cutoff); });
    m_pts.erase(m_pts.begin(), firstKept);
}

std::uint64_t SloLatencyWindow::P95(core::Duration span) const
{
    if (span <= core::Duration::zero())
        span = defaultSpan;
    std::vector<std::uint64_t> costs;
    {
        std::lock_guard lk(m_mu);
        auto cutoff = m_clock.now() - span;
        costs.reserve(m_pts.size());
        for (const auto& p : m_pts)
            if (!(p.ts < cutoff))
                costs.push_back(p.costMS);
    }
    return p95Of(costs);
}

std::size_t SloLatencyWindow::size() const
{
    std::lock_guard lk(m_mu);
    return m_pts.size();
}

void recordLatency(SloLatencyWindow* window, std::uint64_t ms)
{
    if (window)
        window->Record(ms);
}

std::uint64_t latencyP95(const SloLatencyWindow* window, core::Duration span)
{
    return window ? window->P95(span) : 0;
}

} // namespace ui
