/*
 * Runs an Xvfb server as a direct child and learns its display from a pipe. The server picks a
 * free display number itself and reports it on descriptor 3, so parallel tests need not agree on
 * one. All later control is by signals to m_pid, which is -1 whenever there is no child to signal.
 */
#include "tests/cmd/PrivateXvfb.h"

#include <cstddef>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cmdtest {

PrivateXvfb::PrivateXvfb()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's own ends close on exec; the copy made by dup2 does not, so the server keeps
    // descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string devnull = "/dev/null";
    posix_spawn_file_actions_addopen(&actions, 1, devnull.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, devnull.c_str(), O_WRONLY, 0);
    std::string args[] = { "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" };
    char* argv[std::size(args) + 1] = {};
    for (std::size_t i = 0; i < std::size(args); ++i)
        argv[i] = args[i].data();
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ) != 0)
        m_pid = -1;
    // With the test's write end closed, a server that dies early ends the read with 0 instead of
    // leaving it to the guard.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The server writes its display number once it takes connections;
    // a minute's hang guard.
    std::string number;
    pollfd p { fds[0], POLLIN, 0 };
    // The number may come in pieces, so only the newline completes it: "99\n" gives ":99".
    while (m_pid > 0 && ::poll(&p, 1, 60'000) > 0) {
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, std::size_t(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    if (!number.empty() && number.find('\n') != std::string::npos)
        m_display = ":" + number.substr(0, number.find('\n'));
}

PrivateXvfb::~PrivateXvfb()
{
    if (m_pid > 0) {
        // A frozen server takes its end only once it goes on.
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool PrivateXvfb::kill()
{
    if (m_pid <= 0)
        return false;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // The pid is free for reuse once reaped, so the destructor must not signal it.
    m_pid = -1;
    return true;
}

bool PrivateXvfb::freeze() { return m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0; }

bool PrivateXvfb::thaw() { return m_pid > 0 && ::kill(m_pid, SIGCONT) == 0; }

} // namespace cmdtest
