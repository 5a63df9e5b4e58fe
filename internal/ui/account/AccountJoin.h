#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/billing/SessionStore.h"
#include "internal/core/Subscription.h"
#include "internal/platform/DataProtector.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/account/LoginGate.h"
#include "internal/ui/account/LoginLayer.h"
#include "internal/ui/account/ProviderCache.h"
#include "internal/ui/account/ProviderSettings.h"
#include "internal/ui/account/SettingsSync.h"
#include "internal/ui/account/UpdateCheck.h"
#include "internal/ui/app/AccountSessionPort.h"
#include "toolkit/widget/PopUp.h"

// The account assembled from the application context: the one service
// client, the saved login, settings sync, the provider rows of the service,
// the version checks, and the login and logout. At login the account takes
// the token and the user first, then each room that follows the session
// takes it up (`AccountSessionPort`, in the order they were added), then the
// page goes and the service's rows and the account's version are asked for;
// at logout the rooms let go first, then the account ends the session, puts
// its own credentials back and shows the page again. UI thread.
namespace ui {

class LiveJoint;
class RecognitionConsole;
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
    // The saved login's store (its file and why its last load left it unread).
    const billing::SessionStore& savedLogin() const { return *m_store; }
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
    // The gate's page, once it exists; shown at start and at logout.
    void setLoginPage(std::shared_ptr<LoginPagePort> page);
    void showLoginPage();
    bool loginPageShown() const { return m_loginShown; }

    // A room that follows the session, after those added before it, for as
    // long as the subscription is kept.
    core::Subscription follow(AccountSessionPort& room);
    // The gate's answer.
    void login(const LoginIdentity& who);
    // "退出登录": the steps out, then the gate again.
    void logout();
    // The name the service gave at the last login that named one.
    const std::string& userName() const { return m_userName; }

    std::shared_ptr<toolkit::PopUp> changePasswordPopup, contactSupportPopup;

    // The version checks over the control window, asking the program
    // through `flow` (which outlives the account); starts the check at
    // start. `programPath` is the running program's file (its folder is the
    // installation).
    void startUpdateChecks(toolkit::Window& main, UpdateFlowPort& flow, const std::string& programPath);
    // Null until startUpdateChecks.
    UpdateCheck* updates() { return m_updates.get(); }

    // Ends the calls in flight and the upload timers (the quit).
    void close();

private:
    class Hotwords;
    class Displays;
    void hideLoginPage();

    AppContext& m_context;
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
    std::unique_ptr<ToolkitUpdateDialogs> m_updateDialogs;
    std::shared_ptr<UpdateCheck> m_updates;
    std::shared_ptr<LoginPagePort> m_loginPage;
    bool m_loginShown = false;
    std::string m_userName;
    // Shared with the subscriptions, which may outlive the account.
    std::shared_ptr<std::vector<AccountSessionPort*>> m_followers = std::make_shared<std::vector<AccountSessionPort*>>();
};

} // namespace ui
