/*
 * Judges one window of counter changes against fixed limits and puts the result into words.
 * sloStatusFlags turns the deltas into percentages and six pass flags; buildSLOStatusText works
 * from those flags alone, so the status key and its text follow from the same verdict.
 * sloBoardText and sloWindowLine go back to the deltas and print figures without judging them.
 * Nothing is kept between calls.
 */
#include "internal/ui/runtime/SloStatus.h"

#include <algorithm>
#include <vector>

#include "internal/core/Format.h"

namespace ui {

std::uint64_t pctOf(std::uint64_t part, std::uint64_t whole)
{
    // Multiplying first keeps the fraction: 17 of 20 gives 1700 / 20 = 85, where dividing first
    // would give 0.
    return whole == 0 ? 0 : part * 100 / whole;
}

std::uint64_t cappedPctOf(std::uint64_t part, std::uint64_t whole)
{
    // 7 completed against 5 requested in one window would be 140 and comes out as 100.
    return std::min<std::uint64_t>(100, pctOf(part, whole));
}

SloStatusFlags sloStatusFlags(const SloWindowDeltas& d)
{
    SloStatusFlags f;
    f.successPct = pctOf(d.targetSuccess, d.targetCompleted);
    f.failedPct = pctOf(d.targetFailed, d.targetCompleted);
    f.timeoutPct = pctOf(d.targetTimeout, d.targetCompleted);
    f.firstTargetP95 = d.firstTargetP95;
    f.previewP95 = d.previewP95;
    f.sentenceEndP95 = d.sentenceEndP95;
    f.noopDelta = d.noop;

    const bool idle = d.requested == 0;
    // The limits apply to percentages already rounded down: 169 successes of 200 count as 84 and
    // fail, 31 failures of 200 count as 15 and pass the next check.
    f.successOK = d.targetCompleted == 0 || f.successPct > 84;
    // With nothing completed, pctOf gives 0, so this check and the timeout check pass without a
    // guard of their own.
    f.failedOK = f.failedPct < 16;
    f.timeoutOK = f.timeoutPct < 6;
    f.noopOK = idle || d.noop != 0;
    // Once there are requests, a percentile of 0 fails just as 900 does; 1 to 899 passes if
    // something was displayed.
    f.firstTargetOK = idle || (d.firstTargetDisplayed != 0 && d.firstTargetP95 > 0 && d.firstTargetP95 < 900);
    f.sentenceEndOK = idle || (d.sentenceEndP95 >= 1 && d.sentenceEndP95 <= 1199);
    return f;
}

std::pair<std::string, std::string> buildSLOStatusText(const SloStatusFlags& f)
{
    std::vector<std::string> items;
    if (!f.successOK)
        items.push_back(core::sprintf("目标成功率%d%%", f.successPct));
    if (!f.failedOK)
        items.push_back(core::sprintf("失败率%d%%", f.failedPct));
    if (!f.timeoutOK)
        items.push_back(core::sprintf("超时率%d%%", f.timeoutPct));
    if (!f.firstTargetOK)
        items.push_back(core::sprintf("首译P95=%dms", f.firstTargetP95));
    if (!f.sentenceEndOK)
        items.push_back(core::sprintf("句末P95=%dms", f.sentenceEndP95));
    if (!f.noopOK)
        items.emplace_back("窗口去重样本不足");
    if (!items.empty()) {
        std::string text = "服务质量告警：";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                text += "，";
            text += items[i];
        }
        return { "slo_alert", text };
    }
    return { "slo_ok",
        core::sprintf("SLO正常：成功率%d%% 超时%d%% 句末P95=%dms 首字P95=%dms noopΔ=%d", f.successPct, f.timeoutPct,
            f.sentenceEndP95, f.firstTargetP95, f.noopDelta) };
}

std::string sloBoardText(const SloWindowDeltas& d)
{
    return core::sprintf("SLO看板(60s) 句末p95=%dms 首字p95=%dms 预览p95=%dms noop_skip=%d 成功率=%d%%", d.sentenceEndP95,
        d.firstTargetP95, d.previewP95, d.noop, pctOf(d.targetSuccess, d.targetCompleted));
}

std::string sloWindowLine(std::string_view statusKey, const SloWindowDeltas& d)
{
    // The key is joined outside the format string, so nothing in it is read as a conversion. The
    // arguments go by position: a new label needs its value at the same place in the list.
    return std::string(statusKey)
        + core::sprintf(" window_s=60 batch_completion_rate_pct=%d context_canceled_pct=%d superseded=%d drop_stale=%d "
                        "target_success_rate_pct=%d target_failed_rate_pct=%d target_timeout_rate_pct=%d "
                        "target_completed=%d target_success=%d target_failed=%d target_timeout=%d noop_delta=%d "
                        "first_target_display_p95_ms=%d first_preview_p95_ms=%d sentence_end_lock_p95_ms=%d "
                        "first_target_displayed=%d requested=%d completed=%d",
            cappedPctOf(d.completed, d.requested), cappedPctOf(d.contextCanceled, d.requested), d.superseded,
            d.dropStale, pctOf(d.targetSuccess, d.targetCompleted), pctOf(d.targetFailed, d.targetCompleted),
            pctOf(d.targetTimeout, d.targetCompleted), d.targetCompleted, d.targetSuccess, d.targetFailed,
            d.targetTimeout, d.noop, d.firstTargetP95, d.previewP95, d.sentenceEndP95, d.firstTargetDisplayed,
            d.requested, d.completed);
}

} // namespace ui
