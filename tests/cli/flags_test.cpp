/*
 * Pins down the command-line parser: accepted spellings, the point where parsing stops, the
 * wording of errors, the usage text and the exit codes. HelperFlags ties a flag set to references
 * into its values, so a test parses through the set and then reads the fields. The table tests
 * make a new HelperFlags for each row because parsing changes those values. parseCommandLine does
 * the same job from argc and argv, and also prints errors and usage to the stream it is given.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/cli/Flags.h"

namespace {

// The update helper's flags: one of each kind, one default that shows.
struct HelperFlags {
    // Must stay the first member: the references below are initialised by calls on it, in
    // declaration order.
    cli::FlagSet set { "helper" };
    // Registering a flag returns a reference to its stored value, which holds the default until
    // parse meets the flag.
    const std::int64_t& pid = set.addInt("pid", 0, "等待退出的主程序进程号");
    const std::string& staging = set.addString("staging", "", "解压好的新版本文件所在目录");
    const std::string& exe = set.addString("exe", "main.bin", "主程序可执行文件名");
    const bool& run = set.addBool("run", false, "（内部）从临时目录执行卸载");
};

TEST(Flags, FormsOfFlagsAndWhereParsingStops)
{
    struct Case {
        std::vector<std::string> args;
        std::int64_t pid;
        std::string staging;
        std::string exe;
        bool run;
        std::vector<std::string> rest;
    };
    // One dash or two mean the same, and a value is split off at the first "=", so "-staging=x=y"
    // gives "x=y". Parsing ends at the first plain argument: after "tail", "-pid 3" is left in
    // rest and pid stays 0. "--" ends the flags and is dropped, whereas a lone "-" is a plain
    // argument and is kept.
    const std::vector<Case> cases = {
        { {}, 0, "", "main.bin", false, {} },
        { { "-pid", "42", "-staging", "/tmp/a b" }, 42, "/tmp/a b", "main.bin", false, {} },
        { { "-pid=-7", "-staging=x=y", "--exe=prog" }, -7, "x=y", "prog", false, {} },
        { { "-run", "-exe", "" }, 0, "", "", true, {} },
        { { "-run=false" }, 0, "", "main.bin", false, {} },
        { { "-run=1", "tail", "-pid", "3" }, 0, "", "main.bin", true, { "tail", "-pid", "3" } },
        // A boolean never takes the next argument: "false" is the first non-flag.
        { { "-run", "false" }, 0, "", "main.bin", true, { "false" } },
        { { "-pid", "5", "--", "-run" }, 5, "", "main.bin", false, { "-run" } },
        { { "-", "-run" }, 0, "", "main.bin", false, { "-", "-run" } },
        // A value that looks like a flag is still the value.
        { { "-staging", "-run" }, 0, "-run", "main.bin", false, {} },
    };
    for (const auto& c : cases) {
        HelperFlags f;
        auto rest = f.set.parse(c.args);
        ASSERT_TRUE(rest) << testing::PrintToString(c.args) << ": " << rest.error().message();
        EXPECT_EQ(f.pid, c.pid) << testing::PrintToString(c.args);
        EXPECT_EQ(f.staging, c.staging) << testing::PrintToString(c.args);
        EXPECT_EQ(f.exe, c.exe) << testing::PrintToString(c.args);
        EXPECT_EQ(f.run, c.run) << testing::PrintToString(c.args);
        EXPECT_EQ(*rest, c.rest) << testing::PrintToString(c.args);
    }
}

TEST(Flags, BadCommandLinesNameTheFault)
{
    // An unknown flag is reported without its value, so "-nope=1" is named as "-nope", while a
    // syntax error quotes the argument as typed. "-run" before it is accepted first, so the fault
    // need not be in the first argument.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { { "-silent" }, "flag provided but not defined: -silent" },
        { { "-run", "-nope=1" }, "flag provided but not defined: -nope" },
        { { "-pid" }, "flag needs an argument: -pid" },
        { { "-pid", "12x" }, "invalid value \"12x\" for flag -pid: parse error" },
        { { "-pid=" }, "invalid value \"\" for flag -pid: parse error" },
        { { "-run=maybe" }, "invalid boolean value \"maybe\" for -run: parse error" },
        { { "---run" }, "bad flag syntax: ---run" },
        { { "-=x" }, "bad flag syntax: -=x" },
    };
    for (const auto& [args, message] : cases) {
        HelperFlags f;
        auto rest = f.set.parse(args);
        ASSERT_FALSE(rest) << testing::PrintToString(args);
        EXPECT_EQ(rest.error().message(), message);
        // Callers tell a request for help from a mistake by this error value, so the two must not
        // mix.
        EXPECT_FALSE(rest.error().is(cli::ErrHelp));
    }
    HelperFlags f;
    // HelperFlags registers no "help" flag, yet asking for it gives ErrHelp and not the message
    // for an undefined flag.
    auto help = f.set.parse(std::vector<std::string> { "-help" });
    ASSERT_FALSE(help);
    EXPECT_TRUE(help.error().is(cli::ErrHelp));
}

TEST(Flags, GivenTellsADefaultFromAnExplicitValue)
{
    HelperFlags f;
    // The value given equals the default, so f.exe alone could not show that the flag was on the
    // command line.
    ASSERT_TRUE(f.set.parse(std::vector<std::string> { "-exe=main.bin" }));
    EXPECT_TRUE(f.set.given("exe"));
    EXPECT_FALSE(f.set.given("pid"));
    EXPECT_FALSE(f.set.given("unknown"));
}

std::string readBack(std::FILE* f)
{
    // The stream was just written to and stands at its end; C also requires a repositioning
    // between writing and reading.
    std::rewind(f);
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f))
        out.append(buf, n);
    return out;
}

TEST(Flags, CommandLineFailurePrintsTheFlagListAndGivesTheExitCode)
{
    // Flags are listed by name, not in the order they were registered, and a boolean has no type
    // word. The default of exe is shown, but not the 0 of pid or the false of run.
    const std::string usage = "Usage of helper:\n"
                              "  -exe string\n    \t主程序可执行文件名 (default \"main.bin\")\n"
                              "  -pid int\n    \t等待退出的主程序进程号\n"
                              "  -run\n    \t（内部）从临时目录执行卸载\n"
                              "  -staging string\n    \t解压好的新版本文件所在目录\n";
    struct Case {
        std::vector<const char*> argv;
        // Unset means the program should carry on with rest; otherwise it should end with this
        // code: 0 after help, 2 after a bad command line.
        std::optional<int> exitCode;
        std::string err;
    };
    const std::vector<Case> cases = {
        { { "helper", "-pid", "9", "x" }, std::nullopt, "" },
        { { "helper", "-bogus" }, 2, "flag provided but not defined: -bogus\n" + usage },
        { { "helper", "-h" }, 0, usage },
    };
    for (const auto& c : cases) {
        HelperFlags f;
        // Stands in for stderr so the output can be read back; the file disappears when it is
        // closed.
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        auto cl = cli::parseCommandLine(f.set, static_cast<int>(c.argv.size()), c.argv.data(), err);
        EXPECT_EQ(cl.exitCode, c.exitCode) << c.argv[1];
        EXPECT_EQ(readBack(err), c.err);
        std::fclose(err);
        if (!c.exitCode) {
            EXPECT_EQ(f.pid, 9);
            // argv[0] is the program's name and is skipped, so it does not turn up among the
            // remaining arguments.
            EXPECT_EQ(cl.rest, std::vector<std::string> { "x" });
        }
    }
}

} // namespace
