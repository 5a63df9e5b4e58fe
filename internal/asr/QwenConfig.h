#pragma once

#include <functional>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"
#include "internal/dashscope/Region.h"

namespace asr {

// asr_qwen.json, the settings of the Qwen realtime engine, members in the
// order they are written.
struct QwenRealtimeConfig {
    bool enabled = false;
    std::string region;      // left out of the file when empty
    std::string workspaceID; // left out of the file when empty
    std::string apiKey;
    std::string model;
    std::string baseURL; // realtime WebSocket URL without query
    std::string format;
    int sampleRate = 0;
    std::string language; // "auto" or a recognition language code
    // The user's hot words; this file keeps them between runs. A missing
    // list is written as null.
    std::optional<std::vector<std::string>> hotwords;
    std::optional<double> vadThreshold;
    std::optional<int> silenceDurationMS;
    bool manualTurnDetection = false;

    // The meeting-scene text; never read from or written to the file.
    std::string sceneContext;

    // The normalised region, else the one detected from the URL.
    dashscope::Region CurrentRegion(const dashscope::RegionSettings& regions = dashscope::builtinRegionSettings()) const;
    // "qwen realtime asr 未启用" / "qwen realtime api_key 未配置".
    core::Result<> Validate() const;
};

inline constexpr std::string_view QwenConfigFileName = "asr_qwen.json";
inline constexpr std::string_view DefaultQwenRealtimeModel = "qwen3-asr-flash-realtime";

// Loads the file (blank path: the per-user one under `env`'s home), then
// fills the model, region and URL, format and sample rate, and takes the key
// from DASHSCOPE_API_KEY or QWEN_ASR_API_KEY when the file has none. Without
// a file, and for a file that cannot be read or decoded (set aside, or kept
// where it cannot be moved, and named in `unread` when given), the embedded
// default serves.
core::Result<QwenRealtimeConfig> LoadQwenRealtimeConfig(const core::Environment& env, std::string_view path = {},
    std::optional<core::UnreadFile>* unread = nullptr);

// The run's change to the settings, made on the record the file holds.
using QwenConfigChange = std::function<void(QwenRealtimeConfig&)>;
// Writes the record the file holds now (the embedded default when there is
// none) with `change` made on it, so that only the run's own change goes
// onto what the user wrote; key, model, URL and workspace as the file holds
// them (URL and workspace only while the region stays the file's; empty when
// the file has none; an empty workspace and region are left out), never
// what the change put there: those may be the web service's. A file that
// changed since it was read is read again and the change made on it; one
// that is there but cannot be read is set aside first (named in `setAside`;
// a save that cannot move it fails).
core::Result<> SaveQwenRealtimeConfig(const core::Environment& env, std::string_view path, const QwenConfigChange& change,
    std::optional<core::UnreadFile>* setAside = nullptr);

// Settles region and base URL: a set region wins and rebuilds the URL for
// the workspace; without one the region is read from the URL, and the URL
// built only when blank.
QwenRealtimeConfig ApplyRegion(QwenRealtimeConfig cfg, const dashscope::RegionSettings& regions = dashscope::builtinRegionSettings());

} // namespace asr
