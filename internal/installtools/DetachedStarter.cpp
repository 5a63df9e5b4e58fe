/*
 * Starts programs through platform::spawnDetached, giving each the environment stored when the
 * starter was made.
 */
#include "internal/installtools/DetachedStarter.h"

#include "internal/platform/ChildProcess.h"

namespace installtools {

namespace {

class Detached final : public ProgramStarter {
public:
    explicit Detached(core::Environment env)
        : m_env(std::move(env))
    {
    }
    core::Result<int> start(const StartRequest& r) override
    {
        // The program's path goes first, as argv[0], so arguments "-pid" and "7" make a list of
        // three.
        std::vector<std::string> argv { r.program.string() };
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        return platform::spawnDetached(argv, r.workingDir, m_env);
    }

private:
    core::Environment m_env;
};

} // namespace

std::unique_ptr<ProgramStarter> detachedStarter(core::Environment env) { return std::make_unique<Detached>(std::move(env)); }

} // namespace installtools
