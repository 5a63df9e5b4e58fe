/*
 * Implements ProgramStarter on the platform's process functions. start hands the launch to
 * spawnDetached and returns its result, while runAndWait spawns a child, waits for it and turns
 * its status into an exit code or an error. Both use the environment given at construction.
 */
#include "internal/toolprograms/DetachedStarter.h"

#include "internal/core/Format.h"
#include "internal/platform/ChildProcess.h"

namespace toolprograms {

namespace {

class Detached final : public ProgramStarter {
public:
    explicit Detached(core::Environment env)
        : m_env(std::move(env))
    {
    }
    core::Result<int> start(const StartRequest& r) override
    {
        std::vector<std::string> argv { r.program.string() };
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        return platform::spawnDetached(argv, r.workingDir, m_env);
    }
    core::Result<int> runAndWait(const StartRequest& r) override
    {
        platform::SpawnOptions o;
        o.program = r.program;
        o.args = r.args;
        o.workingDir = r.workingDir;
        o.inherit = m_env;
        o.pipeStdin = o.pipeStdout = o.pipeStderr = false;
        auto child = TRY(platform::defaultLauncher().spawn(o));
        auto status = TRY(child->wait());
        // A child ended by a signal has no exit code of its own, so it is reported as an error.
        if (status.signal != 0)
            return core::fail(core::sprintf("%s: %s", r.program.string(), status.describe()));
        return status.code;
    }

private:
    core::Environment m_env;
};

} // namespace

std::unique_ptr<ProgramStarter> detachedStarter(core::Environment env) { return std::make_unique<Detached>(std::move(env)); }

} // namespace toolprograms
