#include "internal/dashscope/Region.h"

#include <memory>
#include <mutex>

#include "internal/core/Strings.h"

namespace dashscope {

const std::map<Region, std::string> regionLabels = {
    { Region(Singapore), "新加坡" },
    { Region(Beijing), "北京" },
};

const std::map<std::string, Region> regionByLabel = {
    { "新加坡", Region(Singapore) },
    { "北京", Region(Beijing) },
};

namespace {

constexpr std::string_view llmPath = "/compatible-mode/v1/chat/completions";

std::mutex g_mu;
std::shared_ptr<const RegionSettings> g_settings;

std::shared_ptr<const RegionSettings> current()
{
    std::lock_guard lock(g_mu);
    if (!g_settings)
        g_settings = std::make_shared<const RegionSettings>(defaultRegionSettings());
    return g_settings;
}

const RegionHosts& hostsOf(const RegionSettings& s, std::string_view region)
{
    return NormalizeRegion(region) == Beijing ? s.beijing : s.singapore;
}

// The workspace's own host when one is given, else the region's default host.
std::string workspaceHost(std::string_view region, std::string_view workspaceID)
{
    auto s = current();
    const RegionHosts& h = hostsOf(*s, region);
    std::string_view ws = core::trimSpace(workspaceID);
    if (ws.empty())
        return h.defaultHost;
    return std::string(ws) + "." + h.workspaceHostSuffix;
}

std::string defaultHost(std::string_view region) { return hostsOf(*current(), region).defaultHost; }

std::string endpointOn(std::string_view host) { return "https://" + std::string(host) + std::string(llmPath); }

std::string canonicalURL(std::string_view url)
{
    std::string u = core::toLowerAscii(core::trimSpace(url));
    while (!u.empty() && u.back() == '/')
        u.pop_back();
    return u;
}

} // namespace

RegionSettings defaultRegionSettings()
{
    RegionSettings s;
    s.beijing = { "dashscope.aliyuncs.com", "cn-beijing.maas.aliyuncs.com", "ws-00000beijing0000" };
    s.singapore = { "dashscope-intl.aliyuncs.com", "ap-southeast-1.maas.aliyuncs.com", "ws-0000singapore000" };
    return s;
}

RegionSettings regionSettings() { return *current(); }

void setRegionSettings(RegionSettings settings)
{
    auto next = std::make_shared<const RegionSettings>(std::move(settings));
    std::lock_guard lock(g_mu);
    g_settings = std::move(next);
}

Region NormalizeRegion(std::string_view name)
{
    return core::toLower(core::trimSpace(name)) == Beijing ? Region(Beijing) : Region(Singapore);
}

std::string Label(std::string_view region) { return regionLabels.at(NormalizeRegion(region)); }

std::string DefaultWorkspaceID(std::string_view region) { return hostsOf(*current(), region).defaultWorkspaceID; }

std::string ASRBaseURL(std::string_view region) { return "wss://" + defaultHost(region) + "/api-ws/v1/realtime"; }

std::string ASRBaseURLForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return "wss://" + workspaceHost(region, workspaceID) + "/api-ws/v1/realtime";
}

std::string InferenceBaseURLForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return "wss://" + workspaceHost(region, workspaceID) + "/api-ws/v1/inference";
}

std::string LLMEndpoint(std::string_view region) { return endpointOn(defaultHost(region)); }

std::string LLMEndpointForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return endpointOn(workspaceHost(region, workspaceID));
}

std::string probeEndpoint(std::string_view region)
{
    return "https://" + workspaceHost(region, DefaultWorkspaceID(region)) + "/compatible-mode/v1/models";
}

Region DetectRegionFromASRURL(std::string_view url)
{
    auto s = current();
    std::string u = core::toLower(core::trimSpace(url));
    auto names = [&](const std::string& host) {
        std::string h = core::toLower(core::trimSpace(host));
        return !h.empty() && u.find(h) != std::string::npos;
    };
    if (names(s->singapore.defaultHost))
        return Region(Singapore);
    if (names(s->beijing.defaultHost))
        return Region(Beijing);
    return Region(Singapore);
}

Region DetectRegionFromLLMEndpoint(std::string_view url) { return DetectRegionFromASRURL(url); }

std::optional<Region> DefaultLLMEndpointRegion(std::string_view url)
{
    std::string u = canonicalURL(url);
    if (u.empty())
        return std::nullopt;
    for (std::string_view r : { Singapore, Beijing }) {
        if (u == canonicalURL(LLMEndpoint(r)) || u == canonicalURL(LLMEndpointForWorkspace(r, DefaultWorkspaceID(r))))
            return Region(r);
    }
    return std::nullopt;
}

} // namespace dashscope
