/*
 * Finds the update helper in the installation, builds its command line and starts it detached.
 * Candidates are tried in the order of helperNames and the first regular file wins; when none
 * fits, the error names the first candidate.
 */
#include <algorithm>
#include <iterator>
#include <system_error>

#include "internal/core/Format.h"
#include "internal/installation/ProgramNames.h"
#include "internal/installation/UpdateHelperArgs.h"
#include "internal/platform/ChildProcess.h"
#include "internal/update/Update.h"

namespace update {

core::Result<int> spawnUpdater(const fs::path& staging, const fs::path& installDir, const HelperStart& start)
{
    // The cause shown is the lookup of the first name.
    const auto names = helperNames();
    const fs::path first = installDir / names.front();
    std::string cause;
    fs::path helper;
    for (const auto& name : names) {
        const fs::path candidate = installDir / name;
        std::error_code ec;
        // status follows links, so a link to a regular file is accepted. A missing file sets ec,
        // while a directory of that name leaves ec clear and is reported as "not a plain file".
        const auto st = fs::status(candidate, ec);
        if (!ec && fs::is_regular_file(st)) {
            helper = candidate;
            break;
        }
        if (cause.empty())
            cause = core::sprintf("stat %s: %s", candidate.string(),
                ec ? ec.message() : std::string("not a plain file"));
    }
    if (helper.empty())
        return core::fail(core::sprintf("找不到更新助手程序 %s：%s", first.string(), cause));

    std::string program = start.programPath.filename().string();
    // filename() is empty for a path ending in "/" and "." for the path ".", and neither names a
    // program to start again.
    if (program.empty() || program == ".")
        program = std::string(installation::mainProgramName);
    const installation::UpdateHelperArgs args {
        .pid = start.pid, .staging = staging.string(), .install = installDir.string(), .exe = program };
    std::vector<std::string> argv { helper.string() };
    std::ranges::move(args.toArgs(), std::back_inserter(argv));
    return platform::spawnDetached(argv, installDir, start.environment);
}

} // namespace update
