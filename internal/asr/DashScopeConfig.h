#pragma once

#include <functional>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"
#include "internal/dashscope/Region.h"

namespace asr {

// The runtime settings of the DashScope inference engine.
struct DashScopeInferenceConfig {
    bool enabled = false; // copied from the file; the engine does not read it
    std::string region;
    std::string workspaceID; // sent as a header when not blank
    std::string apiKey;
    std::string model;
    std::string baseURL;
    std::string format;
    int sampleRate = 0;
    bool semanticPunctuation = false;
    int maxSentenceSilenceMS = 0;
    bool multiThresholdMode = false;
    bool heartbeat = false;
    std::optional<double> speechNoiseThreshold; // absent: not sent
    std::map<std::string, int> vocabulary;      // hot word -> weight
    std::vector<std::string> contextTexts;      // last recognised sentences, oldest first
    std::vector<std::string> hotwordContextTexts;
    std::string sceneContext;
};

inline constexpr std::string_view DefaultInferenceModel = "qwen-audio-3.0-asr-flash-streaming";

// Region normalised; blank workspace -> the region's default one; blank URL
// -> the region's inference URL for that workspace; blank model, format and
// a sample rate below 1 get their defaults; heartbeat on; the maximum
// sentence silence (300 when below 1) held within 200..6000.
DashScopeInferenceConfig ApplyInferenceDefaults(DashScopeInferenceConfig cfg, const dashscope::RegionSettings& regions = dashscope::builtinRegionSettings());

// asr_dashscope.json. Every key is always written.
struct DashScopeInferenceFileConfig {
    bool enabled = false;
    std::string region;
    std::string workspaceID;
    std::string apiKey;
    std::string model;
    std::string baseURL;
    std::string format;
    int sampleRate = 0;
    bool semanticPunctuationEnabled = false;
    int maxSentenceSilence = 0;
    bool multiThresholdModeEnabled = false;
    bool heartbeat = false;
    std::optional<double> speechNoiseThreshold;
    bool contextEnabled = false;
    int contextMaxSentences = 0; // 1..5; read by the session loop

    // The engine's settings from this record, with the inference defaults.
    DashScopeInferenceConfig Runtime() const;
};

inline constexpr std::string_view DashScopeConfigFileName = "asr_dashscope.json";

// Loads the file like LoadQwenRealtimeConfig (no environment fallback); a
// context_max_sentences outside 1..5 becomes 5.
core::Result<DashScopeInferenceFileConfig> LoadDashScopeInferenceConfig(const core::Environment& env, std::string_view path = {},
    std::optional<core::UnreadFile>* unread = nullptr);

using DashScopeConfigChange = std::function<void(DashScopeInferenceFileConfig&)>;
// Writes the record the file holds with `change` made on it, key, URL,
// workspace and model as the file holds them, like SaveQwenRealtimeConfig;
// every key is written, empty ones too.
core::Result<> SaveDashScopeInferenceConfig(const core::Environment& env, std::string_view path,
    const DashScopeConfigChange& change, std::optional<core::UnreadFile>* setAside = nullptr);

} // namespace asr
