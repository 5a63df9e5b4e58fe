#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "internal/asr/AzureConfig.h"
#include "internal/billing/ServerConfig.h"
#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/QuitDeadline.h"
#include "internal/core/Sinks.h"
#include "internal/core/TaskRunner.h"
#include "internal/platform/Audio.h"
#include "internal/platform/Processes.h"
#include "internal/translate/Providers.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/runtime/WindowDiagLabel.h"
#include "internal/ui/subtitles/DisplayMode.h"

// The application context: everything that would otherwise be process-wide
// state, built once in main and passed down by reference. A test builds its
// own (usually with a manual clock and inline tasks) and sets no global. The
// settings are fixed at construction, so any thread may read them; the queue
// and the task runner have their own thread contracts.
namespace ui {

// How long a quit may take from its first request: past it, the process
// writes its stores, names what did not stop and ends with status 1.
inline constexpr auto QuitBound = std::chrono::seconds(5);

struct AppContextOptions {
    // The variables every part reads: main takes the process's once
    // (core::Environment::fromProcess); a test gives its own. The user's
    // folders (home, XDG config and data) derive from it.
    core::Environment environment;
    // Required: the program's one clock (main passes the real one, a test
    // usually a manual clock); every part below takes it from here.
    core::Clock* clock = nullptr;
    // Tests: background tasks run on the clock's steps instead of workers.
    bool inlineTasks = false;
    std::size_t maxWorkers = 64;
    // Hosts, environment and the shared HTTP client of every translator;
    // without a client the context makes one (one pool for all targets),
    // without an environment lookup it reads `environment`.
    translate::ProviderSettings providers;
    std::string azureSpeechHostSuffix = std::string(asr::DefaultAzureSpeechHostSuffix);
    // Certificates every client trusts besides the system's (the local
    // fakes' CA): the HTTP client the context makes and every WebSocket
    // client built from the context.
    std::string extraCaPem;
    // The web service's base URLs in place of billing.json's (see
    // billing::LoadServerBaseURLs).
    std::optional<billing::ServerConfig> serviceURLs;
    // main loads them (LoadDisplayProfiles); a test keeps the built-in pair.
    DisplayProfiles displayProfiles = builtinDisplayProfiles();
    // The profile file main found and could not read, for the start-up card.
    std::optional<core::UnreadFile> displayProfilesUnread;
    // Where failing UI tasks and background tasks also write their line.
    DiagLoggerPtr diag;
    // Where the standard log and failing named tasks report. nullptr: the
    // sinks of the thread building the context (a test's log capture), or
    // new ones writing to standard error.
    std::shared_ptr<core::Sinks> sinks;
    // Wakes the event loop when the UI queue turns non-empty.
    UITaskQueue::WakeFn wake;
    // The quit's one deadline: main makes it before anything else, so that
    // a signal in the first moments arms it; nullptr: one of QuitBound on
    // the clock, ending the process when it passes.
    std::shared_ptr<core::QuitDeadline> quitDeadline;
    // The sound system and the processes every part shares; nullptr: the
    // real ones (PulseAudio, connected on first use; /proc and X11).
    std::shared_ptr<platform::AudioSystem> audio;
    std::shared_ptr<platform::Processes> processes;
};

class AppContext {
public:
    explicit AppContext(AppContextOptions options = {});
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;
    // Shuts the task runner down (its fates decide what still runs), then
    // stops the UI queue: posts are accepted but never run after that.
    // Destroy it on the thread that built it (it entered its sinks there).
    ~AppContext();

    core::Clock& clock() const { return *m_clock; }
    const core::Environment& environment() const { return m_options.environment; }
    core::TaskRunner& tasks() { return *m_tasks; }
    // Entered on the building thread and carried into every task started
    // from it.
    core::Sinks& sinks() const { return *m_sinks; }
    // The quit's deadline, entered on the building thread like the sinks:
    // every task owner built there (and in its tasks) waits under it. When
    // it passes, the fault goes to the diagnostics log too (the program's,
    // opened then when none is open yet and the switch is on).
    core::QuitDeadline& quitDeadline() const { return *m_deadline; }
    const std::shared_ptr<core::QuitDeadline>& sharedQuitDeadline() const { return m_deadline; }
    UITaskQueue& queue() { return m_queue; }

    const translate::ProviderSettings& providers() const { return m_options.providers; }
    const translate::ServiceHosts& hosts() const { return m_options.providers.hosts; }
    const dashscope::RegionSettings& regions() const { return m_options.providers.hosts.regions; }
    const std::string& azureSpeechHostSuffix() const { return m_options.azureSpeechHostSuffix; }
    const std::string& extraCaPem() const { return m_options.extraCaPem; }
    const std::optional<billing::ServerConfig>& serviceURLs() const { return m_options.serviceURLs; }
    const DisplayProfiles& displayProfiles() const { return m_options.displayProfiles; }
    const std::optional<core::UnreadFile>& displayProfilesUnread() const { return m_options.displayProfilesUnread; }
    const DisplayProfile& displayProfile(DisplayMode mode) const { return m_options.displayProfiles.forMode(mode); }
    const DiagLoggerPtr& diag() const { return m_options.diag; }
    // The diagnostics writer of the context's logger (empty without one).
    const DiagPrintFn& diagPrint() const { return m_diagPrint; }
    const std::shared_ptr<platform::AudioSystem>& audio() const { return m_options.audio; }
    const std::shared_ptr<platform::Processes>& processes() const { return m_options.processes; }
    // The names of the windows in diagnostics lines.
    WindowDiagLabels& windowLabels() { return m_windowLabels; }

private:
    AppContextOptions m_options;
    std::shared_ptr<core::Sinks> m_sinks;
    core::Sinks::Scope m_sinksScope;
    core::TaskFailureHook m_previousFailureHook;
    core::Clock* m_clock;
    std::shared_ptr<core::QuitDeadline> m_deadline;
    core::QuitDeadline::Scope m_deadlineScope;
    DiagPrintFn m_diagPrint;
    WindowDiagLabels m_windowLabels;
    // The queue outlives the runner: tasks post their results to it.
    UITaskQueue m_queue;
    core::Subscription m_faultReport;
    std::unique_ptr<core::TaskRunner> m_tasks;
};

} // namespace ui
