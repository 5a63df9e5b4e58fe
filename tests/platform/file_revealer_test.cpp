#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "internal/platform/FileRevealer.h"

namespace {

// Records what would have been started; each child exits with the code
// given for its program.
class RecordingLauncher final : public platform::ProcessLauncher {
public:
    std::map<std::string, int> exitCodes;
    std::set<std::string> missing; // programs that cannot be started
    std::vector<platform::SpawnOptions> started;
    std::mutex mu;

    core::Result<std::unique_ptr<platform::ChildProcess>> spawn(const platform::SpawnOptions& o) override
    {
        std::lock_guard lk(mu);
        if (missing.count(o.program.string()))
            return core::fail("exec " + o.program.string() + ": no such file");
        started.push_back(o);
        return std::make_unique<Child>(exitCodes[o.program.string()]);
    }

private:
    struct Child final : platform::ChildProcess {
        int code;
        explicit Child(int c)
            : code(c)
        {
        }
        int pid() const override { return 1; }
        core::Result<> writeStdin(std::span<const std::uint8_t>) override { return {}; }
        void closeStdin() override { }
        core::Result<std::size_t> readStdout(std::span<std::uint8_t>) override { return 0; }
        core::Result<std::size_t> readStderr(std::span<std::uint8_t>) override { return 0; }
        void kill() override { }
        core::Result<platform::ExitStatus> wait() override { return platform::ExitStatus { code, 0 }; }
    };
};

TEST(FileRevealer, ThePathIsOneArgumentAndNeverACommandLine)
{
    RecordingLauncher l;
    platform::FileRevealer r(l);
    const std::string path = "/tmp/导出 \"a\";$(rm -rf ~)'b'.srt";
    ASSERT_TRUE(r.reveal(path));
    r.wait();
    ASSERT_EQ(l.started.size(), 1u);
    auto& bus = l.started[0];
    EXPECT_EQ(bus.program, "gdbus");
    ASSERT_EQ(bus.args.size(), 10u);
    EXPECT_EQ(bus.args[8],
        "['file:///tmp/%E5%AF%BC%E5%87%BA%20%22a%22%3B%24%28rm%20-rf%20~%29%27b%27.srt']");
    EXPECT_EQ(bus.args[9], "");
}

TEST(FileRevealer, FallsBackToTheFolder)
{
    struct Case {
        std::string name;
        bool busMissing;
        int busExit;
    } cases[] = { { "no gdbus", true, 0 }, { "no file manager on the bus", false, 1 } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLauncher l;
        if (c.busMissing)
            l.missing.insert("gdbus");
        l.exitCodes["gdbus"] = c.busExit;
        platform::FileRevealer r(l);
        ASSERT_TRUE(r.reveal("/srv/字幕 文件/out.srt"));
        r.wait();
        ASSERT_FALSE(l.started.empty());
        auto& last = l.started.back();
        EXPECT_EQ(last.program, "xdg-open");
        EXPECT_EQ(last.args, (std::vector<std::string> { "/srv/字幕 文件" }));
    }
    RecordingLauncher none;
    none.missing = { "gdbus", "xdg-open" };
    platform::FileRevealer r(none);
    EXPECT_FALSE(r.reveal("/tmp/x"));
    EXPECT_FALSE(r.reveal(""));
}

} // namespace
