/*
 * Builds DashScope addresses from a settings object and maps addresses back to regions. Host
 * lookups go through hostsOf, which normalizes the region name first, so an unknown name selects a
 * host set instead of failing. The builders put a scheme and a path around either the default host
 * or a workspace host. DefaultLLMEndpointRegion works backwards by running those same builders and
 * comparing their output with the given URL, so a changed path stays consistent in both
 * directions. The overloads without settings forward to one shared built-in instance.
 */
#include "internal/dashscope/Region.h"


#include "internal/core/Strings.h"

namespace dashscope {

// Needs an entry for each value NormalizeRegion can return: Label reads it with at(), which throws
// on a missing key.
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

const RegionHosts& hostsOf(const RegionSettings& s, std::string_view region)
{
    return NormalizeRegion(region) == Beijing ? s.beijing : s.singapore;
}

// The workspace's own host when one is given, else the region's default host.
std::string workspaceHost(const RegionSettings& s, std::string_view region, std::string_view workspaceID)
{
    const RegionHosts& h = hostsOf(s, region);
    std::string_view ws = core::trimSpace(workspaceID);
    if (ws.empty())
        return h.defaultHost;
    // The dot is added here, so the suffix is stored without a leading one: " ws-1 " with
    // "cn-beijing.maas.aliyuncs.com" gives "ws-1.cn-beijing.maas.aliyuncs.com".
    return std::string(ws) + "." + h.workspaceHostSuffix;
}

std::string defaultHost(const RegionSettings& s, std::string_view region) { return hostsOf(s, region).defaultHost; }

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

const RegionSettings& builtinRegionSettings()
{
    // Built on the first call, and the language makes that initialization thread-safe; the
    // returned reference stays valid for callers that keep it.
    static const RegionSettings builtin = defaultRegionSettings();
    return builtin;
}

Region NormalizeRegion(std::string_view name)
{
    return core::toLower(core::trimSpace(name)) == Beijing ? Region(Beijing) : Region(Singapore);
}

std::string Label(std::string_view region) { return regionLabels.at(NormalizeRegion(region)); }

std::string DefaultWorkspaceID(const RegionSettings& s, std::string_view region)
{
    return hostsOf(s, region).defaultWorkspaceID;
}

std::string ASRBaseURL(const RegionSettings& s, std::string_view region)
{
    return "wss://" + defaultHost(s, region) + "/api-ws/v1/realtime";
}

std::string ASRBaseURLForWorkspace(const RegionSettings& s, std::string_view region, std::string_view workspaceID)
{
    return "wss://" + workspaceHost(s, region, workspaceID) + "/api-ws/v1/realtime";
}

std::string InferenceBaseURLForWorkspace(const RegionSettings& s, std::string_view region, std::string_view workspaceID)
{
    return "wss://" + workspaceHost(s, region, workspaceID) + "/api-ws/v1/inference";
}

std::string LLMEndpoint(const RegionSettings& s, std::string_view region) { return endpointOn(defaultHost(s, region)); }

std::string LLMEndpointForWorkspace(const RegionSettings& s, std::string_view region, std::string_view workspaceID)
{
    return endpointOn(workspaceHost(s, region, workspaceID));
}

std::string probeEndpoint(const RegionSettings& s, std::string_view region)
{
    // Passing the region's own default id selects its workspace host; a blank id in the settings
    // falls back to the default host.
    return "https://" + workspaceHost(s, region, DefaultWorkspaceID(s, region)) + "/compatible-mode/v1/models";
}

Region DetectRegionFromASRURL(const RegionSettings& s, std::string_view url)
{
    std::string u = core::toLower(core::trimSpace(url));
    auto names = [&](const std::string& host) {
        std::string h = core::toLower(core::trimSpace(host));
        // An empty string is found in every URL, so without this check a blank host setting would
        // claim them all.
        return !h.empty() && u.find(h) != std::string::npos;
    };
    // The order decides when both hosts match, for example when the settings point both regions at
    // the same local address: singapore wins.
    if (names(s.singapore.defaultHost))
        return Region(Singapore);
    if (names(s.beijing.defaultHost))
        return Region(Beijing);
    return Region(Singapore);
}

// The same search serves chat endpoints because it looks only for the host name, ignoring scheme
// and path.
Region DetectRegionFromLLMEndpoint(const RegionSettings& s, std::string_view url) { return DetectRegionFromASRURL(s, url); }

std::optional<Region> DefaultLLMEndpointRegion(const RegionSettings& s, std::string_view url)
{
    std::string u = canonicalURL(url);
    if (u.empty())
        return std::nullopt;
    for (std::string_view r : { Singapore, Beijing }) {
        // The whole URL must match, not just its host: a trailing slash or different letter case
        // is accepted, but an added query or another path gives nullopt.
        if (u == canonicalURL(LLMEndpoint(s, r))
            || u == canonicalURL(LLMEndpointForWorkspace(s, r, DefaultWorkspaceID(s, r))))
            return Region(r);
    }
    return std::nullopt;
}

std::string DefaultWorkspaceID(std::string_view region) { return DefaultWorkspaceID(builtinRegionSettings(), region); }
std::string ASRBaseURL(std::string_view region) { return ASRBaseURL(builtinRegionSettings(), region); }
std::string ASRBaseURLForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return ASRBaseURLForWorkspace(builtinRegionSettings(), region, workspaceID);
}
std::string InferenceBaseURLForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return InferenceBaseURLForWorkspace(builtinRegionSettings(), region, workspaceID);
}
std::string LLMEndpoint(std::string_view region) { return LLMEndpoint(builtinRegionSettings(), region); }
std::string LLMEndpointForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return LLMEndpointForWorkspace(builtinRegionSettings(), region, workspaceID);
}
Region DetectRegionFromASRURL(std::string_view url) { return DetectRegionFromASRURL(builtinRegionSettings(), url); }
Region DetectRegionFromLLMEndpoint(std::string_view url) { return DetectRegionFromLLMEndpoint(builtinRegionSettings(), url); }
std::optional<Region> DefaultLLMEndpointRegion(std::string_view url)
{
    return DefaultLLMEndpointRegion(builtinRegionSettings(), url);
}

} // namespace dashscope
