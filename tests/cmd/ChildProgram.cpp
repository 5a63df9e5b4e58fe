/*
 * Starts a program under test as a child process with its own home folder, environment and log,
 * and optionally a socket over which the two exchange JSON, one value a line. start prepares the
 * environment and arguments, wraps the command when mounts or an ignored hangup are wanted, and
 * spawns it. request sends a line and readLine waits for the next one back, so replies match
 * requests by order alone. running and waitExit both collect the exit status into m_status, and
 * once it is set the pid is no longer waited for or signalled.
 */
#include "tests/cmd/ChildProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/core/Files.h"

extern char** environ;

namespace cmdtest {

namespace {

// The descriptor number the child finds the channel on.
constexpr int childChannelFd = 3;

// Follows the shell's convention for signals: a child ended by SIGKILL (9) gives 128 + 9 = 137,
// which keeps it apart from small exit codes.
int statusOf(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace

core::Result<std::unique_ptr<ChildProgram>> ChildProgram::start(const ChildOptions& o)
{
    std::unique_ptr<ChildProgram> child(new ChildProgram());
    std::error_code ec;
    fs::create_directories(o.home / ".config", ec);
    fs::create_directories(o.home / ".local" / "share", ec);
    child->m_log = o.home / "child.log";

    std::vector<std::pair<std::string, std::string>> overrides = {
        { "HOME", o.home.string() },
        { "XDG_CONFIG_HOME", (o.home / ".config").string() },
        { "XDG_DATA_HOME", (o.home / ".local" / "share").string() },
        { "XDG_STATE_HOME", (o.home / ".local" / "state").string() },
    };
    // Without a display of its own the child inherits the runner's DISPLAY, if there is one.
    if (!o.display.empty())
        overrides.emplace_back("DISPLAY", o.display);
    int childEnd = -1;
    if (o.channel) {
        int sv[2];
        // Both ends are close-on-exec, so the child keeps just the copy that dup2 makes for it and
        // never holds the parent's end.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return core::fail(std::string("socketpair: ") + std::strerror(errno));
        // The object owns this end from here on, so if a later step fails its destructor closes
        // it.
        child->m_fd = sv[0];
        // Above the child's number, so dup2 in the child always clears the
        // close-on-exec flag (dup2 onto itself would not).
        childEnd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
        ::close(sv[1]);
        overrides.emplace_back("SIMULTALK_TEST_CHANNEL_FD", std::to_string(childChannelFd));
    }
    for (auto& kv : o.env)
        overrides.push_back(kv);

    // Inherited variables are copied unless an override has the same name. The channel variable is
    // dropped even when there is no override, as an inherited descriptor number would mean nothing
    // to a child started without a channel.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string_view s(*e);
        // An entry without "=" gives npos, and substr then takes the whole entry as the name.
        auto eq = s.find('=');
        std::string name(s.substr(0, eq));
        bool replaced = false;
        for (auto& kv : overrides)
            replaced = replaced || kv.first == name;
        // Without XDG_CACHE_HOME the program's caches go under HOME, while
        // the GL driver's shader cache stays the runner's (it follows the
        // password database, not HOME), warm as the user's own is.
        if (!replaced && name != "SIMULTALK_TEST_CHANNEL_FD" && name != "XDG_CACHE_HOME")
            envStrings.emplace_back(s);
    }
    for (auto& kv : overrides)
        envStrings.push_back(kv.first + "=" + kv.second);
    // The pointers are taken only after envStrings is complete: adding a string could move the
    // others and leave earlier pointers dangling. argv below is built the same way.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings { fs::absolute(o.program).string() };
    argStrings.insert(argStrings.end(), o.args.begin(), o.args.end());
    // nohup execs the program in its place: the pid stays the child's.
    if (o.hangupIgnored)
        argStrings.insert(argStrings.begin(), "/usr/bin/nohup");
    // unshare(1) and the shell exec in turn, so the child keeps its pid; the
    // paths go as arguments, never into the script.
    std::string mounts;
    // Each mount step uses "$1" and shifts it away, so the paths must be in the same order as the
    // steps. With both options the script first sees the folder, then the resolver file, and after
    // two shifts "$@" is just the program and its arguments.
    std::vector<std::string> mounted;
    // Permission bits do not stop root from writing, so root needs a mount. It is bound first and
    // then remounted, since the read-only option applies to an existing bind mount.
    if (!o.readOnlyFolder.empty() && ::geteuid() == 0) {
        mounts += R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && )";
        mounted.push_back(fs::absolute(o.readOnlyFolder).string());
    }
    if (!o.resolvConf.empty() && ::geteuid() == 0) {
        mounts += R"(mount --bind "$1" /etc/resolv.conf && shift && )";
        mounted.push_back(fs::absolute(o.resolvConf).string());
    }
    if (!mounts.empty()) {
        // Private propagation keeps the mounts inside the new namespace, so the rest of the system
        // does not see them. The last "sh" becomes $0 of the script, which makes the first path
        // "$1".
        std::vector<std::string> wrapper { "/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh",
            "-c", mounts + R"(exec "$@")", "sh" };
        wrapper.insert(wrapper.end(), mounted.begin(), mounted.end());
        // Goes in front of nohup, if present, so the shell sets up the mounts before it execs the
        // rest.
        argStrings.insert(argStrings.begin(), wrapper.begin(), wrapper.end());
    }
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the order they are added. Descriptor 2 is then copied from 1, so both
    // streams share one file offset and do not overwrite each other.
    posix_spawn_file_actions_addopen(&fa, 1, child->m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (childEnd >= 0)
        posix_spawn_file_actions_adddup2(&fa, childEnd, childChannelFd);
    // After the log's open, which names it from the test's folder; the
    // program's own path is absolute (argStrings).
    if (!o.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, o.workingDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (!o.blockedSignals.empty()) {
        sigset_t mask;
        sigemptyset(&mask);
        for (int sig : o.blockedSignals)
            sigaddset(&mask, sig);
        posix_spawnattr_setsigmask(&attr, &mask);
        // Without this flag the mask set above is ignored and the child inherits the caller's.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    }
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its copy of the child's end, or recv would not report the channel
    // closed when the child ends.
    if (childEnd >= 0)
        ::close(childEnd);
    // posix_spawn returns the error number and does not report it through errno. With a wrapper,
    // argv[0] is the wrapper, so a missing program shows up later as an exit status and not here.
    if (rc != 0)
        return core::fail("spawn " + o.program.string() + ": " + std::strerror(rc));
    child->m_pid = pid;
    return child;
}

ChildProgram::~ChildProgram()
{
    // running() collects a child that has already ended, so the signal cannot reach another
    // process that was given the same pid. The wait afterwards leaves no zombie behind.
    if (running()) {
        ::kill(m_pid, SIGKILL);
        waitExit();
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ChildProgram::running()
{
    if (m_pid < 0 || m_status)
        return false;
    int raw = 0;
    pid_t r = ::waitpid(m_pid, &raw, WNOHANG);
    // waitpid reports an ended child once, so the status has to be stored here for later calls.
    if (r == m_pid) {
        m_status = statusOf(raw);
        return false;
    }
    return r == 0;
}

std::optional<int> ChildProgram::waitExit(std::chrono::seconds guard)
{
    if (m_status || m_pid < 0)
        return m_status;
    // A pidfd becomes readable when the process ends, which allows a wait with a time limit;
    // waitpid has none. If it cannot be opened, the code goes straight to the blocking waitpid.
    int pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd >= 0) {
        pollfd p { pidfd, POLLIN, 0 };
        int ready = 0;
        do
            ready = ::poll(&p, 1, int(std::chrono::milliseconds(guard).count()));
        while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        // Time ran out: the child is left running and no status is stored, so the caller can wait
        // again.
        if (ready == 0)
            return std::nullopt;
    }
    int raw = 0;
    // Polling does not collect the child; this call does, and it returns at once if the poll saw
    // the end.
    if (::waitpid(m_pid, &raw, 0) == m_pid)
        m_status = statusOf(raw);
    return m_status;
}

core::Result<std::string> ChildProgram::readLine(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // recv may deliver part of a line or several at once, so bytes wait in m_inbox: "a\nb"
        // returns "a" and keeps "b" for the next call. Looking here first means a line already
        // received is returned even after the deadline.
        if (auto nl = m_inbox.find('\n'); nl != std::string::npos) {
            std::string line = m_inbox.substr(0, nl);
            m_inbox.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return core::fail("no reply within the hang guard");
        pollfd p { m_fd, POLLIN, 0 };
        int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout goes round once more, and the deadline check above then produces the error.
        if (ready <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n == 0)
            return core::fail("the child closed the channel");
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(std::string("recv: ") + std::strerror(errno));
        }
        m_inbox.append(buf, std::size_t(n));
    }
}

core::Result<Json> ChildProgram::request(const Json& req, std::chrono::seconds guard)
{
    if (m_fd < 0)
        return core::fail("started without the channel");
    // dump() without indentation writes line breaks inside strings as escapes, so the one added
    // here is the only one and marks the end of the request.
    const std::string line = req.dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a write to a closed channel into an error; otherwise SIGPIPE would
        // end the test runner. send may also take only part of the line, hence the loop.
        ssize_t n = ::send(m_fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return core::fail(std::string("send: ") + std::strerror(errno));
        rest.remove_prefix(std::size_t(n));
    }
    std::string reply = TRY(readLine(std::chrono::steady_clock::now() + guard));
    // With exceptions switched off, bad input yields a discarded value, which is checked next.
    Json j = Json::parse(reply, nullptr, false);
    if (j.is_discarded())
        return core::fail("not JSON: " + reply);
    return j;
}

core::Result<Json> ChildProgram::requestUntil(const Json& req, const std::function<bool(const Json&)>& done,
    std::chrono::seconds guard)
{
    const auto deadline = std::chrono::steady_clock::now() + guard;
    Json last;
    // There is no pause between rounds, so the child's replies set the pace. Each request gets the
    // full guard: with 10 s, one sent after 9 s may still wait until 19 s.
    while (std::chrono::steady_clock::now() < deadline) {
        last = TRY(request(req, guard));
        if (done(last))
            return last;
    }
    return core::fail("never held; last reply " + last.dump());
}

// Holds stdout and stderr together; a log that cannot be read gives an empty string, not an error.
std::string ChildProgram::log() const
{
    auto t = core::readFile(m_log);
    return t ? *t : std::string();
}

bool readOnlyFolderHolds()
{
    // Other users get no mount from start, so there is nothing to try out. Root needs a private
    // mount namespace, which some containers forbid, so one is made around /bin/true with the same
    // options start uses.
    if (::geteuid() != 0)
        return true;
    const char* argv[] = { "/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/true", nullptr };
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root is required here as well because start skips the resolver mount for other users, for whom
// readOnlyFolderHolds alone returns true.
bool nameServersHeld() { return ::geteuid() == 0 && readOnlyFolderHolds(); }

} // namespace cmdtest
