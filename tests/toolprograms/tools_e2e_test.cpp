#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/platform/ChildProcess.h"
#include "tests/toolprograms/ToolFixtures.h"

namespace {

using namespace toolprograms::test;
using namespace std::chrono_literals;

const std::string mainName = "沐澜声AI同传翻译";
const std::string helperName = "沐澜声AI同传翻译_更新助手";
const std::string uninstallerName = "卸载沐澜声AI同传翻译";

struct ToolRun {
    int code = -1;
    int signal = 0;
    std::string out;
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
    core::Environment env { { "HOME", home.string() }, { "XDG_CONFIG_HOME", (home / ".config").string() },
        { "XDG_DATA_HOME", (home / ".local" / "share").string() }, { "TMPDIR", tmpDir.string() },
        { "PATH", "/usr/bin:/bin" }, { "STUB_RECORD", record.string() }, { "STUB_HOLD", hold.string() } };

    explicit Prefix(bool installed = true)
    {
        // The tools run with this test's sanitizer settings: a leak at
        // their exit fails them too.
        const auto own = core::Environment::fromProcess();
        for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
            if (auto v = own.find(name))
                env = env.with(name, *v);
        fs::create_directories(tmpDir);
        if (installed)
            placeStub(install, "1");
    }

    static void placeStub(const fs::path& dir, const std::string& version)
    {
        fs::create_directories(dir);
        fs::copy_file(STUB_MAIN, dir / mainName, fs::copy_options::overwrite_existing);
        writeFile(dir / "version.txt", version);
    }

    ToolRun run(const fs::path& program, std::vector<std::string> args, const fs::path& cwd = {},
        std::vector<std::pair<std::string, std::string>> extraEnv = {})
    {
        platform::SpawnOptions o;
        o.program = program;
        o.args = std::move(args);
        o.workingDir = cwd.empty() ? tmp.path : cwd;
        o.inherit = env;
        o.env = std::move(extraEnv);
        o.pipeStdin = false;
        auto child = platform::defaultLauncher().spawn(o);
        EXPECT_TRUE(child) << child.error().message();
        if (!child)
            return {};
        ToolRun r;
        // Both streams at once: neither pipe may fill while the other is read.
        std::thread err([&] {
            std::array<std::uint8_t, 4096> buf;
            while (auto n = (*child)->readStderr(buf)) {
                if (*n == 0)
                    break;
                r.err.append(reinterpret_cast<const char*>(buf.data()), *n);
            }
        });
        std::array<std::uint8_t, 4096> buf;
        while (auto n = (*child)->readStdout(buf)) {
            if (*n == 0)
                break;
            r.out.append(reinterpret_cast<const char*>(buf.data()), *n);
        }
        err.join();
        auto st = (*child)->wait();
        r.code = st && st->signal == 0 ? st->code : -1;
        r.signal = st ? st->signal : 0;
        return r;
    }

    std::unique_ptr<platform::ChildProcess> startStub() { return startStub(install); }
    std::unique_ptr<platform::ChildProcess> startStub(const fs::path& folder)
    {
        writeFile(hold, "");
        // Counted before the start: on a busy machine the stub may write its
        // line before this thread runs again, and a count taken after the
        // spawn would then wait for a line that never comes.
        const std::size_t before = records().size();
        platform::SpawnOptions o;
        o.program = folder / mainName;
        o.workingDir = folder;
        o.inherit = env;
        o.pipeStdin = o.pipeStdout = o.pipeStderr = false;
        auto child = platform::defaultLauncher().spawn(o);
        EXPECT_TRUE(child) << child.error().message();
        EXPECT_TRUE(waitForRecords(before + 1));
        return std::move(*child);
    }

    std::vector<nlohmann::json> records() const
    {
        std::vector<nlohmann::json> out;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line, nullptr, false));
        return out;
    }
    // A bound, never a measured time: the stub writes as it starts.
    bool waitForRecords(std::size_t n) const
    {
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
    ASSERT_TRUE(stub->wait());
    auto done = helper.value()->wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->code, 0);

    ASSERT_TRUE(p.waitForRecords(2));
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
    EXPECT_TRUE(last.ends_with(" 已重新启动 " + (p.install / mainName).string() + "（pid="
        + std::to_string(restarted["pid"].get<int>()) + "）"))
        << last;
}

TEST(ToolsEndToEnd, LegacyLauncherStartsTheProgramBesideItWithItsArguments)
{
    Prefix p;
    fs::copy_file(LAUNCHER_PROGRAM, p.install / "simulTalk");
    auto r = p.run(p.install / "simulTalk", { "a b", "c" }, p.home);
    EXPECT_EQ(r.code, 0) << r.err;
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

    auto missing = p.run(UPDATER_PROGRAM, { "-install", p.install.string() });
    EXPECT_EQ(missing.code, 1);
    std::string log = readFile(p.tmpDir / "simulTalk_updater.log");
    EXPECT_NE(log.find("缺少必要参数：staging=\"\""), std::string::npos) << log;
}

// The user's own files by place: the home and the temporary folder, less what
// the round may leave behind by design: the update helper's log, the user
// data the uninstaller keeps when its question gets the default No, and the
// main program's update folder (the helper removes only the staging folder
// inside it).
std::map<std::string, std::string> userState(const Prefix& p)
{
    std::map<std::string, std::string> out;
    for (auto& [path, what] : snapshot(p.home)) {
        if (path != ".simulTalk" && !path.starts_with(".simulTalk/"))
            out.emplace("home/" + path, what);
    }
    for (auto& [path, what] : snapshot(p.tmpDir)) {
        if (path != "simulTalk_updater.log" && path != "simulTalk_update")
            out.emplace("tmp/" + path, what);
    }
    return out;
}

bool processGone(int pid) { return !fs::exists(fs::path("/proc") / std::to_string(pid)); }

TEST(ToolsEndToEnd, InstallUpdateAndUninstallLeaveThePrefixAsItWas)
{
    Prefix p(false);
    // A desktop user's home has these before any installer runs.
    fs::create_directories(p.home / "Desktop");
    fs::create_directories(p.home / ".local" / "share" / "applications");
    const auto before = userState(p);

    EXPECT_EQ(p.run(TOOLS_INSTALLER, { "-bogus" }).code, 2);
    auto installed = p.run(TOOLS_INSTALLER, { "-silent" });
    ASSERT_EQ(installed.code, 0) << installed.err;
    const fs::path folder = p.home / ".local" / "share" / mainName;
    for (const std::string& name : { mainName, helperName, uninstallerName })
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / "simulTalk")) << "the legacy launcher is never installed";
    EXPECT_TRUE(fs::exists(p.home / "Desktop" / (mainName + ".desktop")));
    EXPECT_TRUE(fs::exists(p.home / ".local" / "share" / "com.simultalk" / "uninstall.json"));

    // While the program runs, neither a second install nor the uninstall
    // touches it.
    auto stub = p.startStub(folder);
    auto again = p.run(TOOLS_INSTALLER, { "-silent" });
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("沐澜声AI同传翻译正在运行，请先关闭软件再安装"), std::string::npos) << again.err;
    auto refused = p.run(folder / uninstallerName, { "-yes" }, p.home);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("沐澜声AI同传翻译正在运行，请先关闭软件再卸载。"), std::string::npos) << refused.err;
    EXPECT_EQ(p.run(folder / uninstallerName, { "-bogus" }, p.home).code, 2);

    // The installed helper brings version 2 once the program has ended.
    fs::path staging = p.tmpDir / "simulTalk_update" / "v2_staging";
    Prefix::placeStub(staging, "2");
    platform::SpawnOptions o;
    o.program = folder / helperName;
    o.args = { "-pid", std::to_string(stub->pid()), "-staging", staging.string(), "-install", folder.string() };
    o.workingDir = p.tmpDir;
    o.inherit = p.env;
    o.pipeStdin = o.pipeStdout = o.pipeStderr = false;
    auto helper = platform::defaultLauncher().spawn(o);
    ASSERT_TRUE(helper);
    fs::remove(p.hold);
    ASSERT_TRUE(stub->wait());
    auto updated = helper.value()->wait();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->code, 0);
    ASSERT_TRUE(p.waitForRecords(2));
    auto restarted = p.records()[1];
    EXPECT_EQ(restarted["version"], "2");
    // Without the hold file the restarted program ends at once (a minute
    // bounds the wait, nothing is timed).
    for (int i = 0; i < 6000 && !processGone(restarted["pid"].get<int>()); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(processGone(restarted["pid"].get<int>()));

    // An older installation's launcher left in the folder still starts it.
    fs::copy_file(LAUNCHER_PROGRAM, folder / "simulTalk");
    EXPECT_EQ(p.run(folder / "simulTalk", { "a b", "c" }, p.home).code, 0);
    ASSERT_TRUE(p.waitForRecords(3));
    auto launched = p.records()[2];
    EXPECT_EQ(launched["args"], nlohmann::json::array({ "a b", "c" }));
    for (int i = 0; i < 6000 && !processGone(launched["pid"].get<int>()); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(processGone(launched["pid"].get<int>()));

    // Without a display nobody can confirm: nothing goes, the notice says
    // how to confirm, and the status says the uninstall did not happen.
    const auto stateBefore = snapshot(p.home);
    auto unasked = p.run(folder / uninstallerName, {}, p.home);
    EXPECT_EQ(unasked.code, 1) << unasked.err;
    EXPECT_NE(unasked.err.find("确定要卸载沐澜声AI同传翻译吗？（否）"), std::string::npos) << unasked.err;
    EXPECT_NE(unasked.err.find("-yes"), std::string::npos) << unasked.err;
    EXPECT_EQ(snapshot(p.home), stateBefore);

    // Confirmed with -yes, the other questions take their defaults; the
    // private copy has finished when the first stage returns, and the
    // terminal says what went and what stayed.
    auto removed = p.run(folder / uninstallerName, { "-yes" }, p.home);
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(userState(p), before);
    for (const std::string& line : { std::string("已删除：\n"), "\n  桌面快捷方式 " + (p.home / "Desktop" / (mainName + ".desktop")).string() + "\n",
             "\n  开始菜单文件夹 " + (p.home / ".local" / "share" / "applications" / mainName).string() + "\n",
             "\n  卸载登记 " + (p.home / ".local" / "share" / "com.simultalk" / "uninstall.json").string() + "\n",
             "\n  安装目录 " + folder.string() + "\n", std::string("\n  图标 ") })
        EXPECT_NE(removed.out.find(line), std::string::npos) << line << " in\n" << removed.out;
    EXPECT_NE(removed.err.find("沐澜声AI同传翻译已卸载。"), std::string::npos) << removed.err;
    EXPECT_EQ(removed.err.find("没删掉"), std::string::npos) << removed.err;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(p.tmpDir / "simulTalk_updater.log"));
}

// A home with nothing in it: whatever folder the installation made (the
// desktop, the menu's folder, the data folder, the icon theme's folders)
// goes with the uninstall; a theme folder the user already had stays.
TEST(ToolsEndToEnd, UninstallRemovesTheEmptyFoldersTheInstallMade)
{
    Prefix p(false);
    fs::create_directories(p.home);
    const auto before = userState(p);
    auto installed = p.run(TOOLS_INSTALLER, { "-silent" });
    ASSERT_EQ(installed.code, 0) << installed.err;
    const fs::path folder = p.home / ".local" / "share" / mainName;
    const fs::path theme = p.home / ".local" / "share" / "icons" / "hicolor";
    ASSERT_TRUE(fs::exists(p.home / "Desktop" / (mainName + ".desktop")));
    ASSERT_TRUE(fs::exists(p.home / ".local" / "share" / "applications"));
    ASSERT_TRUE(fs::exists(theme / "48x48" / "apps" / "com.simultalk.png"));
    ASSERT_TRUE(fs::exists(theme / "scalable" / "apps" / "com.simultalk.svg"));

    auto removed = p.run(folder / uninstallerName, { "-yes" }, p.home);
    EXPECT_EQ(removed.code, 0) << removed.err;
    for (int i = 0; i < 6000 && userState(p) != before; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(userState(p), before);
    EXPECT_FALSE(fs::exists(p.home / "Desktop"));
    EXPECT_FALSE(fs::exists(p.home / ".local"));

    // Another program's icon in the theme: the folders it lies in were the
    // user's before the installation and stay; those the installation added
    // go.
    fs::create_directories(theme / "48x48" / "apps");
    writeFile(theme / "48x48" / "apps" / "other.png", "another program's icon");
    const auto withTheme = userState(p);
    installed = p.run(TOOLS_INSTALLER, { "-silent" });
    ASSERT_EQ(installed.code, 0) << installed.err;
    ASSERT_TRUE(fs::exists(theme / "64x64" / "apps" / "com.simultalk.png"));
    removed = p.run(folder / uninstallerName, { "-yes" }, p.home);
    EXPECT_EQ(removed.code, 0) << removed.err;
    for (int i = 0; i < 6000 && userState(p) != withTheme; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(userState(p), withTheme);
}

// The helper killed at a point of its transaction, as a kill -9 or a power
// cut would stop it; its next run finishes or undoes that first, then
// updates: the installation ends wholly new, with no hidden file left.
TEST(ToolsEndToEnd, AnUpdateHelperKilledHalfWayIsMadeWholeByTheNextRun)
{
    struct Case {
        const char* fault;
        const char* said; // how the next run's log begins its recovery line
    };
    const Case cases[] = {
        // The journal names every file, none written yet.
        { "journaled:5", "上次更新没有完成：已恢复为更新前的文件" },
        { "staged:2", "上次更新没有完成：已恢复为更新前的文件" },
        // Every new file written and flushed, none in place.
        { "flushed:5", "上次更新没有完成：已恢复为更新前的文件" },
        { "kept-aside:1", "上次更新没有完成：已恢复为更新前的文件" },
        { "replaced:3", "上次更新没有完成：已恢复为更新前的文件" },
        { "committed:5", "上次更新已经完成：已删除更新留下的临时文件" },
        { "copied:1", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Prefix p;
        fs::copy_file(UPDATER_PROGRAM, p.install / helperName);
        writeFile(p.install / "assets" / "a.txt", "old a");
        writeFile(p.install / "assets" / "b.txt", "old b");
        const fs::path staging = p.tmpDir / "simulTalk_update" / "v2_staging";
        Prefix::placeStub(staging, "2");
        writeFile(staging / "assets" / "a.txt", "new a");
        writeFile(staging / "assets" / "b.txt", "new b");
        writeFile(staging / "added" / "c.txt", "new c");
        const std::vector<std::string> args = { "-staging", staging.string(), "-install", p.install.string() };

        auto killed = p.run(p.install / helperName, args, p.tmpDir, { { "SIMULTALK_UPDATE_FAULT", c.fault } });
        EXPECT_EQ(killed.signal, SIGKILL) << killed.err;
        bool hidden = false;
        for (auto& [rel, what] : snapshot(p.install))
            hidden = hidden || rel.starts_with(".") || rel.find("/.") != std::string::npos;
        EXPECT_EQ(hidden, c.said != nullptr);

        auto next = p.run(p.install / helperName, args, p.tmpDir);
        EXPECT_EQ(next.code, 0) << next.err;
        EXPECT_EQ(readFile(p.install / "version.txt"), "2");
        EXPECT_EQ(readFile(p.install / "assets" / "a.txt"), "new a");
        EXPECT_EQ(readFile(p.install / "assets" / "b.txt"), "new b");
        EXPECT_EQ(readFile(p.install / "added" / "c.txt"), "new c");
        std::vector<std::string> left;
        for (auto& [rel, what] : snapshot(p.install))
            if (rel.starts_with(".") || rel.find("/.") != std::string::npos)
                left.push_back(rel);
        EXPECT_EQ(left, std::vector<std::string> {});
        const std::string log = readFile(p.tmpDir / "simulTalk_updater.log");
        if (c.said) {
            EXPECT_NE(log.find(c.said), std::string::npos) << log;
        }
        EXPECT_FALSE(fs::exists(staging));
        // The restarted stubs end at once without the hold file.
        ASSERT_TRUE(p.waitForRecords(1));
    }
}

} // namespace
