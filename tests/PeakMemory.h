#pragma once

// How much memory a piece of work takes at its peak, measured in a child
// process of the test so nothing the test itself holds or frees counts: the
// child's peak resident memory is set back to what it holds, the work runs,
// and the rise of the peak comes back with the work's outcome.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace peak_memory {

inline double statusMiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) {
            std::istringstream rest(line.substr(std::string(field).size()));
            double kib = 0;
            rest >> kib;
            return kib / 1024;
        }
    return -1;
}

struct Outcome {
    double riseMiB = -1; // below 0: the child did not report
    std::string said;
};

// Runs `work` in a forked child; its answer (at most a few kilobytes) and
// the rise of the child's peak resident memory come back.
inline Outcome peakRise(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        double before = statusMiB("VmHWM:");
        std::string said = work();
        double rise = statusMiB("VmHWM:") - before;
        std::string out = std::to_string(rise) + "\n" + said;
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0)
            break;
        got.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Outcome o;
    auto nl = got.find('\n');
    if (nl == std::string::npos)
        return o;
    o.riseMiB = std::stod(got.substr(0, nl));
    o.said = got.substr(nl + 1);
    return o;
}

} // namespace peak_memory
