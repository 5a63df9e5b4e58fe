#include <unistd.h>

#include "internal/install/Housekeeping.h"
#include "internal/installtools/InstallTree.h"
#include "internal/installtools/TempDir.h"
#include "internal/platform/ConsoleCodePages.h"
#include "internal/ui/shell/Run.h"

namespace ui {

namespace {

class ProgramEntrySteps final : public EntryStepsPort {
public:
    ProgramEntrySteps(core::Environment env, installtools::UpdateLog::WallClock now)
        : m_env(std::move(env))
        , m_now(std::move(now))
    {
    }
    void ensureConsoleEncoding() override
    {
        if (auto console = platform::systemConsoleCodePages())
            platform::ensureConsoleEncoding(*console);
    }
    void housekeeping(const std::filesystem::path& programDir, std::string_view version) override
    {
        // An update cut short leaves the folder half old, half new: the
        // rest of the start reads it only once it is whole again.
        recoverUpdate(programDir);
        install::Housekeeping(m_env, programDir, version);
    }

private:
    void recoverUpdate(const std::filesystem::path& programDir)
    {
        auto r = installtools::recoverInstall(programDir);
        if (r && r->outcome == installtools::Recovery::Nothing)
            return;
        // The update helper's log tells the whole story of an update.
        installtools::UpdateLog log(installtools::tempDir(m_env), STDERR_FILENO, m_now);
        log.line(r ? installtools::recoveryLogLine(*r) : "检查上次更新失败：" + r.error().message());
    }

    core::Environment m_env;
    installtools::UpdateLog::WallClock m_now;
};

} // namespace

std::unique_ptr<EntryStepsPort> programEntrySteps(const core::Environment& env, installtools::UpdateLog::WallClock now)
{
    return std::make_unique<ProgramEntrySteps>(env, std::move(now));
}

} // namespace ui
