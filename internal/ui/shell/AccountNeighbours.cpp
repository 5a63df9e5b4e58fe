// The account's neighbours as the shell joins them: the engines, voice
// output and translation as the service's provider rows reach them, the
// program as the version checks ask it, the control window and the display
// as they follow the session, and the account's buttons.
#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/core/Log.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/account/AccountPopups.h"
#include "internal/ui/account/CredentialHolders.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/Application.h"

namespace ui {

// Gives the provider settings one object through which to reach recognition, translation and voice
// output. Calls are forwarded to what the shell holds at that moment, except for the three
// credential holders, which are made once in the constructor and owned here; pointers handed out
// for them stay valid only as long as this object.
class Shell::ProviderPorts final : public ProviderRecognitionPort, public ProviderTranslationPort {
public:
    explicit ProviderPorts(Shell& s)
        : m_s(s)
    {
        // The engines and the synthesis must be set up before this object is built, since this is
        // the only time they are looked at for holders; a missing one leaves its holder null.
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
    // The port returns nothing, so the result of the attempt is discarded.
    void ensureAzureForLanguages(std::string_view reason) override { (void)control().ensureAzureForLanguages(reason); }
    void updateEngineStatusLabel() override { control().updateEngineStatusLabel(); }
    void probeDashScopeRegions(bool autoSwitch) override
    {
        m_s.m_recognitionConsole->region().probeDashScopeRegions(autoSwitch);
    }
    void ensurePretranslations() override
    {
        // m_script may be null, and then the request is dropped without a report.
        if (m_s.m_script)
            m_s.m_script->ensurePretranslations();
    }
    CredentialHolder* qwenEngine() override { return m_qwen.get(); }
    CredentialHolder* dashScopeEngine() override { return m_dashScope.get(); }
    asr::QwenRealtimeConfig* qwenRecord() override
    {
        // A record counts only together with its engine: a config without an engine, or an engine
        // without a config, gives null. The caller gets the shell's own record, not a copy.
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
        // The shell adds its preferences and diagnostic sink to the id, so callers of the port
        // need neither; failure comes back through the result.
        return provider().setTranslatorProvider(id, m_s.m_prefs.get(), m_s.m_diag);
    }
    void clearTranslator() override { provider().clearTranslator(); }
    void refreshTranslatorProviderOptions() override { m_s.m_translationControls->refreshTranslatorProviderOptions(); }

private:
    ASRControl& control() const { return *m_s.m_joint->recognition().control; }
    TranslatorProviderState& provider() const { return m_s.m_joint->translation().provider; }

    Shell& m_s;
    std::unique_ptr<QwenCredentialHolder> m_qwen;
    std::unique_ptr<InferenceCredentialHolder> m_dashScope;
    std::unique_ptr<VoiceOutputCredentialHolder> m_voice;
};

void Shell::buildProviderSettings()
{
    // The settings get bare pointers to these ports, so m_providerPorts must stay set for as long
    // as the settings are in use.
    m_providerPorts = std::make_shared<ProviderPorts>(*this);
    ProviderSettings::Parts p;
    p.recognition = m_providerPorts.get();
    p.translation = m_providerPorts.get();
    p.voiceOutput = m_providerPorts->voiceOutput();
    p.voiceOutputOwnBaseURL = m_synthesis.ownBaseURL;
    p.regions = &m_ctx.regions();
    p.diag = m_diag;
    // Captures the shell, so the settings must not log after it is gone.
    p.log = [this](const std::string& l) { log(l); };
    m_account->attachProviderSettings(std::move(p));
}

void Shell::placeAccountButtons()
{
    auto& c = *m_console;
    // A second tap puts the new popup in place of the pointer to the earlier one.
    c.changePasswordButton->setTapHandler([this] {
        m_account->changePasswordPopup = ShowChangePasswordDialog(*m_window, m_account->service().sharedClient(),
            m_account->sharedService(),
            [&queue = m_ctx.queue()](std::string source, std::function<void()> fn) { queue.enqueueUI(source, std::move(fn)); });
    });
    c.contactSupportButton->setTapHandler(
        [this] { m_account->contactSupportPopup = ShowContactSupportDialog(*m_window, *m_icons); });
    c.logoutButton->setTapHandler([this] { m_account->logout(); });
    // The account button is kept off the window; it opens the user centre.
    c.accountButton->setTapHandler([this] { m_console->showUserCenterPage(); });
}

// The program as the version checks ask it.
class Shell::UpdateNeighbours final : public UpdateFlowPort {
public:
    explicit UpdateNeighbours(Shell& s)
        : m_s(s)
    {
    }
    bool recognitionRunning() const override { return m_s.m_joint->asrRunning(); }
    void quitApplication() override { m_s.m_shutdown->quitApplication(); }
    void openURL(const std::string& url) override
    {
        // Failure ends here as a log line holding the error, not the address.
        if (auto opened = m_s.m_app.openURL(url); !opened)
            core::logf("[update] open download page: %v", opened.error().message());
    }

private:
    Shell& m_s;
};

// The control window and the display as they follow the session: the
// user's name, the panel and page at login and the projection put back;
// the settings page again at logout.
class Shell::SessionWindows final : public AccountSessionPort {
public:
    explicit SessionWindows(Shell& s)
        : m_s(s)
    {
    }
    void onLogin(const SessionUser& user) override
    {
        // With an empty name the label keeps its text, while the panel, page and projection steps
        // still run.
        if (!user.userName.empty())
            m_s.m_console->setAccountLabel("用户：" + user.userName);
        m_s.m_voicePanel->refreshVoiceOutputPanel();
        m_s.m_console->fitPageArea();
        // It waits for window operations and the visibility check: off the UI thread.
        m_s.m_tasks.start("restore_projection_after_login",
            [&s = m_s](std::stop_token) { s.m_display->switches().restoreProjectionAfterLogin(); });
    }
    void onLogout() override { m_s.m_console->showConfigPage(); }

private:
    Shell& m_s;
};

void Shell::startUpdateChecks()
{
    // Created first and kept in the shell, because the account gets it by reference.
    m_updateNeighbours = std::make_shared<UpdateNeighbours>(*this);
    m_account->startUpdateChecks(*m_window, *m_updateNeighbours, m_opt.programPath);
}

// The rooms that follow the session, in the order they take it up.
void Shell::followSession()
{
    // Made before the list below, which dereferences it. The other rooms must be built by now for
    // the same reason.
    m_sessionWindows = std::make_shared<SessionWindows>(*this);
    // What follow returns is kept in m_sessionFollowers, so it lives as long as the shell holds it
    // there. The order is part of the behaviour: the meeting comes before the windows, and capture
    // comes last.
    m_sessionFollowers.push_back(m_account->follow(*m_meeting));
    m_sessionFollowers.push_back(m_account->follow(*m_meetingAI));
    m_sessionFollowers.push_back(m_account->follow(*m_sessionWindows));
    m_sessionFollowers.push_back(m_account->follow(*m_meetingPlans));
    m_sessionFollowers.push_back(m_account->follow(*m_startStop));
    m_sessionFollowers.push_back(m_account->follow(*m_capture));
}

} // namespace ui
