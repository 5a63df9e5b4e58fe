#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/asr/AzureConfig.h"
#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenConfig.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/dashscope/Region.h"
#include "internal/platform/ChildProcess.h"
#include "internal/ui/ASRControl.h"
#include "internal/ui/TranslatorProvider.h"

// Building the recognition engines at start: the settings files, the
// current DashScope region settled between recognition and translation, and
// the Azure settings that a fresh Ketterlin engine is made from at every
// Azure start.
namespace ui {

inline constexpr std::string_view prefDashScopeRegion = "ui.dashscope_region";

// The last valid Azure settings and how Ketterlin is started. UI thread.
class azureSpeechSettings {
public:
    explicit azureSpeechSettings(std::filesystem::path programDir = {}, platform::ProcessLauncher* launcher = nullptr);

    const std::optional<asr::AzureConfig>& config() const { return m_config; }
    void setConfig(asr::AzureConfig cfg) { m_config = std::move(cfg); }
    // An engine holding the settings with these candidate locales; none
    // while there are no valid settings.
    std::shared_ptr<asrAzureEngine> makeEngine(const std::vector<std::string>& locales) const;
    // The settings with Enabled on and the three values replaced, validated.
    core::Result<asr::AzureConfig> withCredentials(std::string_view key, std::string_view region,
        std::string_view endpoint) const;
    core::Result<std::string> sidecarPath() const;

private:
    std::filesystem::path m_programDir;
    platform::ProcessLauncher* m_launcher;
    std::optional<asr::AzureConfig> m_config;
};

// Points the Azure hooks of recognition control at the settings.
void installAzureHooks(asrControlHooks& hooks, std::shared_ptr<azureSpeechSettings> settings);

struct asrEngineSetupEnv {
    StringPreferenceStore* prefs = nullptr;
    // The settings files; empty: the per-user ones.
    std::string qwenPath;
    std::string dashScopePath;
    std::string azurePath;
    asr::QwenEngineOptions qwenOptions;
    asr::InferenceEngineOptions dashScopeOptions;
    std::shared_ptr<azureSpeechSettings> azure;
    // The translation provider settings and translator; absent: translation
    // is left alone.
    TranslatorProviderState* translator = nullptr;
    std::function<std::string()> domainHint;
    DiagLoggerPtr diag;
};

struct asrEngineSetup {
    std::shared_ptr<asr::QwenRealtimeEngine> qwen;
    std::optional<asr::QwenRealtimeConfig> qwenConfig;
    std::shared_ptr<asr::DashScopeInferenceEngine> dashScope;
    std::optional<asr::DashScopeInferenceFileConfig> dashScopeConfig;
    // The current DashScope region, as settled.
    dashscope::Region region;
};

// Builds the Azure, Qwen realtime and DashScope inference engines from their
// settings files, sets them on the control, settles the current region and
// moves the Qwen settings and the translator's DashScope sections to it.
// The recognition status label is written through the control's hook.
asrEngineSetup buildASREngines(ASRControl& control, const asrEngineSetupEnv& env);

} // namespace ui
