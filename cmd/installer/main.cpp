// The installer: installs the product it carries for the user running it,
// in its window or, with -silent, without one.
#include <cstdio>

#include "cmd/installer/EmbeddedPayload.h"
#include "cmd/installer/InstallerWindow.h"
#include "internal/cli/Flags.h"
#include "internal/core/Clock.h"
#include "internal/installation/Installed.h"
#include "internal/installation/Package.h"
#include "internal/installation/ProgramNames.h"

namespace {

// Into the recorded installation (an upgrade), else the default folder, both
// as they are; with the desktop link; nothing printed on success.
int runSilent(const installation::Installer& installer)
{
    const installation::Installation found = installation::Installed(installer.entry());
    const std::string folder = found.found ? found.location : installation::DefaultDir(installer.environment());
    if (auto r = installer.installTo(folder, true); !r) {
        std::fprintf(stderr, "%s\n", r.error().message().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The one read of the process's environment.
    const auto env = core::Environment::fromProcess();
    // The program's one clock: real time, made here and passed down.
    core::SteadyClock clock;
    cli::FlagSet flags(argc > 0 ? argv[0] : "installer");
    const bool& silent = flags.addBool("silent", false, "静默安装（不弹界面）");
    if (auto cl = cli::parseCommandLine(flags, argc, argv, stderr); cl.exitCode)
        return *cl.exitCode;

    auto entry = installation::userUninstallEntry(env);
    const installation::Installer steps(installer::embeddedPayload(), env, *entry, std::string(installation::buildVersion));
    if (silent)
        return runSilent(steps);
    return installer::runUI(steps, clock);
}
