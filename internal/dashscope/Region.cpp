#include "internal/dashscope/Region.h"

#include <atomic>
#include <memory>

#include "internal/core/Strings.h"

namespace dashscope {

const std::map<Region, std::string> regionLabels = {
    { Region(RegionSingapore), "新加坡" },
    { Region(RegionBeijing), "北京" },
};

const std::map<std::string, Region> regionByLabel = {
    { "新加坡", Region(RegionSingapore) },
    { "北京", Region(RegionBeijing) },
};

RegionSettings RegionSettings::defaults()
{
    RegionSettings s;
    s.beijing = { "dashscope.aliyuncs.com", "cn-beijing.maas.aliyuncs.com", "ws-bjdefault0000001" };
    s.singapore = { "dashscope-intl.aliyuncs.com", "ap-southeast-1.maas.aliyuncs.com", "ws-sgdefault0000001" };
    return s;
}

namespace {

std::atomic<std::shared_ptr<const RegionSettings>>& current()
{
    static std::atomic<std::shared_ptr<const RegionSettings>> s { std::make_shared<const RegionSettings>(RegionSettings::defaults()) };
    return s;
}

// The per-workspace host when a workspace is given, else the default host.
std::string workspaceHost(std::string_view region, std::string_view workspaceID)
{
    auto s = regionSettings();
    const auto& h = hostsOf(s, NormalizeRegion(region));
    auto ws = core::trimSpace(workspaceID);
    if (ws.empty())
        return h.defaultHost;
    return std::string(ws) + "." + h.workspaceHostSuffix;
}

std::string defaultHost(std::string_view region)
{
    auto s = regionSettings();
    return hostsOf(s, NormalizeRegion(region)).defaultHost;
}

} // namespace

RegionSettings regionSettings() { return *current().load(); }

void setRegionSettings(RegionSettings s) { current().store(std::make_shared<const RegionSettings>(std::move(s))); }

const RegionHosts& hostsOf(const RegionSettings& s, std::string_view region)
{
    return NormalizeRegion(region) == RegionBeijing ? s.beijing : s.singapore;
}

Region NormalizeRegion(std::string_view text)
{
    if (core::toLower(core::trimSpace(text)) == RegionBeijing)
        return Region(RegionBeijing);
    return Region(RegionSingapore);
}

std::string Label(std::string_view region) { return regionLabels.at(NormalizeRegion(region)); }

std::string DefaultWorkspaceID(std::string_view region)
{
    auto s = regionSettings();
    return hostsOf(s, region).defaultWorkspaceID;
}

std::string ASRBaseURL(std::string_view region) { return "wss://" + defaultHost(region) + "/api-ws/v1/realtime"; }

std::string ASRBaseURLForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return "wss://" + workspaceHost(region, workspaceID) + "/api-ws/v1/realtime";
}

std::string InferenceBaseURLForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return "wss://" + workspaceHost(region, workspaceID) + "/api-ws/v1/inference";
}

std::string LLMEndpoint(std::string_view region) { return "https://" + defaultHost(region) + "/compatible-mode/v1/chat/completions"; }

std::string LLMEndpointForWorkspace(std::string_view region, std::string_view workspaceID)
{
    return "https://" + workspaceHost(region, workspaceID) + "/compatible-mode/v1/chat/completions";
}

std::string probeEndpoint(std::string_view region)
{
    return "https://" + workspaceHost(region, DefaultWorkspaceID(region)) + "/compatible-mode/v1/models";
}

Region DetectRegionFromASRURL(std::string_view url)
{
    auto s = regionSettings();
    auto u = core::toLower(core::trimSpace(url));
    auto intl = core::toLower(s.singapore.defaultHost);
    auto mainland = core::toLower(s.beijing.defaultHost);
    if (!intl.empty() && u.find(intl) != std::string::npos)
        return Region(RegionSingapore);
    if (!mainland.empty() && u.find(mainland) != std::string::npos)
        return Region(RegionBeijing);
    return Region(RegionSingapore);
}

Region DetectRegionFromLLMEndpoint(std::string_view url) { return DetectRegionFromASRURL(url); }

} // namespace dashscope
