#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/Clock.h"

// Values that travel between the per-target tasks, the dispatch and the
// diagnostics ticker.
namespace ui {

// The outcome of one target language of one request.
struct TargetTranslationResult {
    std::string TargetLang;   // the request's target label, trimmed
    std::string Text;         // the translation or a fixed text such as "(翻译已关闭)"
    std::int64_t CostMS = 0;  // from the start of the target's task to its report
    bool Success = false;     // a usable translation (never a fixed text)
    bool Timeout = false;     // the last attempt ended by a deadline or time-out
    std::string ErrorText;    // short reason of a failed translator call
    bool SoftFailed = false;  // always !Success
    // Its request was cancelled (a stop, a switch, a clear, a quit): no
    // outcome of the target, never shown as its failure.
    bool Cancelled = false;

    bool operator==(const TargetTranslationResult&) const = default;
};

// Counters of the translation road. Lock-free; the diagnostics ticker reads
// them at any time through snapshot().
struct TranslationStats {
    std::atomic<std::uint64_t> requested { 0 };
    std::atomic<std::uint64_t> completed { 0 };
    std::atomic<std::uint64_t> totalMS { 0 };
    std::atomic<std::uint64_t> lastMS { 0 };
    std::atomic<std::uint64_t> maxMS { 0 };
    std::atomic<std::uint64_t> dropStale { 0 };
    std::atomic<std::uint64_t> contextCanceled { 0 };
    std::atomic<std::uint64_t> superseded { 0 };
    std::atomic<std::uint64_t> targetCompleted { 0 };
    std::atomic<std::uint64_t> targetSuccess { 0 };
    std::atomic<std::uint64_t> targetFailed { 0 };
    std::atomic<std::uint64_t> targetTimeout { 0 };
    std::atomic<std::uint64_t> firstDisplayCount { 0 };
    std::atomic<std::uint64_t> firstDisplayTotalMS { 0 };
    std::atomic<std::uint64_t> firstDisplayLastMS { 0 };
    std::atomic<std::uint64_t> firstDisplayMaxMS { 0 };
    std::atomic<std::uint64_t> accumPeak { 0 };

    struct Snapshot {
        std::uint64_t requested, completed, totalMS, lastMS, maxMS, dropStale, contextCanceled, superseded,
            targetCompleted, targetSuccess, targetFailed, targetTimeout, firstDisplayCount, firstDisplayTotalMS,
            firstDisplayLastMS, firstDisplayMaxMS, accumPeak;
        // total / completed, 0 without a completed request.
        std::uint64_t avgMS() const { return completed ? totalMS / completed : 0; }
        std::uint64_t firstDisplayAvgMS() const { return firstDisplayCount ? firstDisplayTotalMS / firstDisplayCount : 0; }
    };
    Snapshot snapshot() const;
};

// Raises `cell` to `value` when that is larger.
void storeMax(std::atomic<std::uint64_t>& cell, std::uint64_t value);

// One sample per request: how long its first displayed target took. Samples
// older than 90 s are dropped on every append.
class FirstTargetDisplaySamples {
public:
    static constexpr core::Duration keep = std::chrono::seconds(90);

    void add(core::TimePoint at, std::uint64_t ms);
    std::vector<std::pair<core::TimePoint, std::uint64_t>> samples() const;

private:
    mutable std::mutex m_mu;
    std::deque<std::pair<core::TimePoint, std::uint64_t>> m_samples;
};

} // namespace ui
