/*
 * Answers questions about running processes from /proc, and passes those about windows and desktop
 * entries on to two functions defined elsewhere, with the environment given at construction.
 * snapshot and alive both rest on readStat, snapshot and imagePath on the exe link. Nothing is
 * cached, so an answer may be out of date as soon as it is given.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/platform/Processes.h"

#include <mutex>

namespace platform {

// Defined in X11Windows.cpp and DesktopEntries.cpp.
std::vector<int> x11AppWindowPids(const std::string& display);
std::string desktopEntryName(const core::Environment& env, const std::string& imagePath, const std::string& exe);

namespace {

std::string readLink(const std::string& path)
{
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. Failure
    // and an empty link both give an empty string.
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string s(buf, static_cast<std::size_t>(n));
    // A binary replaced by an upgrade still runs; its link says so.
    constexpr std::string_view deleted = " (deleted)";
    if (s.ends_with(deleted))
        s.resize(s.size() - deleted.size());
    return s;
}

std::string baseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// /proc/<pid>/stat: "pid (comm) state ppid ...". comm may hold spaces and
// parentheses, so the last ')' ends it.
bool readStat(int pid, std::string& comm, char& state, int& ppid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return false;
    // The first '(' and the last ')' bound the name: "42 (a) b) S 1" gives comm "a) b", state S
    // and parent 1.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    rest >> state >> ppid;
    return !rest.fail();
}

class LinuxProcesses final : public Processes {
public:
    explicit LinuxProcesses(core::Environment env)
        : m_env(std::move(env))
    {
    }

    core::Result<std::vector<ProcessEntry>> snapshot() override
    {
        DIR* d = ::opendir("/proc");
        if (!d)
            return core::fail(core::sprintf("open /proc: %s", std::strerror(errno)));
        std::vector<ProcessEntry> out;
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            // /proc also holds names that are no process. "42" is read to its end and kept; "self"
            // stops at its first letter and is skipped.
            if (!end || *end != '\0' || pid <= 0)
                continue;
            std::string comm;
            char state = 0;
            int ppid = 0;
            // A process may end between the listing and this read; it is left out and the snapshot
            // goes on.
            if (!readStat(static_cast<int>(pid), comm, state, ppid))
                continue;
            ProcessEntry p;
            p.pid = static_cast<int>(pid);
            p.parent = ppid;
            // The executable's file name; the short command name only when the
            // link cannot be read (another user's process, a kernel thread).
            std::string image = readLink("/proc/" + std::to_string(pid) + "/exe");
            p.exe = image.empty() ? comm : baseName(image);
            out.push_back(std::move(p));
        }
        ::closedir(d);
        return out;
    }

    std::string imagePath(int pid) override { return readLink("/proc/" + std::to_string(pid) + "/exe"); }

    bool alive(int pid) override
    {
        if (pid <= 0)
            return false;
        std::string comm;
        char state = 0;
        int ppid = 0;
        if (!readStat(pid, comm, state, ppid))
            return false;
        // A zombie keeps its stat entry until its parent collects it, so being readable is not
        // enough: Z and X count as ended.
        return state != 'Z' && state != 'X';
    }

    int selfPid() override { return static_cast<int>(::getpid()); }

    std::vector<int> windowPids() override
    {
        std::lock_guard lock(m_windowsMu); // one enumeration at a time
        return x11AppWindowPids(m_env.value("DISPLAY"));
    }

    std::string desktopName(const std::string& imagePath, const std::string& exe) override
    {
        return desktopEntryName(m_env, imagePath, exe);
    }

private:
    // Fixed at construction, so a later change of the program's own environment does not alter the
    // display used here.
    const core::Environment m_env;
    std::mutex m_windowsMu;
};

} // namespace

std::shared_ptr<Processes> newLinuxProcesses(core::Environment env)
{
    return std::make_shared<LinuxProcesses>(std::move(env));
}

} // namespace platform
