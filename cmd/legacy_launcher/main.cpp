#include "cmd/ToolMessageBoxes.h"
#include "internal/core/Files.h"
#include "internal/toolprograms/DetachedStarter.h"
#include "internal/toolprograms/Launcher.h"

// Every argument goes to the main program unread: the launcher has no flags.
int main(int argc, char** argv)
{
    auto env = core::Environment::fromProcess();
    std::vector<std::string> args(argv, argv + argc);
    core::SteadyClock clock;
    tools::ToolMessageBoxes boxes(clock, env);
    auto starter = toolprograms::detachedStarter(env);
    return toolprograms::runLauncher(core::programPath(), args, *starter, *boxes.boxes);
}
