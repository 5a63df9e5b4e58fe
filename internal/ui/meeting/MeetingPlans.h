#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/billing/Client.h"
#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/Rfc3339.h"
#include "internal/meetingplan/MeetingPlan.h"
#include "internal/ui/meeting/MeetingSceneSync.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/translation/LanguageState.h"

// Meeting plans prepared on the web service: checked at every login and then
// on a timer the service steers, applied over the operator's settings (the
// speaker language, the targets and a speech script) for the plan's time,
// and those settings put back when the plan ends or is withdrawn. The
// service calls run as the named task "meeting_plan_sync"; every decision,
// settings change, file write and popup happens on the UI thread.
namespace ui {

inline constexpr auto kPlanRecheck = std::chrono::seconds(600);
inline constexpr auto kPlanRecheckMargin = std::chrono::seconds(2);
// A change due while recognition runs, a failed script download, and a
// next check the service puts in the past.
inline constexpr auto kPlanRetry = std::chrono::seconds(30);
inline constexpr auto kPlanFetchRetry = std::chrono::seconds(60);

// The speech-script manager as the plans use it. Until script mode joins,
// the plans see no script: nothing loaded, and a load fails.
class PlanScriptPort {
public:
    virtual ~PlanScriptPort() = default;
    // The loaded script's path, or none.
    virtual std::optional<std::string> script() const = 0;
    virtual core::Result<> load(const std::string& path) = 0;
    virtual void setStrict(bool on) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void clear() = 0;
    virtual bool enabled() const = 0;
    virtual bool strict() const = 0;
};

// The control window, the windows and the roads a plan changes. UI thread.
class MeetingPlanPort {
public:
    virtual ~MeetingPlanPort() = default;
    virtual bool recognitionRunning() const = 0;
    // The console's speaker-language change (preferences, windows, engines).
    virtual void changeSourceLanguage(const std::string& label) = 0;
    // The speaker drop-down shows `label` without running its handler.
    virtual void showSpeakerLanguage(const std::string& label) = 0;
    virtual void refreshSelectedTargetsLabel() = 0;
    virtual void refreshVoiceOutputPanel() = 0;
    virtual void setSourceWindowTitleLater() = 0;
    // "sync_language_windows:meeting_plan" on the window-operation queue,
    // waited for: the language windows follow the selection and the source
    // display forgets what it showed last.
    virtual void resetSourceDisplayMemo() = 0;
    virtual void debounceTranslation() = 0;
    // The status line: news of the plan, and a plan that could not be
    // applied, which holds until one is applied or ends, or the logout.
    virtual void setStatus(const std::string& text) = 0;
    virtual void setFailure(const std::string& text) = 0;
    virtual void clearFailure() = 0;
    virtual void showLightInformation(const std::string& title, const std::string& message) = 0;
};

struct MeetingPlansParts {
    std::shared_ptr<billing::Client> client; // required
    std::shared_ptr<MeetingCalls> calls;     // required
    core::Clock* clock = nullptr;            // required: the recheck timer
    // Wall time, for the plan's end and the service's next check.
    std::function<core::SysTime()> wallNow;
    // Whose home holds the state file and the script folders.
    core::Environment environment;
    LanguageState* languages = nullptr;    // required
    StringPreferenceStore* prefs = nullptr; // ui.target_langs
    MeetingPlanPort* side = nullptr;        // required
    PlanScriptPort* script = nullptr;       // nullptr: no script mode
    DiagPrintFn diag;
    // For the UI-thread checks of debug builds (optional).
    UITaskQueue* queue = nullptr;
};

// The delay of the regular next check: until `nextCheckAt` plus 2 s when
// that is under 600 s, else 600 s; a time already past gives 30 s, so a
// service answering with one never makes the program poll in a loop.
core::Duration meetingPlanRecheckDelay(std::string_view nextCheckAt, core::SysTime now);
// The plan's end in local time as "MM-DD HH:MM"; the text as sent when it
// is not RFC 3339.
std::string meetingPlanEndText(std::string_view endsAt);

// Create with std::make_shared; the tasks and the timer hold it weakly.
class MeetingPlans : public std::enable_shared_from_this<MeetingPlans> {
public:
    explicit MeetingPlans(MeetingPlansParts parts);
    ~MeetingPlans();
    MeetingPlans(const MeetingPlans&) = delete;
    MeetingPlans& operator=(const MeetingPlans&) = delete;

    // The login steps' cell: the user name of the login, then the forced
    // check.
    void onLogin(const std::string& userName);
    // The logout steps' cell: no user, no timer; the settings and the state
    // file stay.
    void onLogout();
    // Nothing scheduled acts after this (quit).
    void close();

    void syncMeetingPlan(bool force);
    void scheduleMeetingPlanRecheck(core::Duration delay, bool force);
    void applyMeetingPlan(const std::optional<meetingplan::State>& state, const billing::MeetingPlan& plan,
        const std::string& scriptPath);
    void revertMeetingPlan(const meetingplan::State& state);
    // `reloadScript`: the file at `scriptPath` was fetched anew under the
    // same path (a plan's script without a digest), so a loaded copy is old.
    void applyMeetingPlanSettings(const meetingplan::Settings& settings, const std::string& scriptPath,
        bool reloadScript = false);
    meetingplan::Settings captureMeetingPlanSettings() const;

    const std::string& user() const { return m_user; }
    bool recheckPending() const { return m_recheck.active(); }

private:
    void assertUIThread() const;
    void onFetchFailed(const std::string& startingUser, bool force);
    void onScriptRetry(const std::string& startingUser, bool force, const std::string& trouble);
    void onScriptRefused(const std::string& startingUser, bool force, const std::string& planName,
        const std::string& nextCheckAt);
    void onPlanAnswer(const std::string& startingUser, bool force, const std::optional<billing::MeetingPlan>& plan,
        const std::string& scriptPath, const std::string& nextCheckAt);
    // The state file was there and did not read: set aside, and said.
    void stateSetAside(const core::UnreadFile& unread);
    void removeOldScriptFolder(const std::string& scriptPath);
    void diag(const std::string& line) const;

    MeetingPlansParts m_parts;
    // The plan record as this run last read or wrote it: a record the user
    // changed meanwhile is never replaced or removed unseen.
    meetingplan::StateFile m_stateFile;
    std::unique_ptr<PlanScriptPort> m_noScript;
    std::string m_user;
    core::Timer m_recheck;
    bool m_closed = false;
};

} // namespace ui
