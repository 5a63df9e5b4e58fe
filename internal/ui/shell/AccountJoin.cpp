#include "internal/ui/shell/AccountJoin.h"

#include "internal/ui/account/AccountPopups.h"
#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/MainThread.h"

namespace ui {

// ---- the account's neighbours ----

class AccountJoin::Hotwords final : public HotwordHolder {
public:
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

AccountJoin::AccountJoin(AppContext& context, core::StringPreferenceStore& prefs, StatusLine& status,
    translate::ProtectionLists& lists, LiveJoint& joint)
    : m_service(std::make_shared<AccountService>(context))
    , m_protector(platform::makeKeyFileProtector(platform::KeyFileProtectorOptions { .keyFile = platform::defaultProtectKeyPath(context.environment()) }))
    , m_store(std::make_unique<billing::SessionStore>(billing::NewSessionStore(context.environment(), "", *m_protector)))
    , m_hotwords(std::make_unique<Hotwords>())
    , m_displays(std::make_unique<Displays>(joint))
    , m_providers(std::make_shared<RemoteProviderCache>())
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

AccountJoin::~AccountJoin() { close(); }

void AccountJoin::attachHotwords(RecognitionConsole& console) { m_hotwords->m_console = &console; }

SetupLoginWindowFn AccountJoin::loginGate()
{
    LoginServices s;
    s.client = m_service->sharedClient();
    s.store = m_store.get();
    s.calls = m_service;
    return SetupLoginWindow(std::move(s));
}

void AccountJoin::close()
{
    // Nothing scheduled may reach a shell being torn down.
    m_sync->OnLogout();
    m_service->close();
}

// ---- the shell's steps ----

void Shell::placeAccountButtons()
{
    auto& c = *m_console;
    c.changePasswordButton->setTapHandler([this] {
        m_account->changePasswordPopup = ShowChangePasswordDialog(*m_window, m_account->service().sharedClient(),
            m_account->sharedService(),
            [&queue = m_ctx.queue()](std::string source, std::function<void()> fn) { queue.enqueueUI(source, std::move(fn)); });
    });
    c.contactSupportButton->setTapHandler(
        [this] { m_account->contactSupportPopup = ShowContactSupportDialog(*m_window, *m_icons); });
    c.logoutButton->setTapHandler([this] { logout(); });
    // The account button is kept off the window; it opens the user centre.
    c.accountButton->setTapHandler([this] { m_console->showUserCenterPage(); });
}

void Shell::onLoginSuccess(const LoginIdentity& who)
{
    ST_ASSERT_UI_THREAD(m_ctx.queue());
    m_account->client().SetToken(who.token);
    m_account->settingsSync().OnLogin(who.userID);
    m_meeting->onLogin(who.userID);
    if (!who.userName.empty()) {
        m_accountName = who.userName;
        m_console->setAccountLabel("用户：" + who.userName);
    }
    m_voicePanel->refreshVoiceOutputPanel();
    m_console->fitPageArea();
    m_login.hideLoginPage();
    // The provider settings of the service are not joined yet.
    // It waits for window operations and the visibility check: off the UI thread.
    m_tasks.start("restore_projection_after_login",
        [this](std::stop_token) { m_display->switches().restoreProjectionAfterLogin(); });
    m_meetingPlanUser = who.userName;
    // The meeting plans and the account's version check are not joined yet.
    m_captureArmed = true;
    m_capture->armCaptureMonitor();
}

void Shell::logout()
{
    ST_ASSERT_UI_THREAD(m_ctx.queue());
    m_account->settingsSync().OnLogout();
    m_meeting->onLogout();
    m_meetingPlanUser.clear();
    auto& control = *m_joint->recognition().control;
    if (control.asrRunning())
        control.stopASR();
    m_captureArmed = false;
    m_capture->stopCaptureMonitor();
    // The request goes with the token it ends; nothing after it (a timer, an
    // open window) acts as the account that left.
    auto& client = m_account->client();
    auto leaving = m_account->service().clientWithToken(client.Token());
    client.SetToken("");
    m_account->service().background("account_logout", [leaving] { (void)leaving->Logout(); });
    m_startStop->clearSelectedTargetLanguages();
    if (m_login.resetLoginPrompt)
        m_login.resetLoginPrompt();
    m_console->showConfigPage();
    m_login.showLoginPage();
}

} // namespace ui
