#pragma once

#include <memory>
#include <string>

#include "internal/billing/SessionStore.h"
#include "internal/platform/DataProtector.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/account/LoginLayer.h"
#include "internal/ui/account/ProviderCache.h"
#include "internal/ui/account/ProviderSettings.h"
#include "internal/ui/account/SettingsSync.h"
#include "toolkit/widget/PopUp.h"

// The account as the shell holds it: the one service client, the saved
// login, settings sync and the provider rows of the service. The login and
// logout steps themselves are the shell's (AccountJoin.cpp), since they
// reach every part of it. UI thread.
namespace ui {

class LiveJoint;
class RecognitionConsole;

class AccountJoin {
public:
    AccountJoin(AppContext& context, core::StringPreferenceStore& prefs, StatusLine& status,
        translate::ProtectionLists& lists, LiveJoint& joint);
    ~AccountJoin();
    AccountJoin(const AccountJoin&) = delete;
    AccountJoin& operator=(const AccountJoin&) = delete;

    // The hot words live in the console's recognition settings, built after.
    void attachHotwords(RecognitionConsole& console);

    AccountService& service() { return *m_service; }
    const std::shared_ptr<AccountService>& sharedService() const { return m_service; }
    billing::Client& client() { return m_service->client(); }
    SettingsSync& settingsSync() { return *m_sync; }
    RemoteProviderCache& providers() { return *m_providers; }
    const std::shared_ptr<RemoteProviderCache>& sharedProviders() const { return m_providers; }
    // The provider settings of the service over the engines, voice output
    // and translation, built once they all exist (the client, the calls, the
    // cache and the status line are the account's).
    ProviderSettings& attachProviderSettings(ProviderSettings::Parts parts);
    // Null until attached.
    ProviderSettings* providerSettings() { return m_providerSettings.get(); }
    // The login gate at the service, with the saved login.
    SetupLoginWindowFn loginGate();

    std::shared_ptr<toolkit::PopUp> changePasswordPopup, contactSupportPopup;

    // Ends the calls in flight and the upload timers (the quit).
    void close();

private:
    class Hotwords;
    class Displays;
    std::shared_ptr<AccountService> m_service;
    std::unique_ptr<platform::DataProtector> m_protector;
    std::unique_ptr<billing::SessionStore> m_store;
    std::unique_ptr<Hotwords> m_hotwords;
    std::unique_ptr<Displays> m_displays;
    std::shared_ptr<SettingsSync> m_sync;
    std::shared_ptr<RemoteProviderCache> m_providers;
    StatusLine& m_status;
    std::shared_ptr<ProviderSettings> m_providerSettings;
};

} // namespace ui
