#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/asr/AzureConfig.h"
#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/billing/Client.h"
#include "internal/billing/Records.h"
#include "internal/dashscope/Region.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/account/ProviderCache.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StatusLine.h"

// The provider rows the web service hands each login: credentials, endpoints
// and models for translation, Azure speech, the three DashScope recognition
// engines and voice output. Fetched once per login, kept in the cache, and
// applied to the in-memory settings, records and engines, never to the
// settings files (a later save of the operator's keeps the file's own). At
// logout everything goes back to what the program had of its own (its
// settings files and environment), so the next account never runs on the
// keys of the one before.
namespace ui {

// What a DashScope service is signed into with.
struct ServiceCredentials {
    std::string baseURL, apiKey, model, region, workspaceID;
    bool operator==(const ServiceCredentials&) const = default;
};

// An engine, or voice output, whose credentials the rows set. Any thread.
class CredentialHolder {
public:
    virtual ~CredentialHolder() = default;
    // Values blank after trimming keep the holder's own.
    virtual void updateCredentials(const ServiceCredentials& c) = 0;
    // Every value as given, blank ones too.
    virtual void resetCredentials(const ServiceCredentials& c) = 0;
    virtual ServiceCredentials credentials() const = 0;
};

// Recognition as the rows reach it. UI thread.
class ProviderRecognitionPort {
public:
    virtual ~ProviderRecognitionPort() = default;
    virtual std::string selectedEngineID() const = 0;
    virtual dashscope::Region currentRegion() const = 0;
    virtual void enableAzureSpeech(std::string_view key, std::string_view region, std::string_view endpoint) = 0;
    virtual void ensureAzureForLanguages(std::string_view reason) = 0;
    virtual void updateEngineStatusLabel() = 0;
    virtual void probeDashScopeRegions(bool autoSwitch) = 0;
    // Script mode's pre-translations, when a script is loaded.
    virtual void ensurePretranslations() = 0;
    // The engines, null when not created at start.
    virtual CredentialHolder* qwenEngine() = 0;
    virtual CredentialHolder* dashScopeEngine() = 0;
    // The settings records in memory: null when asr_qwen.json failed to load
    // (no Qwen engine), resp. when the DashScope engine was not created.
    virtual asr::QwenRealtimeConfig* qwenRecord() = 0;
    virtual asr::DashScopeInferenceFileConfig* dashScopeRecord() = 0;
    // The Azure settings the engine is made from at every start.
    virtual std::optional<asr::AzureConfig> azureSettings() const = 0;
    virtual void setAzureSettings(asr::AzureConfig settings) = 0;
};

// Translation as the rows reach it. UI thread.
class ProviderTranslationPort {
public:
    virtual ~ProviderTranslationPort() = default;
    virtual translate::RuntimeConfig config() const = 0;
    virtual void setConfig(translate::RuntimeConfig config) = 0;
    virtual std::string providerID() const = 0;
    // Whether the provider is usable with the settings (environment included).
    virtual bool isProviderAvailable(std::string_view id) const = 0;
    virtual std::vector<std::string> availableProviders() const = 0;
    virtual core::Result<> setTranslatorProvider(std::string_view id) = 0;
    // No translator at all (its keys were an account's).
    virtual void clearTranslator() = 0;
    virtual void refreshTranslatorProviderOptions() = 0;
};

// The status-text name of a recognition engine id's provider row, and the
// provider id; none for an engine without rows of its own (Azure included).
struct ASRProviderOfEngine {
    std::string_view provider;
    std::string_view name;
};
std::optional<ASRProviderOfEngine> asrProviderOfEngine(std::string_view engineID);

// Whether a region-bound row serves `region`: an unrecognised or blank
// region serves every one.
bool providerRowFitsRegion(const billing::APIProviderConfig& row, std::string_view region);

// How one translation row went into the settings.
enum class TranslateRowResult { Applied, OtherRegion, UnknownProvider };
// Routes a "translate" row into its section of `cfg` (the dashscope and
// qwen35_flash rows only when they fit `region`).
TranslateRowResult applyTranslateRow(translate::RuntimeConfig& cfg, const billing::APIProviderConfig& row,
    std::string_view region);

class ProviderSettings final : public std::enable_shared_from_this<ProviderSettings> {
public:
    struct Parts {
        std::shared_ptr<billing::Client> client; // required
        std::shared_ptr<AccountCalls> calls;     // required
        std::shared_ptr<RemoteProviderCache> cache; // required
        ProviderRecognitionPort* recognition = nullptr; // required
        ProviderTranslationPort* translation = nullptr; // required
        CredentialHolder* voiceOutput = nullptr;
        // Voice output's address is the settings file's own: no region moves it.
        bool voiceOutputOwnBaseURL = false;
        // The region hosts and default workspace ids in force; null: built-in.
        const dashscope::RegionSettings* regions = nullptr;
        StatusLine* status = nullptr;
        DiagLoggerPtr diag;
        // The standard log; empty: core::logf.
        std::function<void(const std::string&)> log;
    };
    // Notes what the engines, voice output, the translation settings and
    // Azure hold now as their own: build it after they were loaded.
    static std::shared_ptr<ProviderSettings> create(Parts parts);
    ProviderSettings(const ProviderSettings&) = delete;
    ProviderSettings& operator=(const ProviderSettings&) = delete;

    // UI thread. Starts "fetch_remote_api_config" with the client's token;
    // its rows come back as "api_config_apply".
    void fetchRemoteAPIConfig();
    void applyRemoteAPIConfig(const std::vector<billing::APIProviderConfig>& rows);
    // The cached recognition row of the selected engine for `region`; with
    // `notice` off a missing row is not reported on the status line.
    void applyRemoteASRProviderConfig(std::string_view region, bool notice = true);
    // Logout: the cache emptied, a fetch still out ignored, and the engines,
    // voice output, Azure and the translation settings back on their own
    // credentials for the current region.
    void restoreOwnCredentials();

    // Any thread.
    bool remoteAPIConfigApplied() const { return m_applied.load(); }
    RemoteProviderCache& cache() { return *m_p.cache; }

private:
    explicit ProviderSettings(Parts parts);
    const dashscope::RegionSettings& regions() const;
    void log(const std::string& line) const;
    void setStatus(const std::string& text) const;
    void applyDashScopeVoice(const billing::APIProviderConfig& row, const dashscope::Region& region);
    void switchUnavailableTranslator(const dashscope::Region& region);
    void pointASRAtRegionDefaults(std::string_view engineID, const dashscope::Region& region);
    ServiceCredentials ownVoiceOutput(const dashscope::Region& region) const;

    Parts m_p;
    std::atomic<bool> m_applied { false };
    // Raised at every logout: a fetch of the account that left is dropped.
    std::uint64_t m_session = 0;
    struct Own {
        std::optional<ServiceCredentials> qwen, dashScope, voice;
        std::optional<asr::QwenRealtimeConfig> qwenRecord;
        std::optional<asr::DashScopeInferenceFileConfig> dashScopeRecord;
        std::optional<asr::AzureConfig> azure;
        translate::RuntimeConfig translation;
    } m_own;
};

} // namespace ui
