#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/installtools/ProgramStarter.h"
#include "internal/platform/MessageBoxes.h"

// The uninstaller's two stages. The first runs from the installation,
// asks, and starts a private copy of itself; the second runs from that copy,
// removes links, entry, files and (when the user agrees) the user's data,
// reports, and finally deletes the copy.
namespace installtools {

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
// failure box. When the question cannot be asked (no display) the answer
// is No, and a notice says how to confirm with -yes.
int firstStage(const core::Result<fs::path>& ownPath, UninstallContext& ctx);

// The second stage: waits for `parent`, then removes everything. `folder`
// empty: the recorded location, which may be empty too. Gives the folders
// the installation made, for removeTraces once no window of the uninstaller
// is left.
std::vector<fs::path> finish(const std::string& folder, int parent, UninstallContext& ctx);

// The programs' caches (the uninstaller's own windows fill one), then each
// of `created` that is an empty folder, the deepest first.
void removeTraces(const core::Environment& env, const std::vector<fs::path>& created);

// Deletes the running copy and, when it is the tools' private folder of the
// copy, that folder. A running program's file may go on Linux.
void selfDelete(const core::Result<fs::path>& ownPath);

// A private folder (0700, made by mkdtemp in `tempDir`) holding a copy of
// `source` that only its owner can reach, named after `pid`. Returns the
// copy's path.
core::Result<fs::path> makePrivateCopy(const fs::path& source, const fs::path& tempDir, int pid);

// The user-data folders the second stage offers to remove.
std::vector<fs::path> userDataFolders(const core::Environment& env);

} // namespace installtools
