#include <cstdio>
#include <ctime>

#include "internal/ui/app/AppContext.h"
#include "internal/ui/overlay/AppFontTheme.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/live/ContextOverrides.h"
#include "internal/platform/QuitSignals.h"
#include "internal/ui/shell/Run.h"

namespace {

// Before any library's own start-up code runs (the executable's pre-init
// array, right after the libraries are loaded): a logout or `kill` in the
// first moments of a start is kept for the watcher below.
void catchQuitSignalsEarly(int, char**, char**) { platform::QuitSignals::catchEarly(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const catchQuitSignalsFirst)(int, char**, char**)
    = catchQuitSignalsEarly;

} // namespace

int main()
{
    // First, before any thread: the quit's one deadline, and the signals
    // that ask for the quit. A logout, `kill` or Ctrl+C arms the deadline at
    // once, also while the start still runs, and asks for the quit instead of
    // ending the process where it stands; a quit that has not ended
    // ui::QuitBound after its first request ends the process with status 1,
    // and a further signal after that ends it by the signal.
    auto deadline = std::make_shared<core::QuitDeadline>(core::Clock::steady(), ui::QuitBound);
    auto quitSignals = platform::QuitSignals::install(deadline);
    if (!quitSignals)
        std::fprintf(stderr, "沐澜声AI同传翻译: %s\n", quitSignals.error().message().c_str());
    // The one read of the process's environment: every part below gets its
    // variables and the user's folders from the context. The toolkit's font
    // variables left empty point at the interface fonts found here.
    const auto env = ui::withToolkitFontEnvironment(core::Environment::fromProcess(), ui::defaultFontFolderRoots());
    ui::AppContextOptions options;
    options.environment = env;
    // The program's one clock: real time, named here and nowhere below.
    options.clock = &core::Clock::steady();
    options.quitDeadline = deadline;
    // The developer's overrides file is read once, here: a file that does
    // not read stops the start rather than sending anything to the real hosts.
    auto overrides = billing::serviceOverridesFromEnvironment(env.lookup());
    if (!overrides) {
        std::fprintf(stderr, "沐澜声AI同传翻译: %s\n", overrides.error().message().c_str());
        return 2;
    }
    if (*overrides)
        ui::applyServiceOverrides(options, **overrides);
    options.displayProfiles = ui::LoadDisplayProfiles("", &options.displayProfilesUnread);
    // The one application context: every part below gets what it needs
    // from here, nothing from process-wide state.
    ui::AppContext context(std::move(options));
    return ui::programMain(*ui::programEntrySteps(env, context.clock(), [] { return std::time(nullptr); }),
        [&context, signals = quitSignals ? quitSignals->get() : nullptr] { return ui::Run(context, signals); });
}
