/*
 * Runs the built update helper and the legacy launcher as real processes on a throwaway
 * installation, and checks the files, exit codes and messages they leave. The installation's main
 * program is a stub that adds one JSON line to a record file at each start and runs on while a
 * hold file exists. Prefix owns the folders and the environment handed to each process, so the
 * tests and the programs agree on every path. A test starts the stub, lets a tool act on it,
 * removes the hold file when the program should end, and reads the record and the helper's log.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/platform/ChildProcess.h"
#include "tests/installtools/ToolFixtures.h"

namespace {

using namespace installtools::test;
using namespace std::chrono_literals;

const std::string mainName = "沐澜声AI同传翻译";
const std::string helperName = "沐澜声AI同传翻译_更新助手";

// The code is -1 when the tool did not start or was ended by a signal.
struct ToolRun {
    int code = -1;
    std::string err;
};

// A user's prefix (home, XDG folders, temporary folder) with an
// installation whose main program is the recording stub.
struct Prefix {
    TempDir tmp;
    fs::path home = tmp.path / "home";
    fs::path tmpDir = tmp.path / "tmp";
    fs::path install = tmp.path / "home" / "apps" / mainName;
    fs::path record = tmp.path / "record.jsonl";
    fs::path hold = tmp.path / "hold";
    // Built from the paths above, so it has to be declared after them. Leak detection is off, so a
    // leak report cannot change a tool's exit code.
    core::Environment env { { "HOME", home.string() }, { "XDG_CONFIG_HOME", (home / ".config").string() },
        { "XDG_DATA_HOME", (home / ".local" / "share").string() }, { "TMPDIR", tmpDir.string() },
        { "PATH", "/usr/bin:/bin" }, { "STUB_RECORD", record.string() }, { "STUB_HOLD", hold.string() },
        { "ASAN_OPTIONS", "detect_leaks=0" } };

    Prefix()
    {
        fs::create_directories(tmpDir);
        fs::create_directories(install);
        placeStub(install, "1");
    }

    // Writes the stub and a version file beside it, which is the version the stub then reports. It
    // serves for the installation and for a staged update alike, so the two differ in their
    // number.
    static void placeStub(const fs::path& dir, const std::string& version)
    {
        fs::create_directories(dir);
        fs::copy_file(STUB_MAIN, dir / mainName, fs::copy_options::overwrite_existing);
        writeFile(dir / "version.txt", version);
    }

    ToolRun run(const fs::path& program, std::vector<std::string> args, const fs::path& cwd = {})
    {
        platform::SpawnOptions o;
        o.program = program;
        o.args = std::move(args);
        o.workingDir = cwd.empty() ? tmp.path : cwd;
        o.inherit = env;
        o.pipeStdin = false;
        o.pipeStdout = false;
        auto child = platform::defaultLauncher().spawn(o);
        EXPECT_TRUE(child) << child.error().message();
        if (!child)
            return {};
        ToolRun r;
        std::array<std::uint8_t, 4096> buf;
        // Standard error is the only pipe and is read to its end before wait(), so the tool cannot
        // block on a full pipe.
        while (auto n = (*child)->readStderr(buf)) {
            if (*n == 0)
                break;
            r.err.append(reinterpret_cast<const char*>(buf.data()), *n);
        }
        auto st = (*child)->wait();
        r.code = st && st->signal == 0 ? st->code : -1;
        return r;
    }

    // Returns once the stub has written its record, so its process is known to be up. It waits for
    // one line in total and therefore expects an empty record.
    std::unique_ptr<platform::ChildProcess> startStub()
    {
        // The hold file has to exist before the stub starts, or the stub could end at once.
        writeFile(hold, "");
        platform::SpawnOptions o;
        o.program = install / mainName;
        o.workingDir = install;
        o.inherit = env;
        o.pipeStdin = o.pipeStdout = o.pipeStderr = false;
        auto child = platform::defaultLauncher().spawn(o);
        EXPECT_TRUE(child) << child.error().message();
        EXPECT_TRUE(waitForRecords(1));
        return std::move(*child);
    }

    std::vector<nlohmann::json> records() const
    {
        std::vector<nlohmann::json> out;
        std::ifstream in(record);
        // Parsing without exceptions turns a line that is only half written into a discarded
        // value, so polling does not throw.
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line, nullptr, false));
        return out;
    }
    // A bound, never a measured time: the stub writes as it starts.
    bool waitForRecords(std::size_t n) const
    {
        // 6000 rounds of 10 ms: about a minute before giving up.
        for (int i = 0; i < 6000; ++i) {
            if (records().size() >= n)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST(ToolsEndToEnd, UpdateHelperWaitsForTheProgramCopiesRestartsAndCleansUp)
{
    Prefix p;
    fs::copy_file(UPDATER_PROGRAM, p.install / helperName);
    auto helperBefore = readFile(p.install / helperName);
    auto stub = p.startStub();

    fs::path staging = p.tmpDir / "simulTalk_update" / "v2_staging";
    Prefix::placeStub(staging, "2");
    writeFile(staging / "assets" / "new.txt", "new asset");
    // The name differs from the installed helper's only in the case of "ai". The installed helper
    // is compared byte for byte at the end.
    writeFile(staging / "沐澜声ai同传翻译_更新助手", "never copied over the running helper");

    // The helper runs on while the program does.
    platform::SpawnOptions o;
    o.program = p.install / helperName;
    o.args = { "-pid", std::to_string(stub->pid()), "-staging", staging.string(), "-install", p.install.string() };
    o.workingDir = p.tmp.path;
    o.inherit = p.env;
    o.pipeStdin = o.pipeStdout = o.pipeStderr = false;
    auto helper = platform::defaultLauncher().spawn(o);
    ASSERT_TRUE(helper);
    // The helper is waiting once its first log line is written; the program
    // still runs, so nothing may have been copied yet (the minute is a hang
    // guard only).
    const auto logPath = p.tmpDir / "simulTalk_updater.log";
    for (int i = 0; i < 6000 && readFile(logPath).find("开始更新") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(readFile(logPath).find("开始更新"), std::string::npos);
    EXPECT_EQ(readFile(p.install / "version.txt"), "1") << "copied before the program ended";

    fs::remove(p.hold);
    // The stub is a child of this test: until it is waited for, its process number stays taken,
    // and the helper watches that number. So this wait comes before the helper's.
    ASSERT_TRUE(stub->wait());
    auto done = helper.value()->wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->code, 0);

    ASSERT_TRUE(p.waitForRecords(2));
    // Record 0 is the start made by the test, record 1 the helper's restart.
    auto restarted = p.records()[1];
    EXPECT_EQ(restarted["version"], "2");
    EXPECT_EQ(restarted["cwd"], p.install.string());
    EXPECT_EQ(restarted["args"], nlohmann::json::array());
    EXPECT_EQ(readFile(p.install / "assets" / "new.txt"), "new asset");
    EXPECT_EQ(readFile(p.install / helperName), helperBefore);
    EXPECT_FALSE(fs::exists(staging));

    std::ifstream log(p.tmpDir / "simulTalk_updater.log");
    std::string line, last;
    while (std::getline(log, line))
        last = line;
    // The process number in the log's last line must be the one the restarted stub recorded
    // itself, which ties the message to that very process.
    EXPECT_TRUE(last.ends_with(" 已重新启动 " + (p.install / mainName).string() + "（pid="
        + std::to_string(restarted["pid"].get<int>()) + "）"))
        << last;
}

TEST(ToolsEndToEnd, LegacyLauncherStartsTheProgramBesideItWithItsArguments)
{
    Prefix p;
    fs::copy_file(LAUNCHER_PROGRAM, p.install / "simulTalk");
    // "a b" shows that an argument with a space arrives in one piece. The launcher is called from
    // the home folder, yet the program has to start in the installation.
    auto r = p.run(p.install / "simulTalk", { "a b", "c" }, p.home);
    EXPECT_EQ(r.code, 0) << r.err;
    // The launcher may return before the program has written its record.
    ASSERT_TRUE(p.waitForRecords(1));
    auto started = p.records()[0];
    EXPECT_EQ(started["args"], nlohmann::json::array({ "a b", "c" }));
    EXPECT_EQ(started["cwd"], p.install.string());

    // Without the main program beside it: the box, on standard error here.
    fs::path lonely = p.tmp.path / "lonely";
    fs::create_directories(lonely);
    fs::copy_file(LAUNCHER_PROGRAM, lonely / "simulTalk");
    r = p.run(lonely / "simulTalk", { "-x" });
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("找不到沐澜声AI同传翻译，请重新安装沐澜声AI同传翻译。"), std::string::npos) << r.err;
}

TEST(ToolsEndToEnd, ExitCodesOfTheUpdateHelper)
{
    Prefix p;
    auto bad = p.run(UPDATER_PROGRAM, { "-bogus" });
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("等待退出的主程序进程号"), std::string::npos) << bad.err;

    // Only the install folder is given, so the helper stops with 1 and names the absent staging
    // folder in its log, not on standard error as for an unknown flag.
    auto missing = p.run(UPDATER_PROGRAM, { "-install", p.install.string() });
    EXPECT_EQ(missing.code, 1);
    std::string log = readFile(p.tmpDir / "simulTalk_updater.log");
    EXPECT_NE(log.find("缺少必要参数：staging=\"\""), std::string::npos) << log;
}

} // namespace
