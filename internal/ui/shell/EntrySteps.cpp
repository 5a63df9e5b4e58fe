#include "internal/install/Housekeeping.h"
#include "internal/platform/ConsoleCodePages.h"
#include "internal/ui/shell/Run.h"

namespace ui {

namespace {

class ProgramEntrySteps final : public EntryStepsPort {
public:
    explicit ProgramEntrySteps(core::Environment env)
        : m_env(std::move(env))
    {
    }
    void ensureConsoleEncoding() override
    {
        if (auto console = platform::systemConsoleCodePages())
            platform::ensureConsoleEncoding(*console);
    }
    void housekeeping(const std::filesystem::path& programDir, std::string_view version) override
    {
        install::Housekeeping(m_env, programDir, version);
    }

private:
    core::Environment m_env;
};

} // namespace

std::unique_ptr<EntryStepsPort> programEntrySteps(const core::Environment& env)
{
    return std::make_unique<ProgramEntrySteps>(env);
}

} // namespace ui
