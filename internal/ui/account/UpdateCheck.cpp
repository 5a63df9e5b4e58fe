/*
 * Finds out whether the program must be replaced, asks the operator and runs the installation. A
 * check at start and a repeating check for the logged-in account query the service in the
 * background and can both lead to the same mandatory dialog. Confirming it starts a background
 * installation that posts its progress, then either a failure or the final quit, to the UI thread.
 * Tasks hold the flow weakly and work on their own copies of what they need, so the flow may go
 * away while they run. Its state has no lock, which is why the handlers assert the UI thread.
 */
#include "internal/ui/account/UpdateCheck.h"

#include <unistd.h>

#include "internal/billing/APIError.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/net/Url.h"
#include "internal/update/Update.h"
#include "internal/version/Compare.h"

namespace ui {

// An explicit answer from the service wins in both directions; versions are compared only without
// one. Running 1.2.0 with 1.3.0 on offer demands an update if MustUpdate is absent, but not if it
// is false.
bool updateDemandedAtStart(const billing::LatestVersionInfo& info, std::string_view current)
{
    if (info.MustUpdate)
        return *info.MustUpdate;
    return version::Compare(info.Version, current) > 0;
}

// Normally the standard interval, shortened for a custom version so that the next check falls just
// after its expiry. An expiry that does not parse leaves the standard interval.
core::Duration accountRecheckDelay(const billing::LatestVersionInfo& info, core::SysTime now)
{
    core::Duration delay = kAccountRecheck;
    if (info.Custom) {
        if (auto ends = core::parseRfc3339(info.CustomExpiresAt)) {
            // Saturating: an end far away or long past stays in range.
            const auto left = *ends > now ? std::min<core::Duration>(*ends - now, std::chrono::hours(24))
                                          : -std::min<core::Duration>(now - *ends, std::chrono::hours(24));
            if (left + kExpiryMargin < kAccountRecheck)
                delay = left + kExpiryMargin;
        }
    }
    // An expiry already past can make the sum negative; the floor keeps rechecks from following
    // one another without a pause.
    return std::max<core::Duration>(delay, kShortestRecheck);
}

// The order of the tests picks the reason. A custom build is named first; after that, an offered
// version that is not newer can only mean a way back, so running 2.1.0 with 2.0.9 on offer gives
// the text about the expired special version. Blank notes are left out.
std::string mandatoryUpdateMessage(const billing::LatestVersionInfo& info, std::string_view current)
{
    std::string msg = core::sprintf("最新版本 v%s（当前 v%s）。", info.Version, current);
    if (!core::trimSpace(info.Notes).empty())
        msg += "\n\n更新内容：\n" + info.Notes;
    if (info.Custom)
        msg += "\n\n这是为您的会议准备的专用版本，请更新后使用。";
    else if (version::Compare(info.Version, current) <= 0)
        msg += "\n\n会议专用版本已到期，请更新回正式版后使用。";
    else
        msg += "\n\n客户端版本过低，无法保证运行稳定，请更新后使用。";
    return msg;
}

// A total of zero or less means the size is unknown, and only the amount so far is shown. 1572864
// of 3145728 bytes reads "1.5 MB / 3.0 MB".
std::string updateProgressText(std::int64_t done, std::int64_t total)
{
    constexpr double mb = 1024.0 * 1024.0;
    if (total <= 0)
        return core::sprintf("正在下载更新：%.1f MB", static_cast<double>(done) / mb);
    return core::sprintf("正在下载更新：%.1f MB / %.1f MB", static_cast<double>(done) / mb, static_cast<double>(total) / mb);
}

// ---- progress ----

ProgressThrottle::ProgressThrottle(core::Clock& clock, std::function<void(std::int64_t, std::int64_t)> post)
    : m_clock(clock)
    , m_post(std::move(post))
{
}

// Posts the first report, a complete one, and otherwise at most one per interval. A report in
// between is held and overwritten by the next, so only the newest survives. With an unknown total
// nothing counts as complete, and the last amount depends on flush. There is no lock, so calls
// must not overlap.
void ProgressThrottle::report(std::int64_t done, std::int64_t total)
{
    const auto now = m_clock.now();
    const bool complete = total > 0 && done >= total;
    if (!complete && m_lastPost && now - *m_lastPost < kProgressInterval) {
        m_held = { done, total };
        return;
    }
    m_held.reset();
    m_lastPost = now;
    m_post(done, total);
}

// Posts the report still held, if there is one, so the display ends on the last amount reported.
void ProgressThrottle::flush()
{
    if (!m_held)
        return;
    auto [done, total] = *m_held;
    m_held.reset();
    m_lastPost = m_clock.now();
    m_post(done, total);
}

// ---- the program's installer ----

namespace {

class ProgramInstaller final : public UpdateInstaller {
public:
    explicit ProgramInstaller(ProgramInstallerParts parts)
        : m_parts(std::move(parts))
    {
    }

    // TRY returns the first error, so the updater is started only once the release is fully
    // staged. Success means that the helper was launched with this program's path and pid, not
    // that the files are replaced; the caller has to quit afterwards.
    core::Result<> prepareAndHandOver(const billing::LatestVersionInfo& info, const update::Progress& progress) override
    {
        const auto installDir = TRY(update::installDir(m_parts.programPath));
        const auto folder = TRY(update::updateFolder(m_parts.environment));
        TRY(update::prepareUpdateFolder(folder));
        const update::Transfer transfer { *m_parts.http, m_parts.context };
        const update::Release release { info.Version, info.ManifestURL, info.DownloadURL, info.SHA256, info.FileSize };
        auto client = m_parts.client;
        const auto staged = TRY(update::stageRelease(transfer, release, installDir, folder,
            [client](std::string_view url) { return client->ResolveDownloadURL(url); }, progress,
            [](const std::string& line) { core::logf("%s", line); }));
        TRY(update::spawnUpdater(staged.staging, installDir,
            update::HelperStart { m_parts.programPath, m_parts.pid, m_parts.environment }));
        return {};
    }

private:
    ProgramInstallerParts m_parts;
};

} // namespace

std::unique_ptr<UpdateInstaller> programUpdateInstaller(ProgramInstallerParts parts)
{
    return std::make_unique<ProgramInstaller>(std::move(parts));
}

// ---- the flow ----

UpdateCheck::UpdateCheck(UpdateCheckParts parts)
    : m_parts(std::move(parts))
{
    // Expiry times are calendar times, so they are compared with the system's wall clock and not
    // with the clock that drives the timers.
    if (!m_parts.wallNow)
        m_parts.wallNow = [] { return std::chrono::time_point_cast<core::Duration>(std::chrono::system_clock::now()); };
}

UpdateCheck::~UpdateCheck() { m_recheck.cancel(); }

void UpdateCheck::assertUIThread() const
{
    if (m_parts.queue)
        ST_ASSERT_UI_THREAD(*m_parts.queue);
}

// Cancelling cannot recall a recheck already posted to the UI thread, so the flag stops that one
// and any later scheduling.
void UpdateCheck::close()
{
    m_closed = true;
    m_recheck.cancel();
}

// A failed query, an empty version or no demand ends the check silently, without a retry.
void UpdateCheck::checkForUpdates()
{
    std::weak_ptr<UpdateCheck> weak = weak_from_this();
    auto client = m_parts.client;
    auto calls = m_parts.calls;
    const std::string current = m_parts.currentVersion;
    calls->background("check_for_updates", [=] {
        auto [info, err] = client->GetLatestVersion(current);
        if (!err.ok() || info.Version.empty() || !updateDemandedAtStart(info, current))
            return;
        calls->toUI("update_available", [weak, info] {
            if (auto self = weak.lock())
                self->showMandatoryUpdateDialog(info);
        });
    });
}

void UpdateCheck::checkAccountVersion()
{
    std::weak_ptr<UpdateCheck> weak = weak_from_this();
    auto client = m_parts.client;
    auto calls = m_parts.calls;
    const std::string current = m_parts.currentVersion;
    calls->background("check_account_version", [=] {
        auto [info, err] = client->GetClientVersion(current);
        if (!err.ok() || info.Version.empty()) {
            // These two answers end the chain of rechecks; other failures, an empty version among
            // them, schedule another attempt.
            if (const auto* api = billing::asAPIError(err); api && (api->StatusCode == 404 || api->StatusCode == 401))
                return; // the next login checks again
            calls->toUI("account_version_retry", [weak] {
                if (auto self = weak.lock())
                    self->scheduleAccountVersionRecheck(kAccountRecheck);
            });
            return;
        }
        calls->toUI("account_version_checked", [weak, info] {
            if (auto self = weak.lock())
                self->onAccountVersion(info);
        });
    });
}

// Here only an explicit MustUpdate counts: a version that is merely newer leads to another
// recheck. While recognition runs the dialog is put off, and the later recheck asks the service
// afresh instead of reusing this answer.
void UpdateCheck::onAccountVersion(const billing::LatestVersionInfo& info)
{
    assertUIThread();
    if (m_parts.diag)
        m_parts.diag(core::sprintf("account_version version=%q custom=%t must_update=%v expires=%q", info.Version,
            info.Custom, info.MustUpdate.value_or(false) ? "true" : "false", info.CustomExpiresAt));
    if (info.MustUpdate.value_or(false)) {
        if (m_parts.port->recognitionRunning())
            scheduleAccountVersionRecheck(kRecheckWhileRecognising);
        else
            showMandatoryUpdateDialog(info);
        return;
    }
    scheduleAccountVersionRecheck(accountRecheckDelay(info, m_parts.wallNow()));
}

// One timer serves all rechecks, so a new delay replaces the old one. The callback tests for
// closing and for an empty token again on the UI thread, because either may have come about during
// the wait.
void UpdateCheck::scheduleAccountVersionRecheck(core::Duration delay)
{
    assertUIThread();
    m_recheck.cancel();
    if (m_closed)
        return;
    std::weak_ptr<UpdateCheck> weak = weak_from_this();
    auto calls = m_parts.calls;
    m_recheck = m_parts.clock->after(delay, [weak, calls] {
        calls->toUI("account_version_recheck", [weak] {
            auto self = weak.lock();
            if (self && !self->m_closed && !self->m_parts.client->Token().empty())
                self->checkAccountVersion();
        });
    });
}

// Both checks can arrive here, and the flag lets only the first open a dialog.
void UpdateCheck::showMandatoryUpdateDialog(const billing::LatestVersionInfo& info)
{
    assertUIThread();
    if (m_dialogShown || m_closed)
        return;
    m_dialogShown = true;
    // No further rechecks once the operator is asked to update.
    m_recheck.cancel();
    std::weak_ptr<UpdateCheck> weak = weak_from_this();
    m_parts.dialogs->showMandatory(mandatoryUpdateMessage(info, m_parts.currentVersion), [weak, info] {
        if (auto self = weak.lock())
            self->runAutoUpdate(info);
    });
}

void UpdateCheck::runAutoUpdate(const billing::LatestVersionInfo& info)
{
    assertUIThread();
    std::weak_ptr<UpdateCheck> weak = weak_from_this();
    auto calls = m_parts.calls;
    auto installer = m_parts.installer;
    core::Clock* clock = m_parts.clock;
    calls->background("auto_update", [=] {
        // Lives on the task's stack and captures by reference, so the installer must not report
        // progress after it has returned.
        ProgressThrottle throttle(*clock, [&](std::int64_t done, std::int64_t total) {
            calls->toUI("auto_update_progress", [weak, done, total] {
                if (auto self = weak.lock())
                    self->m_parts.dialogs->showProgress(done, total);
            });
        });
        auto result = installer->prepareAndHandOver(info, [&](std::int64_t d, std::int64_t t) { throttle.report(d, t); });
        // Posted ahead of the outcome, so the last amount is not queued behind the failure or the
        // quit.
        throttle.flush();
        if (!result) {
            const std::string text = result.error().message();
            calls->toUI("auto_update_failed", [weak, text] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->m_parts.dialogs->hideMandatory();
                self->m_parts.dialogs->showFailure(
                    "自动更新失败：" + text + "\n\n请去下载页手动下载新版本安装包，更新后才能继续使用。",
                    [weak](bool downloadPage) {
                        // The operator may answer much later, so the flow is locked anew. Either
                        // answer quits the program; the page, if wanted, is opened first.
                        auto flow = weak.lock();
                        if (!flow)
                            return;
                        if (downloadPage)
                            flow->openDownloadPage();
                        flow->m_parts.port->quitApplication();
                    });
            });
            return;
        }
        // The program ends before the helper starts copying over it.
        calls->toUI("auto_update_restart", [weak] {
            if (auto self = weak.lock())
                self->m_parts.port->quitApplication();
        });
    });
}

// An address that does not parse is skipped without a message, and the caller goes on to quit.
void UpdateCheck::openDownloadPage()
{
    const std::string url = m_parts.client->DownloadPageURL();
    if (net::parseUrl(url))
        m_parts.port->openURL(url);
}

} // namespace ui
