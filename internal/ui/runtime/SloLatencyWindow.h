#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "internal/core/Clock.h"

// A sliding list of latency samples for the service-quality window: the
// audience display records one sample per utterance (UI thread), the
// diagnostics ticker reads percentiles (its own task). Both take the lock;
// the percentile sorts a copy outside it.
namespace ui {

struct TranslationCostPoint {
    core::TimePoint ts;
    std::uint64_t costMS = 0;
};

// The 95th percentile of `costs` (sorted in place): the k-th smallest with
// k = ceil(95 n / 100), at least 1; 0 for no sample.
std::uint64_t p95Of(std::span<std::uint64_t> costs);

class SloLatencyWindow {
public:
    // The shell keeps two windows (sentence end, preview), 90 s each, with
    // room for 128 samples.
    static constexpr core::Duration defaultKeep = std::chrono::seconds(90);
    static constexpr core::Duration defaultSpan = std::chrono::seconds(60);

    explicit SloLatencyWindow(const core::Clock& clock, core::Duration keep = defaultKeep, std::size_t reserve = 128);
    SloLatencyWindow(const SloLatencyWindow&) = delete;
    SloLatencyWindow& operator=(const SloLatencyWindow&) = delete;

    // Adds a sample stamped now and forgets the leading samples older than
    // `keep`. A cost of 0 means "not measured" and is ignored.
    void Record(std::uint64_t ms);
    // The 95th percentile of the samples not older than `span` (a span of 0
    // or less means 60 s); 0 when none lies in it.
    std::uint64_t P95(core::Duration span = defaultSpan) const;

    std::size_t size() const;

private:
    const core::Clock& m_clock;
    const core::Duration m_keep;
    mutable std::mutex m_mu;
    std::vector<TranslationCostPoint> m_pts; // in time order
};

// Record and P95 on a window that may be absent (nothing recorded, 0).
void recordLatency(SloLatencyWindow* window, std::uint64_t ms);
std::uint64_t latencyP95(const SloLatencyWindow* window, core::Duration span = SloLatencyWindow::defaultSpan);

} // namespace ui
