#pragma once

#include <map>
#include <string>
#include <string_view>

// The two DashScope regions and every DashScope address built from them.
// Hosts, workspace host suffixes and default workspace ids are settings
// (RegionSettings), so the whole program can be pointed at local stand-ins.
namespace dashscope {

// "beijing" or "singapore".
using Region = std::string;

inline constexpr std::string_view RegionBeijing = "beijing";
inline constexpr std::string_view RegionSingapore = "singapore";

// Display labels, and the reverse table. Wherever both regions are listed,
// singapore comes first.
extern const std::map<Region, std::string> regionLabels;
extern const std::map<std::string, Region> regionByLabel;

// The addresses of one region.
struct RegionHosts {
    // Host (with an optional ":port") of the region's shared endpoints.
    std::string defaultHost;
    // A workspace's own host is "<workspace id>.<workspaceHostSuffix>".
    std::string workspaceHostSuffix;
    // "ws-" followed by 16 lower-case letters and digits.
    std::string defaultWorkspaceID;
};

struct RegionSettings {
    RegionHosts beijing;
    RegionHosts singapore;

    static RegionSettings defaults();
};

// The settings in force; safe from any thread.
RegionSettings regionSettings();
// Replaces the settings for every later call (start-up, tests).
void setRegionSettings(RegionSettings s);
const RegionHosts& hostsOf(const RegionSettings& s, std::string_view region);

// Trimmed and lower-cased: exactly "beijing" gives beijing, anything else
// (the empty text included) singapore.
Region NormalizeRegion(std::string_view text);
std::string Label(std::string_view region);
std::string DefaultWorkspaceID(std::string_view region);

std::string ASRBaseURL(std::string_view region);
std::string ASRBaseURLForWorkspace(std::string_view region, std::string_view workspaceID);
std::string InferenceBaseURLForWorkspace(std::string_view region, std::string_view workspaceID);
std::string LLMEndpoint(std::string_view region);
std::string LLMEndpointForWorkspace(std::string_view region, std::string_view workspaceID);
std::string probeEndpoint(std::string_view region);

// The international default host in the URL gives singapore, else the
// mainland one beijing, else singapore. A per-workspace URL therefore reads
// as singapore.
Region DetectRegionFromASRURL(std::string_view url);
Region DetectRegionFromLLMEndpoint(std::string_view url);

} // namespace dashscope
