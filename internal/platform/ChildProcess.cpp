#include "internal/platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/core/Format.h"

extern char** environ;

namespace platform {

namespace {

core::Error sysError(std::string_view op, int err) { return core::Error(core::sprintf("%s: %s", op, std::strerror(err))); }

const char* signalName(int sig)
{
    switch (sig) {
    case SIGKILL:
        return "killed";
    case SIGTERM:
        return "terminated";
    case SIGSEGV:
        return "segmentation fault";
    case SIGABRT:
        return "aborted";
    case SIGPIPE:
        return "broken pipe";
    case SIGINT:
        return "interrupt";
    default:
        return nullptr;
    }
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Both ends close on exec; posix_spawn's dup2 clears the flag on the copies
// the child keeps.
struct Pipe {
    int r = -1, w = -1;
    core::Result<> open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return core::fail(sysError("pipe", errno));
        r = fds[0];
        w = fds[1];
        return {};
    }
    void close()
    {
        closeFd(r);
        closeFd(w);
    }
};

// A child in a session of its own, with no blocked signals and every
// handler back at its default: nothing of the starter's signal state leaks
// into it, and a terminal's hang-up or Ctrl-C never reaches it.
void initSessionSpawn(posix_spawnattr_t& attr)
{
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// A descriptor to watch the child's end with: readable once it has ended.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void setNonBlocking(int fd)
{
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Waits for `fd` to be ready for `events`, or for the child to end, or for
// kill(); interrupted waits go on.
void waitReady(int fd, short events, int pidfd, int wake)
{
    pollfd fds[3] = { { fd, events, 0 }, { pidfd, POLLIN, 0 }, { wake, POLLIN, 0 } };
    while (::poll(fds, 3, -1) < 0 && errno == EINTR) {
    }
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int in, int out, int err)
        : m_pid(pid)
        , m_pidfd(openPidfd(pid))
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_in(in)
        , m_out(out)
        , m_err(err)
    {
        // Our ends never block: a wait is a poll that the child's end and
        // kill() also answer.
        setNonBlocking(m_in);
        setNonBlocking(m_out);
        setNonBlocking(m_err);
    }
    ~PosixChild() override
    {
        // A child nobody waited for is killed and reaped here, never left
        // behind as a zombie.
        bool reaped;
        {
            std::lock_guard lk(m_reapMu);
            reaped = m_reaped;
        }
        if (!reaped) {
            kill();
            (void)wait();
        }
        closeStdin();
        closeFd(m_out);
        closeFd(m_err);
        closeFd(m_pidfd);
        closeFd(m_wake);
    }

    int pid() const override { return m_pid; }

    core::Result<> writeStdin(std::span<const std::uint8_t> bytes) override
    {
        std::lock_guard lk(m_inMu);
        if (m_in < 0)
            return core::fail("write: standard input closed");
        // A child that stopped reading must give an error here, not a
        // SIGPIPE that ends the whole program: block it on this thread and
        // take back the one this write raised.
        sigset_t pipeSet, old;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
        core::Result<> result;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                int e = errno;
                if (e == EINTR)
                    continue;
                if (e == EAGAIN) {
                    // A full pipe that nobody reads any more: the child has
                    // ended (what it left behind may hold the pipe) or was
                    // killed.
                    if (ended()) {
                        result = core::fail("write: the child has ended");
                        break;
                    }
                    waitReady(m_in, POLLOUT, m_pidfd, m_wake);
                    continue;
                }
                if (e == EPIPE) {
                    timespec zero {};
                    sigtimedwait(&pipeSet, nullptr, &zero);
                }
                result = core::fail(sysError("write", e));
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return result;
    }

    void closeStdin() override
    {
        std::lock_guard lk(m_inMu);
        closeFd(m_in);
    }

    core::Result<std::size_t> readStdout(std::span<std::uint8_t> buf) override { return readFd(m_out, buf); }
    core::Result<std::size_t> readStderr(std::span<std::uint8_t> buf) override { return readFd(m_err, buf); }

    void kill() override
    {
        // Reads and writes waiting on the pipes end now, whoever else holds
        // them open.
        std::uint64_t one = 1;
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
        std::lock_guard lk(m_reapMu);
        if (m_reaped)
            return;
        // The child leads its own session and group; until it is reaped its
        // id cannot be reused, so this never hits a stranger.
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

    core::Result<ExitStatus> wait() override
    {
        // Wait without reaping, so kill() can still trust the id.
        siginfo_t info {};
        for (;;) {
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == 0)
                break;
            if (errno != EINTR)
                return core::fail(sysError("wait", errno));
        }
        int status = 0;
        {
            std::lock_guard lk(m_reapMu);
            if (m_reaped)
                return core::fail("wait: already reaped");
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_reaped = true;
        }
        ExitStatus st;
        if (WIFEXITED(status))
            st.code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            st.signal = WTERMSIG(status);
        return st;
    }

private:
    // Whether the child has ended or kill() was called.
    bool ended() const
    {
        pollfd fds[2] = { { m_pidfd, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        int n;
        while ((n = ::poll(fds, 2, 0)) < 0 && errno == EINTR) {
        }
        return n > 0;
    }

    core::Result<std::size_t> readFd(int fd, std::span<std::uint8_t> buf)
    {
        if (fd < 0)
            return core::fail("read: stream not connected");
        bool last = false;
        for (;;) {
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return core::fail(sysError("read", errno));
            // Once the child has ended, what it wrote is all there: a
            // process it left behind holding the pipe is not waited for.
            if (last)
                return std::size_t(0);
            if (ended()) {
                last = true;
                continue;
            }
            waitReady(fd, POLLIN, m_pidfd, m_wake);
        }
    }

    const pid_t m_pid;
    int m_pidfd;
    int m_wake;
    std::mutex m_inMu; // one write at a time; close waits for it
    int m_in;
    int m_out;
    int m_err;
    std::mutex m_reapMu;
    bool m_reaped = false;
};

// The child's environment: `inherit` (or, without one, what this process
// was started with, handed on unread as posix_spawn would) with `extra`
// replacing variables of the same name.
std::vector<std::string> buildEnvironment(const std::optional<core::Environment>& inherit,
    const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::set<std::string, std::less<>> names;
    for (const auto& [k, v] : extra)
        names.insert(k);
    std::vector<std::string> out;
    auto keep = [&](std::string_view entry) {
        auto eq = entry.find('=');
        if (!names.contains(entry.substr(0, eq)))
            out.emplace_back(entry);
    };
    if (inherit) {
        for (const auto& entry : inherit->entries())
            keep(entry);
    } else {
        for (char** e = environ; e && *e; ++e)
            keep(*e);
    }
    for (const auto& [k, v] : extra)
        out.push_back(k + "=" + v);
    return out;
}

// The value of `name` among "NAME=value" entries.
std::optional<std::string> entryValue(const std::vector<std::string>& entries, std::string_view name)
{
    for (const auto& e : entries)
        if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    return std::nullopt;
}

class PosixLauncher final : public ProcessLauncher {
public:
    core::Result<std::unique_ptr<ChildProcess>> spawn(const SpawnOptions& o) override
    {
        for (const auto& [k, v] : o.env) {
            if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos || v.find('\0') != std::string::npos)
                return core::fail(core::sprintf("spawn: invalid environment variable %q", k));
        }
        // The program is searched where the child's own environment points,
        // never in the working folder (posix_spawnp would search this
        // process's PATH and take an empty entry as the working folder).
        auto env = buildEnvironment(o.inherit, o.env);
        std::string prog = o.program.string();
        if (!prog.empty() && prog.find('/') == std::string::npos) {
            auto found = findOnPath(prog, entryValue(env, "PATH"));
            if (!found)
                return core::fail(core::sprintf("start %s: not found in PATH", prog));
            prog = found->string();
        }
        Pipe in, out, err;
        auto closeAll = [&] {
            in.close();
            out.close();
            err.close();
        };
        if (o.pipeStdin) {
            if (auto r = in.open(); !r) {
                closeAll();
                return std::unexpected(r.error());
            }
        }
        if (o.pipeStdout) {
            if (auto r = out.open(); !r) {
                closeAll();
                return std::unexpected(r.error());
            }
        }
        if (o.pipeStderr) {
            if (auto r = err.open(); !r) {
                closeAll();
                return std::unexpected(r.error());
            }
        }

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (in.r >= 0)
            posix_spawn_file_actions_adddup2(&fa, in.r, 0);
        if (out.w >= 0)
            posix_spawn_file_actions_adddup2(&fa, out.w, 1);
        if (err.w >= 0)
            posix_spawn_file_actions_adddup2(&fa, err.w, 2);
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        if (!o.workingDir.empty())
            posix_spawn_file_actions_addchdir_np(&fa, o.workingDir.c_str());

        posix_spawnattr_t attr;
        initSessionSpawn(attr);

        std::vector<std::string> args;
        args.push_back(o.program.string());
        args.insert(args.end(), o.args.begin(), o.args.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            closeAll();
            return core::fail(core::sprintf("start %s: %s", prog, std::strerror(rc)));
        }
        // The child holds its own copies; ours would keep the pipes open.
        closeFd(in.r);
        closeFd(out.w);
        closeFd(err.w);
        return std::make_unique<PosixChild>(pid, in.w, out.r, err.r);
    }
};

} // namespace

core::Result<int> spawnDetached(const std::vector<std::string>& argv, const std::filesystem::path& workingDir,
    const core::Environment& env)
{
    if (argv.empty() || argv.front().empty())
        return core::fail("start: no program given");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, workingDir.c_str());

    posix_spawnattr_t attr;
    initSessionSpawn(attr);

    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    auto envEntries = env.entries();
    std::vector<char*> envp;
    for (auto& e : envEntries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, args.front().c_str(), &fa, &attr, cargs.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return core::fail(core::sprintf("start %s: %s", args.front(), std::strerror(rc)));
    return static_cast<int>(pid);
}

std::optional<std::filesystem::path> findOnPath(std::string_view name, const std::optional<std::string>& pathVariable)
{
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string list;
    if (pathVariable) {
        list = *pathVariable;
    } else {
        list.resize(std::max<std::size_t>(::confstr(_CS_PATH, nullptr, 0), 1));
        ::confstr(_CS_PATH, list.data(), list.size());
        list.resize(std::strlen(list.c_str()));
    }
    std::string_view rest = list;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::string ExitStatus::describe() const
{
    if (signal != 0) {
        if (auto n = signalName(signal))
            return core::sprintf("signal: %s", n);
        return core::sprintf("signal: %d", signal);
    }
    return core::sprintf("exit status %d", code);
}

ProcessLauncher& defaultLauncher()
{
    static PosixLauncher launcher;
    return launcher;
}

} // namespace platform
