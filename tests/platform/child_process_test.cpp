#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/platform/ChildProcess.h"

namespace {

using platform::defaultLauncher;

std::string readAll(platform::ChildProcess& c)
{
    std::string out;
    std::array<std::uint8_t, 4096> buf;
    while (auto n = c.readStdout(buf)) {
        if (*n == 0)
            break;
        out.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    return out;
}

TEST(ChildProcess, ArgumentsAreNeverAShellLine)
{
    platform::SpawnOptions o;
    o.program = "/bin/echo";
    o.args = { "a; echo injected", "$HOME" };
    auto c = defaultLauncher().spawn(o);
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(readAll(**c), "a; echo injected $HOME\n");
    auto st = (*c)->wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->success());
}

TEST(ChildProcess, EnvironmentWorkingFolderAndInput)
{
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    // The child has exactly the environment given, with `env` on top.
    o.args = { "-c", "pwd; echo $CHILD_TEST_INHERITED $CHILD_TEST_REPLACED ${HOME:-nohome}; cat" };
    o.workingDir = "/tmp";
    o.inherit = core::Environment { { "CHILD_TEST_INHERITED", "yes" }, { "CHILD_TEST_REPLACED", "old" } };
    o.env = { { "CHILD_TEST_REPLACED", "new value" } };
    auto c = defaultLauncher().spawn(o);
    ASSERT_TRUE(c);
    std::string in = "from stdin";
    ASSERT_TRUE((*c)->writeStdin({ reinterpret_cast<const std::uint8_t*>(in.data()), in.size() }));
    (*c)->closeStdin();
    (*c)->closeStdin();
    EXPECT_EQ(readAll(**c), "/tmp\nyes new value nohome\nfrom stdin");
    EXPECT_FALSE((*c)->writeStdin({ reinterpret_cast<const std::uint8_t*>(in.data()), in.size() }));
    EXPECT_TRUE((*c)->wait()->success());
}

TEST(ChildProcess, ExitStatusKillAndBrokenPipe)
{
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = { "-c", "exit 3" };
    auto c = defaultLauncher().spawn(o);
    ASSERT_TRUE(c);
    auto st = (*c)->wait();
    EXPECT_EQ(st->describe(), "exit status 3");
    (*c)->kill(); // after reaping: nothing happens

    // Writing to a child that has gone is an error, not a SIGPIPE.
    std::vector<std::uint8_t> big(1 << 20, 1);
    EXPECT_FALSE((*c)->writeStdin(big));

    o.args = { "-c", "sleep 30" };
    c = defaultLauncher().spawn(o);
    ASSERT_TRUE(c);
    (*c)->kill();
    EXPECT_EQ((*c)->wait()->describe(), "signal: killed");
}

// A read or a write waiting on a child's pipes ends with the child: when it
// exits, or when it is killed, however long a process it left behind (in a
// session of its own, out of reach of the kill) keeps the pipes open.
TEST(ChildProcess, PipesEndWithTheChildWhoeverElseHoldsThem)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("child-pipes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        const char* after; // what the child does once its holder runs
        bool killed;
    } cases[] = {
        { "exits", "printf said; exit 0", false },
        { "is killed", "printf said; exec sleep 600", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pidFile = dir / (std::string("holder-") + (c.killed ? "1" : "0"));
        platform::SpawnOptions o;
        o.program = "/bin/sh";
        o.args = { "-c",
            "setsid sh -c 'echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 600' \"$1\" &\n"
            "while [ ! -s \"$1\" ]; do sleep 0.01; done\n"
                + std::string(c.after),
            "sh", pidFile.string() };
        auto child = defaultLauncher().spawn(o);
        ASSERT_TRUE(child);
        std::shared_ptr<platform::ChildProcess> p = std::move(*child);
        // Nobody reads the child's input: a large write waits on the pipe.
        auto written = std::async(std::launch::async, [p] { return bool(p->writeStdin(std::vector<std::uint8_t>(1 << 20, 1))); });
        auto read = std::async(std::launch::async, [p] { return readAll(*p); });
        if (c.killed) {
            for (int i = 0; i < 6000 && !std::filesystem::exists(pidFile); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // What the child said is there before the kill.
            for (int i = 0; i < 6000 && read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i)
                if (i == 50)
                    p->kill();
        }
        // A hang guard only: both end with the child.
        const bool readEnded = read.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
        const bool writeEnded = written.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
        {
            std::ifstream in(pidFile);
            int holder = 0;
            if (in >> holder && holder > 0)
                ::kill(holder, SIGKILL);
        }
        ASSERT_TRUE(readEnded) << "the read waited on the pipe the holder keeps open";
        ASSERT_TRUE(writeEnded) << "the write waited on the pipe the holder keeps open";
        EXPECT_FALSE(written.get()) << "nobody read the input";
        EXPECT_EQ(read.get(), "said") << "what the child wrote is read to its end";
        EXPECT_EQ(p->wait()->describe(), c.killed ? "signal: killed" : "exit status 0");
    }
    std::filesystem::remove_all(dir);
}

TEST(ChildProcess, StartFailures)
{
    platform::SpawnOptions o;
    o.program = "/nonexistent/program";
    auto c = defaultLauncher().spawn(o);
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().message().find("No such file"), std::string::npos);
    o.program = "/bin/true";
    o.env = { { "BAD=NAME", "x" } };
    EXPECT_FALSE(defaultLauncher().spawn(o));
}

} // namespace

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
struct DetachedTemp {
    std::filesystem::path path;
    DetachedTemp()
    {
        char tmpl[] = "/tmp/spawn-detached-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~DetachedTemp()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

int reap(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string readProc(int pid, const char* what)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the process sits in nanosleep (coreutils' sleep), polled within a
// minute's guard: /proc/<pid>/syscall names the call a blocked process is in
// and says "running" while it runs. Where ptrace rules keep that file from
// us, a sleeping state stands in for it.
bool waitUntilAsleep(int pid)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < guard) {
        const std::string text = readProc(pid, "syscall");
        std::istringstream call(text);
        long number = -1;
        if (call >> number && (number == SYS_nanosleep || number == SYS_clock_nanosleep))
            return true;
        if (text.empty()) {
            const std::string stat = readProc(pid, "stat");
            const auto close = stat.rfind(')');
            if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'S')
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(SpawnDetached, OwnSessionFolderEnvironmentAndOnlyNullStreams)
{
    DetachedTemp tmp;
    std::filesystem::create_directory(tmp.path / "work dir");
    // A descriptor of ours that would leak into a child without close-on-exec.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    auto pid = platform::spawnDetached({ "/bin/sleep", "1000" }, tmp.path / "work dir",
        core::Environment { { "ST_VAR", "a b; $x" } });
    ::close(leaky);
    ASSERT_TRUE(pid) << pid.error().message();
    // posix_spawn returns when the child lets go of our memory, half-way
    // through its exec: its command line comes a moment later, and its
    // dynamic loader holds the libraries it maps open for a while after
    // that. Only a child that has reached its sleep shows what it keeps.
    ASSERT_TRUE(waitUntilAsleep(*pid)) << "the child never reached its sleep";
    EXPECT_EQ(readProc(*pid, "cmdline"), std::string("/bin/sleep\0" "1000\0", 16));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/cwd"), tmp.path / "work dir");
    EXPECT_EQ(readProc(*pid, "environ"), std::string("ST_VAR=a b; $x\0", 15));
    std::istringstream stat(readProc(*pid, "stat"));
    std::string field, session;
    for (int i = 1; i <= 6 && stat >> field; ++i)
        session = field;
    EXPECT_EQ(session, std::to_string(*pid)) << "the child leads a session of its own";
    std::vector<std::string> fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(*pid) + "/fd")) {
        fds.push_back(e.path().filename().string());
        EXPECT_EQ(std::filesystem::read_symlink(e.path()), "/dev/null") << fds.back();
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string> { "0", "1", "2" }));
    ::kill(*pid, SIGKILL);
    reap(*pid);
}

TEST(SpawnDetached, StartFailuresAreErrors)
{
    core::Environment env;
    EXPECT_FALSE(platform::spawnDetached({}, {}, env));
    auto missing = platform::spawnDetached({ "/nonexistent/program" }, {}, env);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("/nonexistent/program"), std::string::npos);
    DetachedTemp tmp;
    EXPECT_FALSE(platform::spawnDetached({ "/bin/true" }, tmp.path / "missing folder", env));
}

} // namespace
