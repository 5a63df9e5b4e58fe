/*
 * Turns probe results into a label for display and a decision on moving to the other region;
 * latencies are compared at full precision and cut to whole milliseconds only for text.
 */
#include <chrono>

#include "internal/core/Format.h"
#include "internal/dashscope/Probe.h"

namespace dashscope {

namespace {
long long wholeMS(core::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
}

std::string ProbeResult::CustomerLabel() const
{
    auto label = Label(region);
    if (!reachable)
        return label;
    return core::sprintf("%s (%dms)", label, wholeMS(latency));
}

RegionSwitch ShouldAutoSwitchRegion(std::string_view current, const std::vector<ProbeResult>& results, long long thresholdMS)
{
    const ProbeResult* cur = nullptr;
    const ProbeResult* candidate = nullptr;
    // If several entries name other regions, the last one becomes the candidate, even when an
    // earlier one was reachable.
    for (const auto& r : results) {
        if (r.region == current)
            cur = &r;
        else
            candidate = &r;
    }
    if (!candidate || !candidate->reachable || candidate->unauthorized)
        return {};
    if (cur && cur->reachable && !cur->unauthorized) {
        // With a threshold of 100, 250 ms against 150 ms switches, while 249 ms against 150 ms
        // stays.
        if (cur->latency - candidate->latency < std::chrono::milliseconds(thresholdMS))
            return {};
        return { candidate->region, core::sprintf("延迟由 %dms 降至 %dms", wholeMS(cur->latency), wholeMS(candidate->latency)), true };
    }
    // A current region absent from the results ends here too, with no latency comparison.
    return { candidate->region, "当前区域探测失败或密钥无效", true };
}

} // namespace dashscope
