#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"

namespace asr {

// The built-in host suffix of the regional speech-to-text addresses. The
// suffix in force is a setting of the application context.
inline constexpr std::string_view DefaultAzureSpeechHostSuffix = "stt.speech.microsoft.com";

// asr_azure.json, read only.
struct AzureConfig {
    bool enabled = false;
    std::string apiKey;
    std::string region;   // Azure region name
    std::string endpoint; // explicit speech endpoint; wins over the region
    std::vector<std::string> languages;

    // "azure asr 未启用" / "azure api_key 未配置" / "azure region/endpoint 未配置".
    core::Result<> Validate() const;
    std::string SpeechEndpoint(std::string_view hostSuffix = DefaultAzureSpeechHostSuffix) const;
};

inline constexpr std::string_view AzureConfigFileName = "asr_azure.json";

// Loads the file like LoadQwenRealtimeConfig; each of key, region and
// endpoint that is blank is taken from AZURE_SPEECH_KEY, AZURE_SPEECH_REGION
// and AZURE_SPEECH_ENDPOINT of `env`.
core::Result<AzureConfig> LoadAzureConfig(const core::Environment& env, std::string_view path = {},
    std::optional<core::UnreadFile>* unread = nullptr);

// The trimmed endpoint when set; else the speech-to-text WebSocket address
// of the lower-cased region under `hostSuffix`; "" when both are blank.
std::string AzureSpeechEndpoint(std::string_view region, std::string_view endpoint,
    std::string_view hostSuffix = DefaultAzureSpeechHostSuffix);

} // namespace asr
