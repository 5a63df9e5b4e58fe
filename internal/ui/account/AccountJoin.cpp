/*
 * Assembles the account around one shared AccountService and carries login, logout and quit
 * through its parts in a fixed order. The constructor builds the login store and settings sync;
 * hot words, provider settings, update checks and the login page are attached later, so the code
 * that uses them tests for null first. Rooms that follow the session are held as plain pointers in
 * a shared list, which their subscriptions edit.
 */
#include "internal/ui/account/AccountJoin.h"

#include <unistd.h>

#include <algorithm>

#include "internal/installation/ProgramNames.h"
#include "internal/ui/account/UpdateDialogs.h"
#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/live/LiveJoint.h"
#include "toolkit/MainThread.h"

namespace ui {

// ---- the account's neighbours ----

class AccountJoin::Hotwords final : public HotwordHolder {
public:
    // Empty until attachHotwords sets the console, because settings sync receives this object
    // before the console is there.
    std::vector<std::string> storedHotwords() const override
    {
        return m_console ? m_console->storedHotwords() : std::vector<std::string> {};
    }
    core::Result<> applyHotwords(std::vector<std::string> list) override
    {
        if (!m_console)
            return {};
        return m_console->applyHotwords(std::move(list));
    }
    // Not owned; the console must stay alive while settings sync can still reach it.
    RecognitionConsole* m_console = nullptr;
};

class AccountJoin::Displays final : public TranslationDisplayRefresh {
public:
    explicit Displays(LiveJoint& joint)
        : m_joint(joint)
    {
    }
    // The speaker text again, then every language display from its text.
    void refreshTranslationDisplays() override
    {
        // Looked up at each refresh rather than stored, so the current seam is used.
        auto* displays = m_joint.translation().seams.displays;
        if (!displays)
            return;
        displays->updateSourceDisplay();
        for (const auto& language : displays->displayLanguages())
            displays->refreshLanguageWindowContent(language);
    }

private:
    LiveJoint& m_joint;
};

// Members are built in declaration order: the protector must stay declared before the store made
// from it, and the hot words and displays before the sync that takes them.
AccountJoin::AccountJoin(AppContext& context, core::StringPreferenceStore& prefs, StatusLine& status,
    translate::ProtectionLists& lists, LiveJoint& joint)
    : m_context(context)
    , m_service(std::make_shared<AccountService>(context))
    , m_protector(platform::makeKeyFileProtector(platform::KeyFileProtectorOptions { .keyFile = platform::defaultProtectKeyPath(context.environment()) }))
    , m_store(std::make_unique<billing::SessionStore>(billing::SessionPathOr(context.environment(), ""), *m_protector))
    , m_hotwords(std::make_unique<Hotwords>())
    , m_displays(std::make_unique<Displays>(joint))
    , m_providers(std::make_shared<RemoteProviderCache>())
    , m_status(status)
    , m_updateCalls(core::Context::background(context.clock()).withCancel())
{
    SettingsSync::Parts p;
    p.client = m_service->sharedClient();
    p.calls = m_service;
    p.prefs = &prefs;
    p.status = &status;
    p.clock = &context.clock();
    p.items = standardSyncedSettings(*m_hotwords, prefs, lists, *m_displays);
    m_sync = newSettingsSync(std::move(p));
}

// The quit may have called close already, so its steps have to bear a second call.
AccountJoin::~AccountJoin() { close(); }

void AccountJoin::attachHotwords(RecognitionConsole& console) { m_hotwords->m_console = &console; }

// The gate gets plain pointers to the store and the status line, so it must not be used after the
// account is gone.
SetupLoginWindowFn AccountJoin::loginGate()
{
    LoginServices s;
    s.client = m_service->sharedClient();
    s.store = m_store.get();
    s.calls = m_service;
    s.status = &m_status;
    return SetupLoginWindow(std::move(s));
}

ProviderSettings& AccountJoin::attachProviderSettings(ProviderSettings::Parts parts)
{
    parts.client = m_service->sharedClient();
    parts.calls = m_service;
    parts.cache = m_providers;
    parts.status = &m_status;
    m_providerSettings = ProviderSettings::create(std::move(parts));
    return *m_providerSettings;
}

void AccountJoin::startUpdateChecks(toolkit::Window& main, UpdateFlowPort& flow, const std::string& programPath)
{
    // The update check gets a plain pointer to these dialogs, so they are created first and
    // declared before m_updates, which makes them outlive the account's own hold on it.
    m_updateDialogs = std::make_unique<ToolkitUpdateDialogs>(main);
    ProgramInstallerParts installer;
    installer.http = m_context.providers().client.get();
    installer.context = m_updateCalls;
    installer.client = m_service->sharedClient();
    installer.environment = m_context.environment();
    installer.programPath = programPath;
    installer.pid = static_cast<int>(::getpid());
    UpdateCheckParts p;
    p.client = m_service->sharedClient();
    p.calls = m_service;
    p.clock = &m_context.clock();
    p.currentVersion = std::string(installation::buildVersion);
    p.dialogs = m_updateDialogs.get();
    p.port = &flow;
    p.installer = programUpdateInstaller(std::move(installer));
    p.diag = m_context.diagPrint();
    p.queue = &m_context.queue();
    m_updates = std::make_shared<UpdateCheck>(std::move(p));
    m_updates->checkForUpdates();
}

void AccountJoin::setLoginPage(std::shared_ptr<LoginPagePort> page) { m_loginPage = std::move(page); }

// The flag is set even when no page is attached yet. setLoginPage does not show the page by
// itself, so call this again after attaching one.
void AccountJoin::showLoginPage()
{
    m_loginShown = true;
    if (m_loginPage)
        m_loginPage->showLoginPage();
}

void AccountJoin::hideLoginPage()
{
    m_loginShown = false;
    if (m_loginPage)
        m_loginPage->hideLoginPage();
}

// The weak pointer makes ending a subscription harmless after the account is gone. Ending one
// removes every entry of that room, so a room added twice is dropped entirely by the first to end.
core::Subscription AccountJoin::follow(AccountSessionPort& room)
{
    m_followers->push_back(&room);
    return core::Subscription([weak = std::weak_ptr(m_followers), room = &room] {
        if (auto followers = weak.lock())
            std::erase(*followers, room);
    });
}

void AccountJoin::login(const LoginIdentity& who)
{
    ST_ASSERT_UI_THREAD(m_context.queue());
    // Set before sync and the rooms are told, so requests they make through this client carry the
    // new token.
    client().SetToken(who.token);
    m_sync->onLogin(who.userID);
    // A login without a name keeps the earlier one here, while the rooms get the empty name as
    // given.
    if (!who.userName.empty())
        m_userName = who.userName;
    const SessionUser user { who.userID, who.userName };
    // A copy: a room may end its subscription while it follows.
    for (auto* room : std::vector(*m_followers))
        room->onLogin(user);
    hideLoginPage();
    if (m_providerSettings)
        m_providerSettings->fetchRemoteAPIConfig();
    if (m_updates)
        m_updates->checkAccountVersion();
}

void AccountJoin::logout()
{
    ST_ASSERT_UI_THREAD(m_context.queue());
    m_sync->onLogout();
    // Runs over a copy as at login. A room that unsubscribes midway still gets its call, so it
    // must not be destroyed during the loop.
    for (auto* room : std::vector(*m_followers))
        room->onLogout();
    // Comes after sync and the rooms have let go, so they do their last work before the session is
    // ended.
    m_service->endSession();
    // Nothing the service handed the account stays in the engines, voice
    // output or translation.
    if (m_providerSettings)
        m_providerSettings->restoreOwnCredentials();
    if (m_loginPage)
        m_loginPage->resetLoginPrompt();
    showLoginPage();
}

// Ends timers and calls, not the session: the rooms are not told and the login page is left as it
// is. Sync stops first, before the service it calls through is closed.
void AccountJoin::close()
{
    // Nothing scheduled may reach a shell being torn down.
    m_sync->onLogout();
    if (m_updates)
        m_updates->close();
    m_updateCalls.cancel();
    m_service->close();
}

} // namespace ui
