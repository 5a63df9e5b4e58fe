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
#include "internal/ui/account/UpdateCheck.h"
#include "toolkit/widget/PopUp.h"

namespace toolkit {
class Application;
}

// The account as the shell holds it: the one service client, the saved
// login, settings sync and the provider rows of the service. The login and
// logout steps themselves are the shell's (AccountJoin.cpp), since they
// reach every part of it. UI thread.
namespace ui {

class LiveJoint;
class RecognitionConsole;
class Shutdown;
class ToolkitUpdateDialogs;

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
    // Protects what is kept on disk for this user (the saved login, the
    // pending corrections).
    platform::DataProtector& protector() { return *m_protector; }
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

    // The version checks over the control window, quitting through
    // `shutdown`; starts the check at start. `programPath` is the running
    // program's file (its folder is the installation).
    void startUpdateChecks(toolkit::Window& main, toolkit::Application& app, Shutdown& shutdown,
        const std::string& programPath);
    // Null until startUpdateChecks.
    UpdateCheck* updates() { return m_updates.get(); }

    // Ends the calls in flight and the upload timers (the quit).
    void close();

private:
    class Hotwords;
    class Displays;
    class UpdatePort;
    AppContext& m_context;
    LiveJoint& m_joint;
    std::shared_ptr<AccountService> m_service;
    std::unique_ptr<platform::DataProtector> m_protector;
    std::unique_ptr<billing::SessionStore> m_store;
    std::unique_ptr<Hotwords> m_hotwords;
    std::unique_ptr<Displays> m_displays;
    std::shared_ptr<SettingsSync> m_sync;
    std::shared_ptr<RemoteProviderCache> m_providers;
    StatusLine& m_status;
    std::shared_ptr<ProviderSettings> m_providerSettings;
    // Cancelled at the quit: ends an update download in flight.
    core::Context m_updateCalls;
    std::unique_ptr<UpdatePort> m_updatePort;
    std::unique_ptr<ToolkitUpdateDialogs> m_updateDialogs;
    std::shared_ptr<UpdateCheck> m_updates;
};

} // namespace ui
