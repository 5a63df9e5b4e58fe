#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// DashScope regions and the endpoints built from them. Every host and the
// default workspace ids are settings, so the whole program can be pointed at
// local fakes.
namespace dashscope {

// "beijing" or "singapore".
using Region = std::string;

inline constexpr std::string_view Beijing = "beijing";
inline constexpr std::string_view Singapore = "singapore";

// Display labels, and the reverse table. Wherever both regions are listed,
// singapore comes first.
extern const std::map<Region, std::string> regionLabels;
extern const std::map<std::string, Region> regionByLabel;

struct RegionHosts {
    std::string defaultHost;          // the region's default DashScope host (may carry a port)
    std::string workspaceHostSuffix;  // per-workspace host = "<workspace id>.<suffix>"
    std::string defaultWorkspaceID;   // "ws-" followed by 16 lower-case letters and digits
};

struct RegionSettings {
    RegionHosts beijing;
    RegionHosts singapore;
};

// The built-in values. The application context holds the settings in force
// (tests and the standalone fake runner point them at fakes) and passes them
// to every call below that builds or reads an address.
RegionSettings defaultRegionSettings();
// The same values, built once and never changed.
const RegionSettings& builtinRegionSettings();

// "beijing" when the trimmed, lower-cased name is exactly beijing, else
// "singapore" (the empty name included).
Region NormalizeRegion(std::string_view name);
// "北京" or "新加坡".
std::string Label(std::string_view region);
std::string DefaultWorkspaceID(const RegionSettings& s, std::string_view region);

// The endpoints. "For workspace" builders use the workspace's own host when
// the trimmed id is not blank, else the region's default host.
// wss://<default host>/api-ws/v1/realtime
std::string ASRBaseURL(const RegionSettings& s, std::string_view region);
std::string ASRBaseURLForWorkspace(const RegionSettings& s, std::string_view region, std::string_view workspaceID);
// wss://<host>/api-ws/v1/inference
std::string InferenceBaseURLForWorkspace(const RegionSettings& s, std::string_view region, std::string_view workspaceID);
// https://<default host>/compatible-mode/v1/chat/completions
std::string LLMEndpoint(const RegionSettings& s, std::string_view region);
std::string LLMEndpointForWorkspace(const RegionSettings& s, std::string_view region, std::string_view workspaceID);
// The model listing on the host of the region's default workspace, which
// the latency probe asks.
std::string probeEndpoint(const RegionSettings& s, std::string_view region);

// singapore when the URL names the international default host, else beijing
// when it names the mainland default host, else singapore. A per-workspace
// URL of either region therefore reads as singapore.
Region DetectRegionFromASRURL(const RegionSettings& s, std::string_view url);
Region DetectRegionFromLLMEndpoint(const RegionSettings& s, std::string_view url);

// The region whose built-in chat endpoint `url` is (its default host or its
// default workspace), else nullopt. A built-in endpoint follows a region
// change; any other is the operator's (or the service's) own and is kept.
std::optional<Region> DefaultLLMEndpointRegion(const RegionSettings& s, std::string_view url);

// The same on the built-in hosts, for callers that hold no settings yet.
std::string DefaultWorkspaceID(std::string_view region);
std::string ASRBaseURL(std::string_view region);
std::string ASRBaseURLForWorkspace(std::string_view region, std::string_view workspaceID);
std::string InferenceBaseURLForWorkspace(std::string_view region, std::string_view workspaceID);
std::string LLMEndpoint(std::string_view region);
std::string LLMEndpointForWorkspace(std::string_view region, std::string_view workspaceID);
Region DetectRegionFromASRURL(std::string_view url);
Region DetectRegionFromLLMEndpoint(std::string_view url);
std::optional<Region> DefaultLLMEndpointRegion(std::string_view url);

} // namespace dashscope
