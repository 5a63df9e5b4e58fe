#include <thread>

#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/dashscope/Probe.h"
#include "internal/net/HttpClient.h"

namespace dashscope {

ProbeResult ProbeRegion(const core::Context& parent, const RegionSettings& regions, std::string_view region,
    std::string_view apiKey, core::Duration timeout, net::HttpClient& client)
{
    ProbeResult res;
    res.region = NormalizeRegion(region);
    if (timeout <= core::Duration::zero())
        timeout = std::chrono::seconds(5);
    auto ctx = parent.withTimeout(timeout);

    net::Request req;
    req.method = "GET";
    req.url = probeEndpoint(regions, res.region);
    req.headers = { { "Authorization", "Bearer " + std::string(core::trimSpace(apiKey)) } };
    req.timeout = timeout;
    req.connectTimeout = timeout;
    // A fresh connection every time, so the latency includes TCP and TLS
    // set-up, as a new session's would.
    req.reuseConnection = false;
    // The recognition sessions always go direct; a probe through a proxy
    // would measure a path the sessions never take.
    req.proxyFromEnvironment = false;
    req.followRedirects = false;
    req.credentials = true;
    // The body is not needed; do not download a large one.
    req.maxBodyBytes = 64u << 10;
    req.truncateBody = true;

    auto start = ctx.clock().now();
    auto resp = client.send(ctx, req);
    auto elapsed = ctx.clock().now() - start;
    if (!resp) {
        res.latency = elapsed;
        res.err = resp.error();
        return res;
    }
    res.latency = resp->timeToHeaders > core::Duration::zero() ? resp->timeToHeaders : elapsed;
    res.reachable = true;
    res.unauthorized = resp->status == 401 || resp->status == 403;
    return res;
}

std::vector<ProbeResult> ProbeAllRegions(const core::Context& ctx, const RegionSettings& regions,
    const std::map<Region, std::string>& keys, core::Duration timeout, net::HttpClient& client)
{
    const Region order[] = { Region(Singapore), Region(Beijing) };
    std::vector<ProbeResult> results(2);
    {
        std::vector<core::Task> tasks;
        for (std::size_t i = 0; i < 2; ++i) {
            auto it = keys.find(order[i]);
            std::string key = it == keys.end() ? std::string() : it->second;
            tasks.push_back(core::goNamed("dashscope_probe_" + order[i], [&, i, key] {
                results[i] = ProbeRegion(ctx, regions, order[i], key, timeout, client);
            }));
        }
        for (auto& t : tasks)
            t.join();
    }
    return results;
}

} // namespace dashscope
