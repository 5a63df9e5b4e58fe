#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/billing/Client.h"
#include "internal/core/Clock.h"
#include "internal/core/StringPreferences.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/console/SettingsSyncPort.h"
#include "internal/ui/runtime/StatusLine.h"

// The three user settings that follow the account from computer to
// computer (hot words, sensitive words, replacement rules): reconciled with
// the service's stored values at each login, each local change uploaded two
// seconds later. The preferences record which account owns the local values
// and which still wait for an upload, so one account's words never go up
// under another account.
namespace ui {

// One synced setting as settings sync sees it. Its callbacks run on the UI
// thread.
class SyncedSetting {
public:
    virtual ~SyncedSetting() = default;
    virtual std::string key() const = 0;
    // The local value as it is uploaded (an empty list, never null).
    virtual nlohmann::json local() const = 0;
    virtual bool isEmpty() const = 0;
    // Applies the service's stored value; whether anything changed. A value
    // that does not decode changes nothing.
    virtual core::Result<bool> apply(const nlohmann::json& value) = 0;
    virtual void clear() = 0;
};

// Where the hot words live (the recognition settings and the engines).
class HotwordHolder {
public:
    virtual ~HotwordHolder() = default;
    virtual std::vector<std::string> storedHotwords() const = 0;
    virtual core::Result<> applyHotwords(std::vector<std::string> list) = 0;
};

// The audience displays, redrawn after the word lists changed.
class TranslationDisplayRefresh {
public:
    virtual ~TranslationDisplayRefresh() = default;
    virtual void refreshTranslationDisplays() = 0;
};

// "hotwords", "sensitive_words" and "replacement_rules", in that order.
std::vector<std::unique_ptr<SyncedSetting>> standardSyncedSettings(HotwordHolder& hotwords,
    core::StringPreferenceStore& prefs, translate::ProtectionLists& lists, TranslationDisplayRefresh& displays);

inline constexpr std::string_view SettingsSyncOwnerPref = "ui.settings_sync_owner";
inline constexpr std::string_view SettingsSyncDirtyPrefix = "ui.settings_sync_dirty_";

// Create with newSettingsSync; timers and tasks hold it weakly. onLogin,
// onLogout, markChanged and the UI tasks run on the UI thread; uploads run
// as background tasks started by the timers.
class SettingsSync final : public SettingsSyncPort, public std::enable_shared_from_this<SettingsSync> {
public:
    struct Parts {
        std::shared_ptr<billing::Client> client; // required
        std::shared_ptr<AccountCalls> calls; // required
        core::StringPreferenceStore* prefs = nullptr; // required
        StatusLine* status = nullptr;
        core::Clock* clock = nullptr; // required: the upload timers
        std::vector<std::unique_ptr<SyncedSetting>> items;
        core::Duration uploadDelay = std::chrono::seconds(2);
    };
    explicit SettingsSync(Parts parts);
    ~SettingsSync() override;

    void onLogin(std::int64_t userID);
    void onLogout();
    void markChanged(std::string_view key) override;

    bool unsupported() const;
    std::int64_t userID() const;
    std::int64_t ownerID() const;
    bool dirty(std::string_view key) const;

private:
    struct Pending {
        nlohmann::json value;
        std::int64_t user = 0;
    };
    void reconcile(std::int64_t userID, const billing::RawSettings& cloud);
    void scheduleUpload(const std::string& key, nlohmann::json value, core::Duration delay);
    void upload(const std::string& key, std::uint64_t generation);
    void setStatus(const std::string& text);
    // An upload failed, or went up (UI thread): the failure holds on the
    // status line while any key's last upload failed, until the logout.
    void uploadFailed(const std::string& key);
    void uploaded(const std::string& key);
    void setDirty(const std::string& key, bool on);

    Parts m_parts;
    mutable std::mutex m_mu;
    std::int64_t m_userID = 0;
    bool m_unsupported = false;
    std::map<std::string, core::Timer> m_timers;
    std::map<std::string, Pending> m_pending;
    std::map<std::string, std::uint64_t> m_generation;
    // The keys whose last upload failed (UI thread).
    std::set<std::string> m_failedUploads;
};

std::shared_ptr<SettingsSync> newSettingsSync(SettingsSync::Parts parts);

} // namespace ui
