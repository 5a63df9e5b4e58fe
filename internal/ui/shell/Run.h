#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/core/Result.h"
#include "internal/installation/ProgramNames.h"
#include "internal/toolprograms/UpdateLog.h"
#include "internal/platform/QuitSignals.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/runtime/AppId.h"

// The program's entry and Run: the one place the toolkit application is
// made and the shell is built and run.
namespace ui {

// The one version of this build: the installer, the uninstall entry and the
// web service's version checks all read it.
inline constexpr std::string_view AppVersion = installation::buildVersion;

// The entry's first two steps belong to the install tooling and the
// platform; the entry calls them through this interface.
class EntryStepsPort {
public:
    virtual ~EntryStepsPort() = default;
    // The console code pages; a no-op where there are none.
    virtual void ensureConsoleEncoding() = 0;
    // The install housekeeping with the program's folder and version;
    // false when the start must stop there (the user was told why).
    virtual bool housekeeping(const std::filesystem::path& programDir, std::string_view version) = 0;
};

// The program's steps: the system console's code pages, and the
// housekeeping: an update the helper left cut short in the program's folder
// is finished or rolled back (said in the update log, its lines stamped by
// `now`), then the housekeeping on the user's uninstall entry under `env`'s
// $XDG_DATA_HOME. While the folder is put right, a small window (without a
// display, a line on standard error) says so; a start that finds the
// update helper or another start at work on the folder tells the user and
// stops.
std::unique_ptr<EntryStepsPort> programEntrySteps(const core::Environment& env, core::Clock& clock,
    toolprograms::UpdateLog::WallClock now);

// The exit status when the connection to the display is lost: a failure,
// as every fatal error of the entry.
inline constexpr int DisplayLostExitStatus = 1;

// What standard error says then, after "fatal: ".
std::string displayLostMessage(std::string_view display);

// Makes the toolkit application, sets a damaged preference file aside,
// builds the shell on `context` and runs it until quit. A lost display ends
// the process from inside: the quit's deadline armed, the shell's
// displayLost while the shell exists, then the "fatal: " line and
// DisplayLostExitStatus, without destructors (tasks still running may use
// what they would destroy). A signal to quit (`quitSignals`, when given)
// quits as closing the console does, once the shell is built; one that
// comes earlier waits for that, under the deadline it armed. When the
// deadline passes, the preference store is written (from the moment the
// application exists) before the process ends.
core::Result<> Run(AppContext& context, platform::QuitSignals* quitSignals = nullptr);

// The entry: code pages, housekeeping, then `run`. A start the housekeeping
// stops is status 1. An error from `run` is a fatal line on the standard log
// and status 1; a failure that unwinds out of it is logged as "app panic
// recovered=..." with its stack and ends the process.
int programMain(EntryStepsPort& steps, const std::function<core::Result<>()>& run);

} // namespace ui
