#include "cmd/ToolMessageBoxes.h"
#include "internal/core/Files.h"
#include "internal/installtools/DetachedStarter.h"
#include "internal/installtools/Launcher.h"

// Every argument goes to the main program unread: the launcher has no flags.
int main(int argc, char** argv)
{
    auto env = core::Environment::fromProcess();
    std::vector<std::string> args(argv, argv + argc);
    core::SteadyClock clock;
    tools::ToolMessageBoxes boxes(clock, env);
    auto starter = installtools::detachedStarter(env);
    return installtools::runLauncher(core::programPath(), args, *starter, *boxes.boxes);
}
