#include <csignal>
#include <ctime>
#include <unistd.h>

#include "internal/cli/Flags.h"
#include "internal/core/Files.h"
#include "internal/installation/UpdateHelperArgs.h"
#include "internal/toolprograms/DetachedStarter.h"
#include "internal/toolprograms/TempDir.h"
#include "internal/toolprograms/UpdateHelper.h"

int main(int argc, char** argv)
{
    auto env = core::Environment::fromProcess();
    std::filesystem::path self = argc > 0 ? argv[0] : "";
    if (auto own = core::programPath())
        self = *own;

    cli::FlagSet flags(self.filename().string());
    const installation::UpdateHelperFlags helperFlags(flags);
    auto line = cli::parseCommandLine(flags, argc, argv, stderr);
    if (line.exitCode)
        return *line.exitCode;

    core::SteadyClock clock;
    toolprograms::UpdateLog log(toolprograms::tempDir(env), STDERR_FILENO, [] { return std::time(nullptr); });
    auto starter = toolprograms::detachedStarter(env);
    toolprograms::UpdateContext ctx { .clock = clock, .starter = *starter, .log = log, .ownName = self.filename().string() };
    // The tests' way to cut a run short at a known point, as a kill or a
    // power cut would: SIMULTALK_UPDATE_FAULT=<point>:<count> (InstallTree.h
    // names the points) ends the helper there with SIGKILL.
    if (auto fault = env.value("SIMULTALK_UPDATE_FAULT"); !fault.empty()) {
        ctx.fault = [fault](std::string_view point, int count) {
            if (fault == std::string(point) + ":" + std::to_string(count))
                ::raise(SIGKILL);
        };
    }
    return toolprograms::runUpdate(helperFlags.args(), ctx);
}
