#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/toolprograms/ProgramStarter.h"
#include "internal/platform/MessageBoxes.h"

// The uninstaller's two stages. The first runs from the installation,
// asks, and starts a private copy of itself; the second runs from that copy,
// removes links, entry, files and (when the user agrees) the user's data,
// reports, and finally deletes the copy.
namespace toolprograms {

namespace fs = std::filesystem;

inline constexpr std::string_view uninstallerTitle = "卸载沐澜声AI同传翻译";

// What the uninstaller needs of the install package.
class InstallPackage {
public:
    virtual ~InstallPackage() = default;
    // The folder the uninstall entry records; empty when none is installed.
    virtual std::string installedLocation() = 0;
    virtual core::Result<> unregister() = 0;
    virtual fs::path desktopShortcut() = 0;
    virtual fs::path startMenuDir() = 0;
    virtual bool fileInUse(const fs::path& file) = 0;
    virtual core::Result<> removeInstall(const fs::path& folder) = 0;
    // The folders the installation made on its way, as its entry lists them.
    virtual std::vector<fs::path> createdFolders() = 0;
};

struct UninstallContext {
    core::Environment env; // the user's folders and the temporary folder
    core::Clock& clock;
    platform::MessageBoxes& boxes;
    ProgramStarter& starter;
    InstallPackage& package;
    int selfPid = 0;
    // The uninstall was confirmed on the command line (-yes): the first
    // stage does not ask.
    bool confirmed = false;
    core::Duration parentWait = std::chrono::seconds(10);
    int removeAttempts = 10;
    core::Duration removePause = std::chrono::milliseconds(500);
};

// The first stage, from the program's own path (or the error of finding
// it). The exit code: 0 after No or after the copy started, 1 after a
// failure box. When the question cannot be asked (no display) nothing is
// removed, a notice says how to confirm with -yes, and the exit code is 1. Confirmed with -yes
// (usually from a terminal), the copy runs on this run's standard streams
// and this run waits for it: the copy's exit code is this run's.
int firstStage(const core::Result<fs::path>& ownPath, UninstallContext& ctx);

// What the second stage did, for a terminal: a line for each thing removed
// and for the user data kept, and one for each thing that could not be
// removed, with the cause.
struct UninstallReport {
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    std::vector<std::string> failed;
    // The folders the installation made, for removeTraces.
    std::vector<fs::path> created;
};

// The second stage: waits for `parent`, then removes everything. `folder`
// empty: the recorded location, which may be empty too. The report holds
// the folders the installation made, for removeTraces once no window of the
// uninstaller is left.
UninstallReport finish(const std::string& folder, int parent, UninstallContext& ctx);

// The programs' caches (the uninstaller's own windows fill one), then each
// of the report's created folders that is an empty folder, the deepest
// first; the caches go into the report.
void removeTraces(const core::Environment& env, UninstallReport& report);

// The report as the terminal shows it: what was removed and kept on
// `out`, what could not be removed on `err`. The exit code: 1 when
// something could not be removed, else 0.
int writeReport(const UninstallReport& report, int out, int err);

// Deletes the running copy and, when it is the tools' private folder of the
// copy, that folder. A running program's file may go on Linux.
void selfDelete(const core::Result<fs::path>& ownPath);

// A private folder (0700, made by mkdtemp in `tempDir`) holding a copy of
// `source` that only its owner can reach, named after `pid`. Returns the
// copy's path.
core::Result<fs::path> makePrivateCopy(const fs::path& source, const fs::path& tempDir, int pid);

// The user-data folders the second stage offers to remove.
std::vector<fs::path> userDataFolders(const core::Environment& env);

} // namespace toolprograms
