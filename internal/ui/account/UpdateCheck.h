#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/billing/Client.h"
#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Rfc3339.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/update/Update.h"

// Keeping the program current: the version check at start, the account's
// version check after every login and on its recheck timer, the mandatory
// update dialog, and the automatic update that hands over to the update
// helper and quits. The checks and the update run as named background
// tasks; their results, the dialog-shown flag and the timer live on the UI
// thread.
namespace ui {

inline constexpr auto kAccountRecheck = std::chrono::seconds(600);
inline constexpr auto kRecheckWhileRecognising = std::chrono::seconds(30);
inline constexpr auto kExpiryMargin = std::chrono::seconds(5);
inline constexpr auto kShortestRecheck = std::chrono::seconds(30);
// Progress reaches the UI at most this often.
inline constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Whether the start check shows the dialog: "must_update" when present,
// else a newer version than `current`.
bool updateDemandedAtStart(const billing::LatestVersionInfo& info, std::string_view current);
// The delay of the next account check after a successful one that does not
// demand an update: 600 s, or for a custom version ending sooner the time
// left + 5 s, never under 30 s.
core::Duration accountRecheckDelay(const billing::LatestVersionInfo& info, core::SysTime now);
// The dialog's message with its notes and reason line.
std::string mandatoryUpdateMessage(const billing::LatestVersionInfo& info, std::string_view current);
// "正在下载更新：…" for a progress report.
std::string updateProgressText(std::int64_t done, std::int64_t total);

// Lets progress through at most once per kProgressInterval on `clock`,
// so a download of many small reads cannot flood the UI queue; what was
// held back goes with flush(). Used on one thread.
class ProgressThrottle {
public:
    ProgressThrottle(core::Clock& clock, std::function<void(std::int64_t, std::int64_t)> post);
    void report(std::int64_t done, std::int64_t total);
    // Posts the last report if it was held back.
    void flush();

private:
    core::Clock& m_clock;
    std::function<void(std::int64_t, std::int64_t)> m_post;
    std::optional<core::TimePoint> m_lastPost;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_held;
};

// The window side of the flow (toolkit dialogs in the program, a recorder in
// tests). UI thread.
class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;
    // The mandatory dialog; `start` runs once when the operator taps the
    // update button.
    virtual void showMandatory(const std::string& message, std::function<void()> start) = 0;
    virtual void showProgress(std::int64_t done, std::int64_t total) = 0;
    virtual void hideMandatory() = 0;
    // The failure dialog; `answer` gets true for the download page, false
    // for quitting.
    virtual void showFailure(const std::string& message, std::function<void(bool downloadPage)> answer) = 0;
};

// What the flow needs of the rest of the program.
class UpdateFlowPort {
public:
    virtual ~UpdateFlowPort() = default;
    virtual bool recognitionRunning() const = 0;
    // The orderly quit: pending corrections, geometry, every task stopped.
    virtual void quitApplication() = 0;
    virtual void openURL(const std::string& url) = 0;
};

// The automatic update's work off the UI thread: stage the release and
// start the helper. The program's runs the update package; tests give
// their own.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    virtual core::Result<> prepareAndHandOver(const billing::LatestVersionInfo& info, const update::Progress& progress) = 0;
};

// The program's installer: the running program's folder, the user's update
// folder, the context's HTTP client, and this process's id for the helper.
struct ProgramInstallerParts {
    net::HttpClient* http = nullptr;
    core::Context context = core::Context::background();
    std::shared_ptr<billing::Client> client; // resolves the addresses
    core::Environment environment;
    std::filesystem::path programPath;
    int pid = 0;
};
std::unique_ptr<UpdateInstaller> programUpdateInstaller(ProgramInstallerParts parts);

struct UpdateCheckParts {
    std::shared_ptr<billing::Client> client;
    std::shared_ptr<AccountCalls> calls;
    core::Clock* clock = nullptr;
    // Wall time, for the end of a custom version.
    std::function<core::SysTime()> wallNow;
    std::string currentVersion;
    UpdateDialogs* dialogs = nullptr;
    UpdateFlowPort* port = nullptr;
    std::shared_ptr<UpdateInstaller> installer;
    DiagPrintFn diag;
    // For the UI-thread checks of debug builds (optional).
    UITaskQueue* queue = nullptr;
};

class UpdateCheck : public std::enable_shared_from_this<UpdateCheck> {
public:
    explicit UpdateCheck(UpdateCheckParts parts);
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // The check at start ("check_for_updates"); failures are silent.
    void checkForUpdates();
    // The account's check ("check_account_version"), after every login and
    // on the recheck timer.
    void checkAccountVersion();
    // Arms the one recheck timer (stopping an armed one).
    void scheduleAccountVersionRecheck(core::Duration delay);
    void showMandatoryUpdateDialog(const billing::LatestVersionInfo& info);
    // The service's download page in the browser.
    void openDownloadPage();
    // Stops the timer; nothing scheduled reaches the flow afterwards.
    void close();

    bool dialogShown() const { return m_dialogShown; }

private:
    void assertUIThread() const;
    void onAccountVersion(const billing::LatestVersionInfo& info);
    void runAutoUpdate(const billing::LatestVersionInfo& info);

    UpdateCheckParts m_parts;
    bool m_dialogShown = false;
    core::Timer m_recheck;
    bool m_closed = false;
};

} // namespace ui
