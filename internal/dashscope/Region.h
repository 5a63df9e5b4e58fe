#pragma once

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

struct RegionHosts {
    std::string defaultHost;          // the region's default DashScope host (may carry a port)
    std::string workspaceHostSuffix;  // per-workspace host = "<workspace id>.<suffix>"
    std::string defaultWorkspaceID;   // "ws-" followed by 16 lower-case letters and digits
};

struct RegionSettings {
    RegionHosts beijing;
    RegionHosts singapore;
};

// The built-in values.
RegionSettings defaultRegionSettings();
// The settings in force; safe from any thread.
RegionSettings regionSettings();
// Replaces the settings in force (tests, fakes, the standalone fake runner).
void setRegionSettings(RegionSettings settings);

// "beijing" when the trimmed, lower-cased name is exactly beijing, else
// "singapore" (the empty name included).
Region NormalizeRegion(std::string_view name);
// "北京" or "新加坡".
std::string Label(std::string_view region);
std::string DefaultWorkspaceID(std::string_view region);

// https://<default host>/compatible-mode/v1/chat/completions
std::string LLMEndpoint(std::string_view region);
// The same on the workspace's own host when the trimmed id is not blank.
std::string LLMEndpointForWorkspace(std::string_view region, std::string_view workspaceID);
// singapore when the URL names the international default host, else beijing
// when it names the mainland default host, else singapore.
Region DetectRegionFromLLMEndpoint(std::string_view url);

// The region whose built-in chat endpoint `url` is (its default host or its
// default workspace), else nullopt. A built-in endpoint follows a region
// change; any other is the operator's (or the service's) own and is kept.
std::optional<Region> DefaultLLMEndpointRegion(std::string_view url);

} // namespace dashscope
