/*
 * Joins the account to the rest of the shell: one service and its client are shared by login,
 * settings sync, provider settings and update checks. Construction sets up the session store and
 * sync, while hot words, provider settings and update checks are attached later, once the objects
 * they need exist. Small adapter classes pass requests on to the console, the live joint and the
 * shell's engines. Login sets the token before starting what depends on the session; logout stops
 * that work, ends the session and then puts the program's own credentials back.
 */
#include "internal/ui/shell/AccountJoin.h"

#include <unistd.h>

#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/core/Log.h"
#include "internal/install/ProgramNames.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/account/AccountPopups.h"
#include "internal/ui/account/CredentialHolders.h"
#include "internal/ui/account/UpdateDialogs.h"
#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/shell/Shell.h"
#include "internal/ui/shell/Shutdown.h"
#include "toolkit/Application.h"
#include "toolkit/MainThread.h"

namespace ui {

// ---- the account's neighbours ----

class AccountJoin::Hotwords final : public HotwordHolder {
public:
    // Until attachHotwords has set the console, reading gives an empty list, and applying drops
    // the list and returns a default result. Settings sync can therefore be built with this holder
    // before the console exists.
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
        // Looked up on each refresh and may be null, in which case nothing is redrawn.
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

class AccountJoin::UpdatePort final : public UpdateFlowPort {
public:
    UpdatePort(LiveJoint& joint, toolkit::Application& app, Shutdown& shutdown)
        : m_joint(joint)
        , m_app(app)
        , m_shutdown(shutdown)
    {
    }
    bool recognitionRunning() const override { return m_joint.recognition().control->asrRunning(); }
    void quitApplication() override { m_shutdown.quitApplication(); }
    void openURL(const std::string& url) override
    {
        // A failed open is only logged; the caller is not told.
        if (auto opened = m_app.openURL(url); !opened)
            core::logf("[update] open download page: %v", opened.error().message());
    }

private:
    LiveJoint& m_joint;
    toolkit::Application& m_app;
    Shutdown& m_shutdown;
};

// Members are initialised in the order the header declares them, not the order listed here.
// m_protector must stay declared before m_store, whose initialiser dereferences it. m_sync starts
// null and is filled in the body, when the service, hot words and displays it is given all exist.
AccountJoin::AccountJoin(AppContext& context, core::StringPreferenceStore& prefs, StatusLine& status,
    translate::ProtectionLists& lists, LiveJoint& joint)
    : m_context(context)
    , m_joint(joint)
    , m_service(std::make_shared<AccountService>(context))
    , m_protector(platform::makeKeyFileProtector(platform::KeyFileProtectorOptions { .keyFile = platform::defaultProtectKeyPath(context.environment()) }))
    , m_store(std::make_unique<billing::SessionStore>(billing::NewSessionStore(context.environment(), "", *m_protector)))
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

ProviderSettings& AccountJoin::attachProviderSettings(ProviderSettings::Parts parts)
{
    // These four are overwritten whatever the caller put there; the caller supplies the
    // recognition, translation and voice output side. A second call replaces the settings and lets
    // go of the earlier object, so a reference from the first call must not be kept across it.
    parts.client = m_service->sharedClient();
    parts.calls = m_service;
    parts.cache = m_providers;
    parts.status = &m_status;
    m_providerSettings = ProviderSettings::create(std::move(parts));
    return *m_providerSettings;
}

void AccountJoin::startUpdateChecks(toolkit::Window& main, toolkit::Application& app, Shutdown& shutdown,
    const std::string& programPath)
{
    // The port and the dialogs are stored in members because the update check receives them only
    // as raw pointers. They are declared before m_updates, so this object's hold on the check is
    // released before they are destroyed.
    m_updatePort = std::make_unique<UpdatePort>(m_joint, app, shutdown);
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
    p.currentVersion = std::string(install::buildVersion);
    p.dialogs = m_updateDialogs.get();
    p.port = m_updatePort.get();
    p.installer = programUpdateInstaller(std::move(installer));
    p.diag = m_context.diagPrint();
    p.queue = &m_context.queue();
    m_updates = std::make_shared<UpdateCheck>(std::move(p));
    m_updates->checkForUpdates();
}

// The destructor calls this too, so an explicit close at quit is followed by a second run, and
// each step has to tolerate that. Sync is stopped first, and the service that the sync and the
// update check share is closed last.
void AccountJoin::close()
{
    // Nothing scheduled may reach a shell being torn down.
    m_sync->OnLogout();
    if (m_updates)
        m_updates->close();
    m_updateCalls.cancel();
    m_service->close();
}

// ---- the provider rows' neighbours ----

class Shell::ProviderPorts final : public ProviderRecognitionPort, public ProviderTranslationPort {
public:
    explicit ProviderPorts(Shell& s)
        : m_s(s)
    {
        // Each holder is made only for an engine present now; the accessors return null for one
        // that is missing, and an engine set later gets no holder from this object.
        if (s.m_engines.qwen)
            m_qwen = std::make_unique<QwenCredentialHolder>(s.m_engines.qwen);
        if (s.m_engines.dashScope)
            m_dashScope = std::make_unique<InferenceCredentialHolder>(s.m_engines.dashScope);
        if (s.m_synthesis.engine)
            m_voice = std::make_unique<VoiceOutputCredentialHolder>(s.m_voice, s.m_synthesis.engine);
    }
    CredentialHolder* voiceOutput() { return m_voice.get(); }

    // Recognition.
    std::string selectedEngineID() const override { return control().engineID(); }
    dashscope::Region currentRegion() const override { return m_s.m_recognitionConsole->region().currentRegion(); }
    void enableAzureSpeech(std::string_view key, std::string_view region, std::string_view endpoint) override
    {
        control().enableAzureSpeech(key, region, endpoint);
    }
    void ensureAzureForLanguages(std::string_view reason) override { (void)control().ensureAzureForLanguages(reason); }
    void updateEngineStatusLabel() override { control().updateEngineStatusLabel(); }
    void probeDashScopeRegions(bool autoSwitch) override
    {
        m_s.m_recognitionConsole->region().probeDashScopeRegions(autoSwitch);
    }
    void ensurePretranslations() override
    {
        if (m_s.m_script)
            m_s.m_script->ensurePretranslations();
    }
    CredentialHolder* qwenEngine() override { return m_qwen.get(); }
    CredentialHolder* dashScopeEngine() override { return m_dashScope.get(); }
    asr::QwenRealtimeConfig* qwenRecord() override
    {
        // Needs both the engine and its record; with either missing the result is null. Otherwise
        // it points at the shell's own record, so writes through it change that record, and the
        // pointer must not outlive it.
        return m_s.m_engines.qwen && m_s.m_engines.qwenConfig ? &*m_s.m_engines.qwenConfig : nullptr;
    }
    asr::DashScopeInferenceFileConfig* dashScopeRecord() override
    {
        return m_s.m_engines.dashScope && m_s.m_engines.dashScopeConfig ? &*m_s.m_engines.dashScopeConfig : nullptr;
    }
    std::optional<asr::AzureConfig> azureSettings() const override { return m_s.m_azure->config(); }
    void setAzureSettings(asr::AzureConfig settings) override { m_s.m_azure->setConfig(std::move(settings)); }

    // Translation.
    translate::RuntimeConfig config() const override { return provider().config(); }
    void setConfig(translate::RuntimeConfig cfg) override { provider().setConfig(std::move(cfg)); }
    std::string providerID() const override { return provider().providerID(); }
    bool isProviderAvailable(std::string_view id) const override { return provider().isProviderAvailable(id); }
    std::vector<std::string> availableProviders() const override { return provider().availableProviders(); }
    core::Result<> setTranslatorProvider(std::string_view id) override
    {
        return provider().setTranslatorProvider(id, m_s.m_prefs.get(), m_s.m_diag);
    }
    void clearTranslator() override { provider().clearTranslator(); }
    void refreshTranslatorProviderOptions() override { m_s.m_translationControls->refreshTranslatorProviderOptions(); }

private:
    // Looked up through m_joint at each call, so nothing is cached, and m_joint must be set by the
    // time a forwarding method is used.
    ASRControl& control() const { return *m_s.m_joint->recognition().control; }
    TranslatorProviderState& provider() const { return m_s.m_joint->translation().provider; }

    Shell& m_s;
    std::unique_ptr<QwenCredentialHolder> m_qwen;
    std::unique_ptr<InferenceCredentialHolder> m_dashScope;
    std::unique_ptr<VoiceOutputCredentialHolder> m_voice;
};

// ---- the shell's steps ----

void Shell::buildProviderSettings()
{
    // Comes first and is kept in a member: the parts below take raw pointers to it, one object
    // serving as both the recognition and the translation port. voiceOutput is null when there is
    // no synthesis engine.
    m_providerPorts = std::make_shared<ProviderPorts>(*this);
    ProviderSettings::Parts p;
    p.recognition = m_providerPorts.get();
    p.translation = m_providerPorts.get();
    p.voiceOutput = m_providerPorts->voiceOutput();
    p.voiceOutputOwnBaseURL = m_synthesis.ownBaseURL;
    p.regions = &m_ctx.regions();
    p.diag = m_diag;
    p.log = [this](const std::string& l) { log(l); };
    m_account->attachProviderSettings(std::move(p));
}

void Shell::placeAccountButtons()
{
    auto& c = *m_console;
    c.changePasswordButton->setTapHandler([this] {
        // Storing the popup in m_account keeps it reachable after the handler returns. The
        // callback captures the queue rather than the shell, and hands its work to the UI thread
        // through it.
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
    // The token goes onto the client before the steps below, because settings sync and the remote
    // provider fetch work with the service in this user's name.
    m_account->client().SetToken(who.token);
    m_account->settingsSync().OnLogin(who.userID);
    m_meeting->onLogin(who.userID);
    if (m_meetingAI)
        m_meetingAI->onLogin();
    // An empty name leaves the account name and label as they were; the meeting plans below still
    // receive it.
    if (!who.userName.empty()) {
        m_accountName = who.userName;
        m_console->setAccountLabel("用户：" + who.userName);
    }
    m_voicePanel->refreshVoiceOutputPanel();
    m_console->fitPageArea();
    hideLoginPage();
    // buildProviderSettings must have run before the first login, since this pointer is null until
    // then.
    m_account->providerSettings()->fetchRemoteAPIConfig();
    // It waits for window operations and the visibility check: off the UI thread.
    m_tasks.start("restore_projection_after_login",
        [this](std::stop_token) { m_display->switches().restoreProjectionAfterLogin(); });
    m_meetingPlans->plans().onLogin(who.userName);
    if (auto* updates = m_account->updates())
        updates->checkAccountVersion();
    m_captureArmed = true;
    m_capture->armCaptureMonitor();
}

void Shell::logout()
{
    ST_ASSERT_UI_THREAD(m_ctx.queue());
    // Work tied to the session is stopped while the session is still open: sync, meetings,
    // recognition and capture go first, and endSession follows.
    m_account->settingsSync().OnLogout();
    m_meeting->onLogout();
    if (m_meetingAI)
        m_meetingAI->onLogout();
    m_meetingPlans->plans().onLogout();
    auto& control = *m_joint->recognition().control;
    if (control.asrRunning())
        control.stopASR();
    m_captureArmed = false;
    m_capture->stopCaptureMonitor();
    m_account->service().endSession();
    // Nothing the service handed the account stays in the engines, voice
    // output or translation.
    m_account->providerSettings()->restoreOwnCredentials();
    m_startStop->clearSelectedTargetLanguages();
    if (m_loginPage)
        m_loginPage->resetLoginPrompt();
    // onLoginSuccess does not pick a page itself, so this sets the one the next user starts from.
    m_console->showConfigPage();
    showLoginPage();
}

} // namespace ui
