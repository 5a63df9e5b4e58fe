/*
 * Keeps the program's languages and speech script in step with the meeting plan the service holds
 * for the logged-in account. A check fetches the plan and its script on a background call, then
 * posts to one of the UI-thread handlers, which applies, reverts or leaves things alone and sets
 * the timer for the next check. The state file links the steps: it records the applied plan
 * together with the settings from before it, and is written before those settings change. Handlers
 * compare the user the check started with to the current one, so an answer that outlives its login
 * has no effect.
 */
#include "internal/ui/meeting/MeetingPlans.h"
#include "internal/ui/runtime/FileWords.h"

#include <ctime>
#include <set>

#include "internal/billing/APIError.h"
#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

// Stands in when no script port is given, so the code below can use the pointer without testing
// it. Its load fails, which makes applyMeetingPlanSettings stop before the script modes, and its
// empty script() means clear is not called either.
class NoPlanScript final : public PlanScriptPort {
public:
    std::optional<std::string> script() const override { return std::nullopt; }
    core::Result<> load(const std::string&) override { return core::fail("speech script mode is not available"); }
    void setStrict(bool) override { }
    void setEnabled(bool) override { }
    void clear() override { }
    bool enabled() const override { return false; }
    bool strict() const override { return false; }
};

bool fileExists(const std::string& path)
{
    // The error_code overload does not throw; a path that cannot be examined counts as no file.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The folder a script lies in; two scripts of one folder share its fate.
std::filesystem::path folderOf(const std::string& path)
{
    // Works on the text alone, without touching the disk: "/a/b/../c/s.txt" gives "/a/c". Symbolic
    // links are not resolved.
    return std::filesystem::path(path).lexically_normal().parent_path();
}

// Whether the plan's script must be fetched to `path`: when the file's digest
// differs from the plan's. A plan without a digest (not checked) gives
// nothing to tell an old file from a new one, so its script is fetched
// whenever this check may apply the plan.
bool scriptOutOfDate(const core::Environment& env, const billing::MeetingPlan& plan, const std::filesystem::path& path,
    const std::string& startingUser, bool force)
{
    // With a digest the content alone decides, so even a forced check does not fetch a matching
    // file again. Hex digits are compared ignoring case.
    if (!plan.ScriptSHA256.empty())
        return !core::json_fields::equalFoldAscii(meetingplan::FileSHA256(path), plan.ScriptSHA256);
    if (force || !fileExists(path.string()))
        return true;
    // An existing file is reused only when the state shows that this same user, plan and update
    // were already applied with it.
    const auto state = meetingplan::Load(env);
    return !(state && state->User == startingUser && state->PlanID == plan.ID && state->UpdatedAt == plan.UpdatedAt);
}

} // namespace

// Picks the wait until the next check. An unreadable time gives kPlanRecheck and a time already
// reached gives kPlanRetry; otherwise it is the time left plus the margin, capped at kPlanRecheck.
// If the cap were 600 s and the margin 5 s, a check due in 100 s would wait 105 s, and one due in
// 598 s would wait 600 s.
core::Duration meetingPlanRecheckDelay(std::string_view nextCheckAt, core::SysTime now)
{
    auto next = core::parseRfc3339(nextCheckAt);
    if (!next)
        return kPlanRecheck;
    if (*next <= now)
        return kPlanRetry;
    const core::Duration until = *next - now;
    if (until + kPlanRecheckMargin < kPlanRecheck)
        return until + kPlanRecheckMargin;
    return kPlanRecheck;
}

// Shows the end in the machine's local zone without year or seconds: at UTC+8,
// "2025-03-01T01:30:45Z" becomes "03-01 09:30". Text that cannot be parsed or converted is
// returned as it came.
std::string meetingPlanEndText(std::string_view endsAt)
{
    auto t = core::parseRfc3339(endsAt);
    if (!t)
        return std::string(endsAt);
    const std::time_t secs = std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
    std::tm local {};
    if (!::localtime_r(&secs, &local))
        return std::string(endsAt);
    return core::sprintf("%02d-%02d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
}

// The state file is built from m_parts because `parts` has been moved from by then; m_parts must
// therefore stay declared before m_stateFile.
MeetingPlans::MeetingPlans(MeetingPlansParts parts)
    : m_parts(std::move(parts))
    , m_stateFile(m_parts.environment)
{
    if (!m_parts.wallNow)
        m_parts.wallNow = [] { return std::chrono::time_point_cast<core::Duration>(std::chrono::system_clock::now()); };
    if (!m_parts.script) {
        m_noScript = std::make_unique<NoPlanScript>();
        m_parts.script = m_noScript.get();
    }
}

MeetingPlans::~MeetingPlans() { m_recheck.cancel(); }

void MeetingPlans::assertUIThread() const
{
    // Without a queue the thread check is skipped.
    if (m_parts.queue)
        ST_ASSERT_UI_THREAD(*m_parts.queue);
}

void MeetingPlans::diag(const std::string& line) const
{
    if (m_parts.diag)
        m_parts.diag(line);
}

// The user is set first because the check captures it as its starting user. Forcing makes an
// unchanged plan apply again, which undoes settings altered since it was applied.
void MeetingPlans::onLogin(const std::string& userName)
{
    assertUIThread();
    m_user = userName;
    syncMeetingPlan(true);
}

// Clearing the user also disarms a check still under way, whose answer no longer matches. The
// plan's settings and its state file stay as they are.
void MeetingPlans::onLogout()
{
    assertUIThread();
    m_user.clear();
    m_recheck.cancel();
    // The account's plan is no longer asked for.
    m_parts.side->clearFailure();
}

// Checks already running may still post their answers; the handlers and the timer end at m_closed.
void MeetingPlans::close()
{
    m_closed = true;
    m_recheck.cancel();
}

void MeetingPlans::syncMeetingPlan(bool force)
{
    assertUIThread();
    if (m_closed)
        return;
    std::weak_ptr<MeetingPlans> weak = weak_from_this();
    const std::string starting = m_user;
    auto client = m_parts.client;
    auto calls = m_parts.calls;
    const core::Environment env = m_parts.environment;
    const DiagPrintFn diagFn = m_parts.diag;
    // This runs off the UI thread and may outlive the object, so it must use only the copies taken
    // above. Naming a member here would make [=] capture `this`.
    calls->background("meeting_plan_sync", [=] {
        auto answer = client->GetMeetingPlan();
        if (!answer) {
            // A service without plans: checks rest until the next login.
            if (const auto* api = billing::asAPIError(answer.error()); api && api->StatusCode == 404)
                return;
            if (diagFn)
                diagFn(core::sprintf("meeting_plan_fetch_failed err=%v", answer.error()));
            calls->toUI("meeting_plan_fetch_failed", [weak, starting, force] {
                if (auto self = weak.lock())
                    self->onFetchFailed(starting, force);
            });
            return;
        }
        // Stays empty for a plan without a script, and for no plan at all.
        std::string scriptPath;
        if (const auto& plan = answer->Plan; plan && !plan->ScriptURL.empty()) {
            auto path = meetingplan::ScriptPath(env, *plan);
            if (!path) {
                // A digest that is there but malformed: nothing is fetched
                // or applied, and the operator is told why.
                if (diagFn)
                    diagFn(core::sprintf("meeting_plan_script_download_failed id=%d err=%v", plan->ID, path.error()));
                calls->toUI("meeting_plan_script_refused",
                    [weak, starting, force, name = plan->Name, next = answer->NextCheckAt] {
                        if (auto self = weak.lock())
                            self->onScriptRefused(starting, force, name, next);
                    });
                return;
            }
            // Starts out as success, so a script that is up to date passes the test below without
            // a download.
            core::Result<> got;
            if (scriptOutOfDate(env, *plan, *path, starting, force))
                got = client->DownloadMeetingPlanScript(plan->ScriptURL, *path, plan->ScriptSHA256);
            if (!got) {
                if (diagFn)
                    diagFn(core::sprintf("meeting_plan_script_download_failed id=%d err=%v", plan->ID, got.error()));
                // The script's file under the user's folder that cannot be
                // written (a FIFO at its ".part", a full disk) is the
                // operator's to mend: said, not only retried.
                std::string trouble;
                // Only an error that localFileWords can put into words gives a message; for others
                // `trouble` stays empty and the check is retried without a new status.
                if (auto words = localFileWords(got.error()))
                    trouble = core::sprintf("状态：会议方案「%s」的讲稿无法保存到 %s（%s），没有按它设置",
                        meetingplan::PlanName(plan->Name), path->string() + ".part", *words);
                calls->toUI("meeting_plan_script_retry", [weak, starting, force, trouble] {
                    if (auto self = weak.lock())
                        self->onScriptRetry(starting, force, trouble);
                });
                return;
            }
            scriptPath = path->string();
        }
        // An empty plan is passed on as well: it is how onPlanAnswer learns that a recorded plan
        // has ended.
        calls->toUI("meeting_plan_sync",
            [weak, starting, force, plan = answer->Plan, scriptPath, next = answer->NextCheckAt] {
                if (auto self = weak.lock())
                    self->onPlanAnswer(starting, force, plan, scriptPath, next);
            });
    });
}

// An end time already recorded can be acted on without the service, so an expired plan is reverted
// even while fetching fails. `force` is carried into the retry, or a login's forced apply would be
// lost to one failed fetch.
void MeetingPlans::onFetchFailed(const std::string& startingUser, bool force)
{
    assertUIThread();
    // A check of an earlier login changes and schedules nothing.
    if (m_closed || m_user != startingUser)
        return;
    auto read = m_stateFile.read();
    if (read.unread)
        stateSetAside(*read.unread);
    const auto& state = read.state;
    // While recognition runs the languages must not change under it; the retry scheduled below
    // looks at the expiry again.
    if (state && meetingplan::Expired(state, m_parts.wallNow()) && !m_parts.side->recognitionRunning())
        revertMeetingPlan(*state);
    scheduleMeetingPlanRecheck(kPlanFetchRetry, force);
}

// Nothing is applied without the script, so the plan's languages wait for it too. An empty
// `trouble` leaves the status line alone.
void MeetingPlans::onScriptRetry(const std::string& startingUser, bool force, const std::string& trouble)
{
    assertUIThread();
    if (m_closed || m_user != startingUser)
        return;
    if (!trouble.empty())
        m_parts.side->setStatus(trouble);
    scheduleMeetingPlanRecheck(kPlanRetry, force);
}

void MeetingPlans::onScriptRefused(const std::string& startingUser, bool force, const std::string& planName,
    const std::string& nextCheckAt)
{
    assertUIThread();
    if (m_closed || m_user != startingUser)
        return;
    // Reported as a failure rather than a plain status; applying a plan, reverting one or logging
    // out clears it.
    m_parts.side->setFailure(
        core::sprintf("状态：会议方案「%s」的讲稿校验码有误，没有按它设置", meetingplan::PlanName(planName)));
    // Asking again before the service's next check would find the same plan.
    scheduleMeetingPlanRecheck(meetingPlanRecheckDelay(nextCheckAt, m_parts.wallNow()), force);
}

// Decides between the service's plan and the recorded state. A plan is applied when it differs
// from the record in user, id or update time, or when forced; a missing plan reverts whatever is
// recorded; no plan and no record means nothing to do.
void MeetingPlans::onPlanAnswer(const std::string& startingUser, bool force,
    const std::optional<billing::MeetingPlan>& plan, const std::string& scriptPath, const std::string& nextCheckAt)
{
    assertUIThread();
    // After a logout m_user is empty, so an empty starting user would otherwise pass as a match.
    if (m_closed || startingUser.empty() || m_user != startingUser)
        return;
    auto read = m_stateFile.read();
    if (read.unread) {
        // The file may hold the operator's own settings from before a plan:
        // it is set aside whole, and the plans go on from the settings now.
        stateSetAside(*read.unread);
    }
    const std::optional<meetingplan::State> state = std::move(read.state);
    enum class Decision { Nothing, Apply, Revert } decision = Decision::Nothing;
    if (plan) {
        const bool unchanged = state && state->User == startingUser && state->PlanID == plan->ID
            && state->UpdatedAt == plan->UpdatedAt;
        decision = (unchanged && !force) ? Decision::Nothing : Decision::Apply;
    } else if (state) {
        // The recorded user is not compared here: a login whose account has no plan also ends a
        // plan left by another account.
        decision = Decision::Revert;
    }
    // The decision is dropped, not stored; the retry fetches again with the same `force` and
    // decides afresh.
    if (decision != Decision::Nothing && m_parts.side->recognitionRunning()) {
        scheduleMeetingPlanRecheck(kPlanRetry, force);
        return;
    }
    if (decision == Decision::Apply)
        applyMeetingPlan(state, *plan, scriptPath);
    else if (decision == Decision::Revert)
        revertMeetingPlan(*state);
    // Later checks are not forced. If login applied plan 7, the next check finding the same id and
    // update time changes nothing, and the operator's edits since then survive.
    scheduleMeetingPlanRecheck(meetingPlanRecheckDelay(nextCheckAt, m_parts.wallNow()), false);
}

// Shared by the paths that read, save and clear the state file, each of which can come upon an
// unreadable one. Both the old and the new path are logged so the file can be found.
void MeetingPlans::stateSetAside(const core::UnreadFile& unread)
{
    diag(core::sprintf("meeting_plan_state_unreadable path=%q now=%q why=%q", unread.original.string(), unread.path.string(),
        unread.cause));
    const auto words = unreadWords(unread);
    m_parts.side->showLightInformation("会议方案记录无法读取",
        core::sprintf("会议方案记录 %s 无法读取（%s）。%s。", unread.original.string(), words.why, words.todo));
}

void MeetingPlans::scheduleMeetingPlanRecheck(core::Duration delay, bool force)
{
    assertUIThread();
    // Cancelling first keeps at most one recheck pending, however many handlers ask for one.
    m_recheck.cancel();
    if (m_closed)
        return;
    std::weak_ptr<MeetingPlans> weak = weak_from_this();
    auto calls = m_parts.calls;
    // The timer only posts; the check itself starts on the UI thread.
    m_recheck = m_parts.clock->after(std::max<core::Duration>(delay, core::Duration::zero()), [weak, calls, force] {
        calls->toUI("meeting_plan_recheck", [weak, force] {
            auto self = weak.lock();
            // Looked at again because a logout or close can come between the timer firing and this
            // call.
            if (self && !self->m_closed && !self->m_user.empty())
                self->syncMeetingPlan(force);
        });
    });
}

// Applies a plan in a fixed order: capture the current settings, save the state, change the
// settings, remove the old script folder, then tell the operator. A failed save stops it before
// anything has changed.
void MeetingPlans::applyMeetingPlan(const std::optional<meetingplan::State>& state, const billing::MeetingPlan& plan,
    const std::string& scriptPath)
{
    assertUIThread();
    const meetingplan::Settings current = captureMeetingPlanSettings();
    // A plan following another keeps what was set before the first.
    const meetingplan::Settings before = state ? state->Before : current;
    // False when a forced check meets the plan already recorded. The settings are then set again,
    // but no script reload is demanded and no message window opens.
    const bool fresh = !(state && state->User == m_user && state->PlanID == plan.ID && state->UpdatedAt == plan.UpdatedAt);
    const bool hasScript = !plan.ScriptURL.empty();

    meetingplan::Settings wanted;
    wanted.SourceLang = plan.SourceLang;
    wanted.TargetLangs = plan.TargetLangs;
    std::string applied;
    if (hasScript) {
        applied = scriptPath;
        wanted.ScriptEnabled = true;
        wanted.ScriptStrict = plan.ScriptStrict;
    } else {
        // A plan without a script brings back the operator's own from before the plans, not the
        // previous plan's, and only if its file still exists.
        applied = fileExists(before.ScriptPath) ? before.ScriptPath : std::string();
        wanted.ScriptEnabled = before.ScriptEnabled;
        wanted.ScriptStrict = before.ScriptStrict;
    }
    wanted.ScriptPath = applied;
    const std::string name = meetingplan::PlanName(plan.Name);

    // The state is written before anything changes: a plan whose state
    // cannot be kept could not put the operator's settings back at its end.
    meetingplan::State next;
    next.User = m_user;
    next.PlanID = plan.ID;
    next.PlanName = name;
    next.UpdatedAt = plan.UpdatedAt;
    next.EndsAt = plan.EndsAt;
    // Only a script fetched for a plan is recorded, since the folder of this path is what gets
    // removed later; the operator's own path must not land here.
    next.ScriptPath = hasScript ? scriptPath : std::string();
    next.Before = before;
    std::optional<core::UnreadFile> aside;
    auto saved = m_stateFile.save(next, &aside);
    if (aside)
        stateSetAside(*aside);
    // The caller still schedules the next check, and as long as the record does not name this plan
    // that check decides to apply it again.
    if (!saved) {
        diag(core::sprintf("meeting_plan_state_save_failed err=%v", saved.error()));
        m_parts.side->setFailure(
            core::sprintf("状态：会议方案「%s」的记录无法保存，没有按它设置：%s", name, fileFailureWords(saved.error())));
        return;
    }

    // Without a digest a new update may have put other content at the same path, which the path
    // comparison alone would not notice; hence the forced reload.
    applyMeetingPlanSettings(wanted, applied, hasScript && plan.ScriptSHA256.empty() && fresh);

    // The previous plan's script goes, unless its folder holds the script
    // now applied or the operator's own.
    if (state && !state->ScriptPath.empty() && (applied.empty() || folderOf(state->ScriptPath) != folderOf(applied))
        && (before.ScriptPath.empty() || folderOf(state->ScriptPath) != folderOf(before.ScriptPath)))
        removeOldScriptFolder(state->ScriptPath);

    diag(core::sprintf("meeting_plan_applied id=%d name=%q source=%q targets=%v script=%q fresh=%t", plan.ID, name,
        plan.SourceLang, plan.TargetLangs, plan.ScriptName, fresh));

    const std::string end = meetingPlanEndText(plan.EndsAt);
    m_parts.side->clearFailure();
    m_parts.side->setStatus(core::sprintf("状态：已按会议方案「%s」设置好（到 %s）", name, end));
    if (!fresh)
        return;
    // Read back rather than taken from the plan: unknown labels were dropped and the speaker
    // language may have joined the targets, so this shows what is really set.
    const std::string speaker = m_parts.languages->sourceLanguage();
    std::string message = core::sprintf("后台为您准备了会议方案「%s」（到 %s），软件已经自动设置好：\n演讲者语言：%s\n翻译语言：%s",
        name, end, speaker, core::join(m_parts.languages->targetsForSource(speaker), "、"));
    if (hasScript)
        message += "\n讲稿：" + plan.ScriptName + "（讲稿模式已打开）";
    message += "\n\n会议开始时直接点「开始翻译」就可以。会议方案结束后会自动恢复原来的设置。";
    m_parts.side->showLightInformation("已按会议方案设置好", message);
}

// Restores first and clears the record afterwards, so if the program stops in between, the record
// remains and the revert can be done again.
void MeetingPlans::revertMeetingPlan(const meetingplan::State& state)
{
    assertUIThread();
    const auto& before = state.Before;
    // A script file deleted during the plan leaves no script loaded, while the languages are still
    // restored.
    const std::string restore = fileExists(before.ScriptPath) ? before.ScriptPath : std::string();
    applyMeetingPlanSettings(before, restore);
    std::optional<core::UnreadFile> aside;
    if (auto cleared = m_stateFile.clear(&aside); !cleared) {
        // A record the user changed meanwhile stays theirs; the operator
        // hears it, for it will be read again at the next check.
        diag(core::sprintf("meeting_plan_state_clear_failed err=%v", cleared.error()));
        m_parts.side->setStatus("状态：会议方案记录没有清除 - " + fileFailureWords(cleared.error()));
    }
    if (aside)
        stateSetAside(*aside);
    if (!state.ScriptPath.empty() && (before.ScriptPath.empty() || folderOf(state.ScriptPath) != folderOf(before.ScriptPath)))
        removeOldScriptFolder(state.ScriptPath);
    const std::string name = meetingplan::PlanName(state.PlanName);
    diag(core::sprintf("meeting_plan_reverted id=%d name=%q", state.PlanID, name));
    m_parts.side->clearFailure();
    m_parts.side->setStatus("状态：会议方案「" + name + "」已结束，已恢复原来的设置");
    m_parts.side->showLightInformation("会议方案已结束", "会议方案「" + name + "」已结束，软件已恢复原来的设置。");
}

// Failure to remove the folder is only logged; it does not hold up the plan change.
void MeetingPlans::removeOldScriptFolder(const std::string& scriptPath)
{
    if (auto removed = meetingplan::RemoveScriptFolder(m_parts.environment, scriptPath); !removed)
        core::logf("[meeting-plan] old script folder left alone: %v", removed.error());
}

// Shared by applying and reverting. The speaker goes before the targets because the new selection
// takes in the speaker language. The script comes from `scriptPath`, already resolved by the
// caller, not from settings.ScriptPath.
void MeetingPlans::applyMeetingPlanSettings(const meetingplan::Settings& settings, const std::string& scriptPath,
    bool reloadScript)
{
    assertUIThread();
    auto& languages = *m_parts.languages;
    auto& side = *m_parts.side;

    const auto speakers = translate::supportedSourceLanguages();
    const std::string speaker = translate::canonicalLanguageLabel(settings.SourceLang, speakers);
    // A label that is not recognised leaves the speaker as it is, and one naming the current
    // language triggers no change.
    if (!speaker.empty() && !translate::sameLanguage(speaker, languages.sourceLanguage())) {
        side.changeSourceLanguage(speaker);
        side.showSpeakerLanguage(speaker);
    }

    // Two names for one language reduce to one label, and names outside the target list are
    // dropped. If none remain, the current selection is kept instead of being emptied.
    std::set<std::string> targets;
    for (const auto& t : settings.TargetLangs) {
        if (auto label = translate::canonicalLanguageLabel(t, languages.targetList()); !label.empty())
            targets.insert(std::move(label));
    }
    if (!targets.empty()) {
        // Under the language lock; the speaker language joins the targets.
        languages.replaceSelection(targets);
        languages.saveTargetLanguages(m_parts.prefs);
        side.refreshSelectedTargetsLabel();
        side.refreshVoiceOutputPanel();
        side.setSourceWindowTitleLater();
        side.resetSourceDisplayMemo();
        side.debounceTranslation();
    }

    auto& script = *m_parts.script;
    if (scriptPath.empty()) {
        if (script.script())
            script.clear();
        return;
    }
    // A script already loaded from this path is not read again unless a reload is asked for.
    if (auto loaded = script.script(); !loaded || *loaded != scriptPath || reloadScript) {
        if (auto r = script.load(scriptPath); !r) {
            diag(core::sprintf("meeting_plan_script_load_failed path=%q err=%v", scriptPath, r.error()));
            // The modes are left untouched, so strict or enabled is not switched for a script that
            // did not load.
            return;
        }
    }
    // Reached also when the load was skipped, so applying the same plan again still resets modes
    // the operator has switched.
    script.setStrict(settings.ScriptStrict);
    script.setEnabled(settings.ScriptEnabled);
}

// Must run before any plan setting is applied: on a first plan this snapshot becomes the state's
// Before, which the revert puts back. No loaded script is recorded as an empty path.
meetingplan::Settings MeetingPlans::captureMeetingPlanSettings() const
{
    meetingplan::Settings s;
    s.SourceLang = m_parts.languages->sourceLanguage();
    s.TargetLangs = m_parts.languages->selectedTargetLanguages();
    s.ScriptEnabled = m_parts.script->enabled();
    s.ScriptStrict = m_parts.script->strict();
    s.ScriptPath = m_parts.script->script().value_or(std::string());
    return s;
}

} // namespace ui
