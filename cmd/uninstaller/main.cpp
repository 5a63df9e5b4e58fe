/*
 * Uninstalls in two stages from one executable, chosen by a flag. Without -run the process passes
 * its context to firstStage and returns that status. With -run it calls finish, then removes
 * traces, deletes itself and prints the report, in that order. The context given to either stage
 * holds references to the clock, boxes, starter and package, so it must not outlive the block that
 * owns them.
 */
#include <cstdint>
#include <unistd.h>

#include "cmd/ToolMessageBoxes.h"
#include "internal/cli/Flags.h"
#include "internal/core/Files.h"
#include "internal/toolprograms/DetachedStarter.h"
#include "internal/toolprograms/InstallPackage.h"
#include "internal/toolprograms/Uninstaller.h"

int main(int argc, char** argv)
{
    auto env = core::Environment::fromProcess();
    auto self = core::programPath();

    cli::FlagSet flags(self ? self->filename().string() : std::string(argc > 0 ? argv[0] : ""));
    const auto& yes = flags.addBool("yes", false, "确认卸载，不再询问（没有图形界面时用）");
    const auto& run = flags.addBool("run", false, "（内部）从临时目录执行卸载");
    const auto& dir = flags.addString("dir", "", "（内部）安装目录");
    const auto& parent = flags.addInt("parent", 0, "（内部）等待退出的进程");
    auto line = cli::parseCommandLine(flags, argc, argv, stderr);
    // A set exit code means the command line has already decided the run, so the process ends
    // before either stage starts.
    if (line.exitCode)
        return *line.exitCode;

    core::SteadyClock clock;
    toolprograms::UninstallReport report;
    {
        tools::ToolMessageBoxes boxes(clock, env);
        auto starter = toolprograms::detachedStarter(env);
        auto package = toolprograms::installPackage(env);
        toolprograms::UninstallContext ctx { .env = env,
            .clock = clock,
            .boxes = *boxes.boxes,
            .starter = *starter,
            .package = *package,
            .selfPid = static_cast<int>(::getpid()),
            .confirmed = yes };
        if (!run)
            return toolprograms::firstStage(self, ctx);
        // Anything outside 1 to INT32_MAX is passed on as 0, so the narrowing cast never changes a
        // number: -5 becomes 0.
        report = toolprograms::finish(dir, parent > 0 && parent <= INT32_MAX ? static_cast<int>(parent) : 0, ctx);
    }
    // The boxes' windows are gone: nothing writes into the caches any more.
    toolprograms::removeTraces(env, report);
    toolprograms::selfDelete(self);
    // Started with -yes from a terminal, this is what the user reads there.
    return toolprograms::writeReport(report, STDOUT_FILENO, STDERR_FILENO);
}
