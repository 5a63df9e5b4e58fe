#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"

// Starting helper programs as child processes: an argument vector (never a
// shell command line), a working folder, extra environment variables and
// pipes to the child's standard streams. The child runs in a session of its
// own, so killing it takes along whatever it started in its process group.
namespace platform {

struct SpawnOptions {
    // A name without a slash is looked up as findOnPath does, on the PATH
    // of the environment the child gets.
    std::filesystem::path program;
    std::vector<std::string> args; // after the program name
    std::filesystem::path workingDir; // empty: the parent's
    // The environment the child starts from (the program passes its
    // context's); nullopt: the one this process was started with.
    std::optional<core::Environment> inherit;
    // Set on top of that environment, each replacing a variable of the same
    // name.
    std::vector<std::pair<std::string, std::string>> env;
    bool pipeStdin = true;
    bool pipeStdout = true;
    bool pipeStderr = true;
};

struct ExitStatus {
    int code = 0;   // exit code when the child exited
    int signal = 0; // the signal that ended it, else 0
    bool success() const { return code == 0 && signal == 0; }
    // "exit status 3", "signal: killed".
    std::string describe() const;
};

// A started child. Each member may be called from its own thread: one
// writer of standard input, one reader per output stream, one waiter, and
// kill() from anywhere at any time.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual int pid() const = 0;

    // Writes all bytes to the child's standard input; blocks while the pipe
    // is full. Fails once the input is closed, the child stopped reading,
    // or the child has ended or was killed while the pipe is full.
    virtual core::Result<> writeStdin(std::span<const std::uint8_t> bytes) = 0;
    // Waits for a write in progress, then closes the pipe (the child sees the
    // end of its input). Safe to call twice.
    virtual void closeStdin() = 0;

    // Reads what is there (at least one byte); 0 at the end of the stream,
    // which is also once the child has ended or was killed and the pipe
    // holds nothing more: a process it left behind that keeps the pipe
    // open is not waited for.
    virtual core::Result<std::size_t> readStdout(std::span<std::uint8_t> buf) = 0;
    virtual core::Result<std::size_t> readStderr(std::span<std::uint8_t> buf) = 0;

    // Kills the child and its process group at once. Takes no lock a
    // writer holds, and releases a read or a write waiting on the pipes,
    // whoever else holds them. Kills nothing after the child was reaped.
    virtual void kill() = 0;

    // Waits until the child has ended and reaps it. Call from one thread.
    virtual core::Result<ExitStatus> wait() = 0;
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    virtual core::Result<std::unique_ptr<ChildProcess>> spawn(const SpawnOptions& opts) = 0;
};

// Where a program named without a slash is found: the first entry of
// `pathVariable` (nullopt: the system's default path) holding an executable
// regular file of that name. Only absolute entries count: an empty or
// relative one, which exec's own search takes as the working folder, is
// skipped, so a file of that name in the working folder is never the one
// started. nullopt when no entry holds one.
std::optional<std::filesystem::path> findOnPath(std::string_view name, const std::optional<std::string>& pathVariable);

// posix_spawn with a new session, default signal handling in the child and
// no inherited descriptors beyond the three standard ones.
ProcessLauncher& defaultLauncher();

// Starts a program that outlives its starter: `argv` (argv[0] is the
// program's path, never looked up on PATH), `workingDir` (empty: the
// caller's), exactly the environment `env`, a session of its own, standard
// streams on /dev/null and no other descriptor of ours. Gives the child's
// pid without waiting for it. The child stays this process's child until
// this process ends: a caller that lives on past it reaps it (waitpid) or
// leaves a zombie entry behind until then.
core::Result<int> spawnDetached(const std::vector<std::string>& argv, const std::filesystem::path& workingDir,
    const core::Environment& env);

} // namespace platform
