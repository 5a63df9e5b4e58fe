/*
 * Gives the meeting plans everything they act on: the account's client and calls, the languages,
 * the shell's controls and, where there is one, the script manager. Plans reach the shell only
 * through adapters, Side for controls and status and PlanScript for the script, and hold them as
 * plain pointers. The adapters are therefore built before the plans, and the plans are closed
 * before the adapters go. Login and logout are forwarded to the plans by the class itself.
 */
#include "internal/ui/shell/MeetingPlanJoin.h"

#include <algorithm>

#include "internal/core/Required.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/runtime/StatusSources.h"
#include "internal/ui/console/VoiceOutputPanel.h"
#include "internal/ui/display/DisplayJoin.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/look/PopupCard.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "internal/ui/shell/ConsoleRecognition.h"
#include "internal/ui/shell/ControlWindow.h"
#include "internal/ui/translation/TranslationControls.h"

namespace ui {

// Sends the plans' background work and UI callbacks through the same account service that supplies
// their client; the service must outlive it.
class MeetingPlanJoin::Calls final : public MeetingCalls {
public:
    explicit Calls(AccountService& account)
        : m_account(account)
    {
    }
    void background(std::string_view name, std::function<void()> work) override { m_account.background(name, std::move(work)); }
    void toUI(std::string_view name, std::function<void()> fn) override { m_account.toUI(name, std::move(fn)); }

private:
    AccountService& m_account;
};

// Turns each request of a plan into a call on the control that owns the setting. It keeps its own
// copy of the parts, since the constructor's argument does not last, and that copy also holds a
// share of the window.
class MeetingPlanJoin::Side final : public MeetingPlanPort {
public:
    explicit Side(const MeetingPlanJoinParts& p)
        : m_p(p)
    {
    }
    bool recognitionRunning() const override { return m_p.joint->recognition().control->asrRunning(); }
    void changeSourceLanguage(const std::string& label) override
    {
        m_p.recognition->sourceLanguage().changeSourceLanguage(label);
    }
    // Changes only what the console shows, the selected entry and the button's text; the language
    // itself is changed by changeSourceLanguage(). A label the selector does not offer leaves both
    // as they were, so the button does not name a language missing from the list.
    void showSpeakerLanguage(const std::string& label) override
    {
        auto& select = *m_p.console->sourceLanguageSelect;
        const auto& options = select.options();
        if (std::find(options.begin(), options.end(), label) == options.end())
            return;
        select.setSelectedQuietly(label);
        m_p.console->sourceLanguageButton->setText(label);
    }
    void refreshSelectedTargetsLabel() override { m_p.translation->refreshSelectedTargetsLabel(); }
    void refreshVoiceOutputPanel() override { m_p.voicePanel->refreshVoiceOutputPanel(); }
    void setSourceWindowTitleLater() override { m_p.display->setSourceWindowTitle(); }
    // Carried out as a resync of the language windows; the string tells the display that a meeting
    // plan caused it.
    void resetSourceDisplayMemo() override { m_p.display->resyncLanguageWindowsAndWait("sync_language_windows:meeting_plan"); }
    void debounceTranslation() override { m_p.joint->debounceTranslation(); }
    void setStatus(const std::string& text) override { m_p.status->setStatusText(text); }
    // Filed under the meeting plan's own status source, the one clearFailure() recovers.
    // setStatus() sends plain text with no source, so clearFailure() is not its counterpart.
    void setFailure(const std::string& text) override { m_p.status->fail(statusSource::meetingPlan(), text); }
    void clearFailure() override { m_p.status->recover(statusSource::meetingPlan()); }
    void showLightInformation(const std::string& title, const std::string& message) override
    {
        ui::showLightInformation(*m_p.window, title, message);
    }

private:
    MeetingPlanJoinParts m_p;
};

// The script-mode manager as a plan loads, switches and clears its script.
class MeetingPlanJoin::PlanScript final : public PlanScriptPort {
public:
    explicit PlanScript(SpeechScriptManager& manager)
        : m_manager(manager)
    {
    }
    // No script and a script without a path both give nullopt: a plan knows a script by the path
    // that load() takes, so one without a path could not be loaded again from this answer.
    std::optional<std::string> script() const override
    {
        auto script = m_manager.script();
        if (!script || script->Path.empty())
            return std::nullopt;
        return script->Path;
    }
    core::Result<> load(const std::string& path) override { return m_manager.load(path); }
    void setStrict(bool on) override { m_manager.setStrict(on); }
    void setEnabled(bool on) override { m_manager.setEnabled(on); }
    // A plan's end is no operator's clear: a saved state the start could
    // not take back stays.
    void clear() override { m_manager.unload(); }
    bool enabled() const override { return m_manager.enabled(); }
    bool strict() const override { return m_manager.strict(); }

private:
    SpeechScriptManager& m_manager;
};

MeetingPlanJoin::MeetingPlanJoin(MeetingPlanJoinParts parts)
{
    // These three are dereferenced below, so they are checked before anything is built. A null
    // script is allowed and handled further down.
    core::required(parts.context, "meeting plans: the context");
    core::required(parts.account, "meeting plans: the account");
    core::required(parts.joint, "meeting plans: the live joint");
    m_side = std::make_unique<Side>(parts);
    MeetingPlansParts p;
    p.client = parts.account->sharedClient();
    p.calls = std::make_shared<Calls>(*parts.account);
    p.clock = &parts.context->clock();
    p.environment = parts.context->environment();
    p.languages = &parts.joint->translation().languages;
    p.prefs = parts.prefs;
    p.side = m_side.get();
    // Without a manager p.script is not set, and the plans run with no script to load or clear.
    if (parts.script) {
        m_script = std::make_unique<PlanScript>(*parts.script);
        p.script = m_script.get();
    }
    p.diag = parts.diag;
    p.queue = &parts.context->queue();
    // Last, because p carries plain pointers to m_side and m_script. Both are declared before
    // m_plans and so are destroyed after this join's share of it.
    m_plans = std::make_shared<MeetingPlans>(std::move(p));
}

// The plans are shared, so dropping this share need not destroy them. They are closed explicitly
// while the adapters they point to still exist.
MeetingPlanJoin::~MeetingPlanJoin() { m_plans->close(); }

} // namespace ui
