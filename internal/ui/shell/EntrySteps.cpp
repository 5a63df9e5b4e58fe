#include "internal/install/Housekeeping.h"
#include "internal/platform/ConsoleCodePages.h"
#include "internal/ui/shell/Run.h"

namespace ui {

EntrySteps programEntrySteps(const core::Environment& env)
{
    EntrySteps s;
    s.ensureConsoleEncoding = [] {
        if (auto console = platform::systemConsoleCodePages())
            platform::ensureConsoleEncoding(*console);
    };
    s.housekeeping = [env](const std::filesystem::path& programDir, std::string_view version) {
        install::Housekeeping(env, programDir, version);
    };
    return s;
}

} // namespace ui
