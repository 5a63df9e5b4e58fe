/*
 * Checks how a path to reveal is handed to gdbus, and how xdg-open gets the containing folder
 * instead when gdbus cannot be started or exits with 1. The first tests use a launcher that only
 * records what it is asked to start. The later ones run real shell scripts, found through a PATH
 * given to the revealer, that write down how they were called. The fallback depends on an exit
 * code, so these tests call wait() after reveal() before they read the records; the last one polls
 * for a file instead, because its program keeps running.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/platform/FileRevealer.h"

namespace {

// Records what would have been started; each child exits with the code
// given for its program.
class RecordingLauncher final : public platform::ProcessLauncher {
public:
    // A program without an entry here exits with 0, since the lookup in spawn() inserts a zero.
    std::map<std::string, int> exitCodes;
    std::set<std::string> missing; // programs that cannot be started
    std::vector<platform::SpawnOptions> started;
    // Held by spawn() only; the tests read the list of started programs without it, after the
    // revealer's wait().
    std::mutex mu;

    core::Result<std::unique_ptr<platform::ChildProcess>> spawn(const platform::SpawnOptions& o) override
    {
        std::lock_guard lk(mu);
        // Checked before the start is recorded, so the list holds only programs that did start.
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
    // One start only: gdbus has no exit code set, so it exits with 0 and there is no fallback.
    ASSERT_EQ(l.started.size(), 1u);
    auto& bus = l.started[0];
    EXPECT_EQ(bus.program, "gdbus");
    ASSERT_EQ(bus.args.size(), 10u);
    // The URI sits inside single quotes, so a quote in the path must not close them: ' becomes
    // %27. The space becomes %20 and 导 its three UTF-8 bytes, %E5%AF%BC, while ~, - and . stay as
    // they are.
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
        // Not consulted when gdbus is missing, since spawn() fails before it looks up a code.
        l.exitCodes["gdbus"] = c.busExit;
        platform::FileRevealer r(l);
        ASSERT_TRUE(r.reveal("/srv/字幕 文件/out.srt"));
        // With exit code 1 the fallback starts only after gdbus has ended; read earlier, the last
        // start could still be gdbus.
        r.wait();
        ASSERT_FALSE(l.started.empty());
        auto& last = l.started.back();
        EXPECT_EQ(last.program, "xdg-open");
        // The folder is passed as a plain path, not as a URI, and its space does not split it.
        EXPECT_EQ(last.args, (std::vector<std::string> { "/srv/字幕 文件" }));
    }
    RecordingLauncher none;
    none.missing = { "gdbus", "xdg-open" };
    platform::FileRevealer r(none);
    EXPECT_FALSE(r.reveal("/tmp/x"));
    EXPECT_FALSE(r.reveal(""));
}

// A folder of its own for programs standing in for the desktop's, each a
// small script that records where it was started from ($0, the file the
// system ran) and its arguments.
struct FakePrograms {
    // The process id and the test's name keep runs and tests apart. The name comes from the
    // running test, so this can only be constructed inside one.
    std::filesystem::path root = std::filesystem::path(::testing::TempDir())
        / ("file_revealer_" + std::to_string(::getpid()) + "_"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FakePrograms()
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "bin");
        std::filesystem::create_directories(root / "work");
    }
    ~FakePrograms() { std::filesystem::remove_all(root); }
    void add(const std::filesystem::path& file, const std::string& body)
    {
        // The temporary stream closes at the end of this statement. The script is then complete
        // and no longer open for writing, which Linux would refuse to execute.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    std::string read(const std::string& name) const
    {
        // A file that is absent reads as empty, so an empty result also means that the script has
        // not written it.
        auto text = core::readFile(root / name);
        return text ? *text : std::string();
    }
};

// The working folder for the scope of one test.
struct InFolder {
    // Initialised before the constructor's body changes the folder, so it holds the old one.
    std::filesystem::path before = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(before); }
};

TEST(FileRevealerPrograms, FoundThroughPathAndNeverInTheWorkingFolder)
{
    FakePrograms fake;
    const auto bin = fake.root / "bin";
    // No file manager on the bus: the folder is opened instead.
    fake.add(bin / "gdbus", "printf '%s\\n' \"$0\" \"$@\" > '" + (fake.root / "bus").string() + "'\nexit 1");
    fake.add(bin / "xdg-open", "printf '%s\\n' \"$0\" \"$@\" > '" + (fake.root / "opened").string() + "'");
    // Same-named programs in the working folder, which must never run.
    const std::string wrongOne = (fake.root / "from-working-folder").string();
    // Appending keeps the names of both programs, should both run.
    for (auto name : { "gdbus", "xdg-open" })
        fake.add(fake.root / "work" / name, "echo " + std::string(name) + " >> '" + wrongOne + "'");
    // Declared after the fake programs, so the old working folder is back before their root is
    // deleted. From here the PATH entries "", "." and "../work" all lead to the folder with the
    // wrong programs; only the fourth, absolute one leads to the right ones.
    InFolder in(fake.root / "work");
    // Empty and relative entries name the working folder to exec's own search.
    platform::FileRevealer r(
        platform::defaultLauncher(), core::Environment { { "PATH", ":.:../work:" + bin.string() } });
    ASSERT_TRUE(r.reveal("/srv/字幕 文件/out.srt"));
    r.wait();
    EXPECT_EQ(fake.read("from-working-folder"), "");
    const auto bus = fake.read("bus");
    const std::string showItems = "\norg.freedesktop.FileManager1.ShowItems\n"
                                  "['file:///srv/%E5%AD%97%E5%B9%95%20%E6%96%87%E4%BB%B6/out.srt']\n";
    EXPECT_NE(bus.find(showItems), std::string::npos) << bus;
    // The first line is the script's $0, which shows that it was started by its full path.
    EXPECT_TRUE(bus.starts_with((bin / "gdbus").string() + "\n")) << bus;
    // Compared whole: $0 and then a single argument, so the space in the folder's name did not
    // split it.
    EXPECT_EQ(fake.read("opened"), (bin / "xdg-open").string() + "\n/srv/字幕 文件\n");

    // Neither found: the reveal fails and says why.
    platform::FileRevealer none(platform::defaultLauncher(), core::Environment { { "PATH", ":." } });
    auto failed = none.reveal("/srv/out.srt");
    ASSERT_FALSE(failed);
    // The error names xdg-open, the last program tried, though gdbus was not found either.
    EXPECT_EQ(failed.error().message(), "start xdg-open: not found in PATH");
    EXPECT_EQ(fake.read("from-working-folder"), "");
}

TEST(FileRevealerPrograms, ItsEndDoesNotWaitForTheFileManager)
{
    FakePrograms fake;
    // A file manager that stays until it is closed.
    fake.add(fake.root / "bin" / "xdg-open", "echo $$ > '" + (fake.root / "pid.tmp").string() + "'\n/bin/mv '"
            + (fake.root / "pid.tmp").string() + "' '" + (fake.root / "pid").string() + "'\nexec /bin/sleep 600");
    // This PATH holds no gdbus, so the reveal goes to xdg-open.
    auto r = std::make_unique<platform::FileRevealer>(platform::defaultLauncher(),
        core::Environment { { "PATH", (fake.root / "bin").string() } });
    ASSERT_TRUE(r->reveal("/srv/out.srt"));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The script renames its finished pid file into place, so a read that is not empty holds the
    // whole number. Its exec keeps the shell's pid, which makes the number that of the sleep.
    while (fake.read("pid").empty() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int pid = std::atoi(fake.read("pid").c_str());
    // An empty file gives 0, and kill() with 0 would signal this test's own process group.
    ASSERT_GT(pid, 0) << "the file manager never started";

    // Ended on another thread, so that an end that blocks fails the test instead of hanging it.
    auto ended = std::async(std::launch::async, [&r] { r.reset(); });
    const bool returned = ended.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // Signal 0 only asks whether the process exists, so this has to come before the SIGKILL.
    const bool stillRunning = ::kill(pid, 0) == 0;
    ::kill(pid, SIGKILL);
    // If the end was waiting for the file manager, the kill above has released it.
    ended.wait();
    EXPECT_TRUE(returned) << "the revealer's end waited for the file manager";
    EXPECT_TRUE(stillRunning) << "the file manager was ended with the revealer";
}

} // namespace
