/*
 * Runs a pulseaudio daemon for one test in a temporary folder and measures what clients have
 * queued on its socket. The constructor spawns a starting process, waits for it and takes the
 * daemon's pid from the pid file; m_server is set last, so it stays empty when a step before it
 * fails. Stopping and resuming are signals to that pid. Both counting methods go through one query
 * to the kernel, which needs no answer from the server and so works while it is stopped.
 */
#include "tests/cmd/PrivatePulseAudio.h"

#include <cstdlib>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/core/Files.h"

extern char** environ;

namespace cmdtest {

namespace fs = std::filesystem;

// The random number in the folder's name keeps servers of parallel test processes from sharing a
// socket or pid file.
PrivatePulseAudio::PrivatePulseAudio()
    : m_dir(fs::temp_directory_path() / ("pulse-" + std::to_string(std::random_device()())))
{
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    if (ec)
        return;
    const std::string dir = m_dir.string();
    // The server's folders are the test's: nothing of the runner's own
    // configuration or state is read or written.
    std::vector<std::string> env;
    // Variables set again below are dropped here first, so none stands twice in the list:
    // "HOME=/root" is cut at the '=' to "HOME" and left out. PULSE_SERVER is dropped for good.
    for (char** e = environ; *e; ++e) {
        std::string_view s(*e);
        const auto name = s.substr(0, s.find('='));
        if (name != "PULSE_SERVER" && name != "PULSE_RUNTIME_PATH" && name != "PULSE_STATE_PATH" && name != "HOME"
            && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR")
            env.emplace_back(s);
    }
    for (const auto* name : { "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=" })
        env.push_back(name + dir);
    // With -n the daemon skips its default startup script, so only the two modules named here are
    // loaded; the negative idle time keeps it alive while no client is connected.
    std::vector<std::string> args { "pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n", "--realtime=no",
        "--high-priority=no", "--log-target=file:" + dir + "/pulse.log",
        // Without the shared ring buffer, every request passes through the
        // socket, where a request the stopped server leaves unread shows.
        "--load=module-native-protocol-unix auth-anonymous=1 srbchannel=no socket=" + dir + "/native",
        "--load=module-null-sink sink_name=testsink rate=48000 channels=2" };
    // These pointers reach into the strings of args and env, so neither vector may change until
    // the spawn has returned.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string devnull = "/dev/null";
    posix_spawn_file_actions_addopen(&actions, 1, devnull.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, devnull.c_str(), O_WRONLY, 0);
    pid_t starter = -1;
    const int rc = posix_spawnp(&starter, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return;
    // The starting process ends once the daemon takes connections, which
    // then names itself in its pid file.
    int status = 0;
    // A signal may interrupt the wait, which is then repeated. This reaps only the starting
    // process: the daemon is no child of the test.
    while (::waitpid(starter, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return;
    auto pid = core::readFile(m_dir / "pid");
    if (!pid)
        return;
    // atoi gives 0 for text without a number. The check for a positive pid here and before each
    // signal matters because kill() with 0 or -1 would reach whole groups of processes.
    m_pid = std::atoi(pid->c_str());
    if (m_pid > 0)
        m_server = "unix:" + dir + "/native";
}

PrivatePulseAudio::~PrivatePulseAudio()
{
    // There is no waitpid here, since the daemon is not this process's child.
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGKILL);
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::size_t PrivatePulseAudio::unreadBytes() const { return queuedOnSocket(1u << 1); }

std::size_t PrivatePulseAudio::unacceptedConnections() const { return queuedOnSocket(1u << 10); }

// Bit n of `states` selects sockets in state n: 1u << 1 is established, 1u << 10 listening. The
// result is also 0 when the server did not start or the query could not be made.
std::size_t PrivatePulseAudio::queuedOnSocket(unsigned states) const
{
    if (m_server.empty())
        return 0;
    // The kernel's own account of every connected Unix socket: the server's
    // side of a connection carries the name of the socket it was accepted on.
    const std::string path = (m_dir / "native").string();
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return 0;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask {};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // Established connections (TCP_ESTABLISHED) queue the bytes their
    // owner has not read; a listening socket (TCP_LISTEN), the connections
    // it has not accepted.
    ask.request.udiag_states = states;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
    std::size_t unread = 0;
    if (::send(fd, &ask, sizeof ask, 0) == ssize_t(sizeof ask)) {
        alignas(nlmsghdr) char buffer[16384];
        // The dump comes in several datagrams, each holding one or more messages, so reading goes
        // on until the kernel's closing message, an error or a failed read.
        for (bool done = false; !done;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            int left = int(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                auto* msg = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
                // What remains of the message after its fixed part is the attributes.
                int attrLeft = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
                std::string name;
                std::size_t queued = 0;
                for (auto* a = reinterpret_cast<rtattr*>(msg + 1); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                    // Going through c_str() cuts the name at its first NUL, so a terminator
                    // counted in the payload does not spoil the comparison with the path.
                    if (a->rta_type == UNIX_DIAG_NAME)
                        name = std::string(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)).c_str();
                    else if (a->rta_type == UNIX_DIAG_RQLEN)
                        queued = static_cast<const unix_diag_rqlen*>(RTA_DATA(a))->udiag_rqueue;
                }
                // Each client has its own socket on the server's side under the same name, so
                // their queues are added: 20 and 12 unread bytes give 32.
                if (name == path)
                    unread += queued;
            }
        }
    }
    ::close(fd);
    return unread;
}

bool PrivatePulseAudio::stop() { return m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0; }

bool PrivatePulseAudio::resume() { return m_pid > 0 && ::kill(m_pid, SIGCONT) == 0; }

} // namespace cmdtest
