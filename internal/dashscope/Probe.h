#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Error.h"
#include "internal/dashscope/Region.h"

namespace net {
class HttpClient;
}

namespace dashscope {

// The outcome of probing one region.
struct ProbeResult {
    Region region;
    // From just before sending until the answer's headers, or the failure.
    core::Duration latency {};
    // An HTTP answer of any status arrived.
    bool reachable = false;
    // That answer was 401 or 403.
    bool unauthorized = false;
    // The transport failure; empty when an answer arrived.
    core::Error err;

    // The region's label, with " (<ms>ms)" when it was reachable.
    std::string CustomerLabel() const;
};

// Probes the model listing of one region (on the hosts of `regions`) with a
// GET carrying the key as a bearer token, on a fresh connection (no reuse),
// so the latency includes name lookup, TCP and TLS set-up. Never fails as a
// whole: transport errors come back inside the result. A timeout of zero or
// less means 5 s.
ProbeResult ProbeRegion(const core::Context& ctx, const RegionSettings& regions, std::string_view region,
    std::string_view apiKey, core::Duration timeout, net::HttpClient& client);

// Both regions in parallel, singapore first. A region without a key in the
// table is probed with an empty key.
std::vector<ProbeResult> ProbeAllRegions(const core::Context& ctx, const RegionSettings& regions,
    const std::map<Region, std::string>& keys, core::Duration timeout, net::HttpClient& client);

struct RegionSwitch {
    Region target;
    std::string reason;
    bool doSwitch = false;
};

// Whether to leave `current` for the other probed region: never for a region
// that was unreachable or refused the key; for a working current region only
// when the other one is faster by at least `thresholdMS`.
RegionSwitch ShouldAutoSwitchRegion(std::string_view current, const std::vector<ProbeResult>& results, long long thresholdMS);

} // namespace dashscope
