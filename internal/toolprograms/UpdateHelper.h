#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/installation/ProgramNames.h"
#include "internal/installation/UpdateHelperArgs.h"
#include "internal/installation/InstallTree.h"
#include "internal/toolprograms/ProgramStarter.h"
#include "internal/toolprograms/UpdateLog.h"

// The update helper's work: wait for the main program to quit, copy the
// staged update over the installation, start the main program again and
// remove the staging folder.
namespace toolprograms {

namespace fs = std::filesystem;

// What the main program hands the helper on its command line.
using UpdateOptions = installation::UpdateHelperArgs;

struct UpdateContext {
    core::Clock& clock;
    ProgramStarter& starter;
    UpdateLog& log;
    // The helper's own file name: never copied over, at any depth.
    std::string ownName;
    core::Duration exitWait = std::chrono::seconds(30);
    // A file's content is copied up to this many times, each failed attempt
    // followed by a pause; what no attempt can change (a folder where the
    // file goes, a name of the journal's) is refused at once.
    int copyAttempts = 20;
    core::Duration copyPause = std::chrono::milliseconds(250);
    // Where a test stops the run as a kill would: the transaction's points
    // (InstallTree.h) and "copied", after the files are in place and the
    // log says so, before the main program is started.
    installation::FaultPoint fault;
};

// The whole run; the exit code (0 done, 1 stopped with the cause as the
// last log line).
int runUpdate(const UpdateOptions& options, UpdateContext& ctx);

// Refuses a staging folder that is the installation folder, lies inside it
// or holds it: copying would walk into its own output, and removing the
// staging folder afterwards would delete the installation.
core::Result<> checkSeparateFolders(const fs::path& staging, const fs::path& install);

// Accepts only a plain file name of a file that the installation holds or
// the staging folder brings (an update may add or rename the program).
core::Result<> checkProgramName(const fs::path& install, const fs::path& staging, std::string_view exe);

struct StagedEntry {
    std::string relative; // "/" between elements
    fs::path source;
    bool folder = false;
};

// The staging tree in lexical order, each folder before its contents. An
// entry named like `ownName` (in any letter case) is left out; a folder of
// that name still has its contents listed. A link or a special file in the
// tree is refused, and so is an entry at the top named like the journal.
core::Result<std::vector<StagedEntry>> walkStaging(const fs::path& staging, std::string_view ownName);

// Copies the staging tree over the installation as one transaction
// (InstallTree): every file and folder is checked before anything is
// written, and on the first failure every file already replaced is put
// back. The file `lastFile` at the top of the tree, the main program, is
// put in place after every other, so a program started while a run is cut
// short is of the version the recovery keeps.
core::Result<> copyTree(const fs::path& staging, const fs::path& install, UpdateContext& ctx,
    std::string_view lastFile = {});

} // namespace toolprograms
