#include <gtest/gtest.h>

#include <array>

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
