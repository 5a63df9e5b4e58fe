#include <cstdio>
#include <cstdlib>

#include "internal/ui/live/AppContext.h"
#include "internal/ui/overlay/AppFontTheme.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/live/ServiceOverrides.h"
#include "internal/ui/shell/Run.h"

int main()
{
    // The environment is the process's: set while no other thread runs.
    ui::setToolkitFontEnvironment(ui::defaultFontFolderRoots());
    ui::AppContextOptions options;
    // The developer's overrides file is read once, here: a file that does
    // not read stops the start rather than sending anything to the real hosts.
    auto overrides = billing::serviceOverridesFromEnvironment([](std::string_view name) {
        const char* v = std::getenv(std::string(name).c_str());
        return std::string(v ? v : "");
    });
    if (!overrides) {
        std::fprintf(stderr, "沐澜声AI同传翻译: %s\n", overrides.error().message().c_str());
        return 2;
    }
    if (*overrides)
        ui::applyServiceOverrides(options, **overrides);
    options.displayProfiles = ui::LoadDisplayProfiles("");
    // The one application context: every part below gets what it needs
    // from here, nothing from process-wide state.
    ui::AppContext context(std::move(options));
    return ui::programMain(ui::programEntrySteps(), [&context] { return ui::Run(context); });
}
