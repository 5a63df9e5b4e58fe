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
#include "internal/ui/recognition/ASRControl.h"

// Building the recognition engines at start: the settings files and the
// Azure settings that a fresh Ketterlin engine is made from at every
// Azure start.
namespace ui {

// The last valid Azure settings and how Ketterlin is started. UI thread.
class AzureSpeechSettings final : public AzureSettingsPort {
public:
    // `environment`: what the sidecar starts from (the application
    // context's); nullopt: what this process was started with.
    explicit AzureSpeechSettings(std::filesystem::path programDir = {}, platform::ProcessLauncher* launcher = nullptr,
        std::optional<core::Environment> environment = std::nullopt);

    const std::optional<asr::AzureConfig>& config() const { return m_config; }
    void setConfig(asr::AzureConfig cfg) { m_config = std::move(cfg); }
    // An engine holding the settings with these candidate locales; none
    // while there are no valid settings.
    std::shared_ptr<asr::AzureEngine> makeEngine(const std::vector<std::string>& locales) const override;
    // The settings with Enabled on and the three values replaced, validated.
    core::Result<asr::AzureConfig> withCredentials(std::string_view key, std::string_view region,
        std::string_view endpoint) const;
    core::Result<std::string> sidecarPath() const override;
    core::Result<> validateCredentials(std::string_view key, std::string_view region,
        std::string_view endpoint) const override;
    std::shared_ptr<asr::AzureEngine> adoptCredentials(std::string_view key, std::string_view region,
        std::string_view endpoint) override;

private:
    std::filesystem::path m_programDir;
    platform::ProcessLauncher* m_launcher;
    std::optional<core::Environment> m_environment;
    std::optional<asr::AzureConfig> m_config;
};

struct ASREngineSetupParts {
    StringPreferenceStore* prefs = nullptr;
    // Whose home holds the per-user settings files and whose variables
    // give the keys the files leave blank.
    core::Environment environment;
    // The settings files; empty: the per-user ones.
    std::string qwenPath;
    std::string dashScopePath;
    std::string azurePath;
    asr::QwenEngineOptions qwenOptions;
    asr::InferenceEngineOptions dashScopeOptions;
    std::shared_ptr<AzureSpeechSettings> azure;
    DiagLoggerPtr diag;
    // The region hosts in force (the service overrides'); null: the built-in ones.
    const dashscope::RegionSettings* regions = nullptr;
};

struct ASREngineSetup;

// The recognition settings files as the start read them. One that changed
// since (a copy set aside at the start, mended and put back; an edit by
// hand) is read again before the engine it sets up next starts, and the
// engine takes what it holds. UI thread.
class RecognitionSettingsReread {
public:
    explicit RecognitionSettingsReread(const ASREngineSetupParts& env);
    // Reads the file of `engineID` again when it changed since it was last
    // read, and gives the engine its keys, address and hotwords: whether it
    // did. The file, when it did not read (set aside, or left where it is),
    // in `unread`.
    bool refresh(std::string_view engineID, ASREngineSetup& engines, std::optional<core::UnreadFile>& unread);

private:
    core::Environment m_environment;
    std::string m_qwenPath, m_dashScopePath;
    const dashscope::RegionSettings* m_regions = nullptr;
    // Only read: they tell whether the files changed, nothing more.
    std::unique_ptr<core::UserFile> m_qwenFile, m_dashScopeFile;
};

struct ASREngineSetup {
    std::shared_ptr<asr::QwenRealtimeEngine> qwen;
    std::optional<asr::QwenRealtimeConfig> qwenConfig;
    std::shared_ptr<asr::DashScopeInferenceEngine> dashScope;
    std::optional<asr::DashScopeInferenceFileConfig> dashScopeConfig;
    // The current DashScope region: the Qwen settings' until the live joint
    // settles it with translation.
    dashscope::Region region;
    std::shared_ptr<RecognitionSettingsReread> reread;
};

// Builds the Azure, Qwen realtime and DashScope inference engines from their
// settings files and sets them on the control.
// The recognition status label is written through the control's hook.
ASREngineSetup buildASREngines(ASRControl& control, const ASREngineSetupParts& env);

} // namespace ui
