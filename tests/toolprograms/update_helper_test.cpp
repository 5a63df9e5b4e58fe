#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Strings.h"
#include "internal/installation/InstallTree.h"
#include "internal/toolprograms/UpdateHelper.h"
#include "tests/toolprograms/ToolFixtures.h"

namespace {

using namespace toolprograms;
using namespace installation;
using namespace toolprograms::test;
using namespace std::chrono_literals;

const std::string helperName = "沐澜声AI同传翻译_更新助手";
const std::string mainName = "沐澜声AI同传翻译";

// An installation, a staging folder beside it and a log in a temporary
// folder of its own; the helper runs on a manual clock.
struct Update {
    TempDir tmp;
    fs::path install = tmp.path / "install";
    fs::path staging = tmp.path / "update" / "v2_staging";
    fs::path outside = tmp.path / "outside";
    fs::path logDir = tmp.path / "tmp";
    core::ManualClock clock;
    RecordingStarter starter;
    int errPipe[2] = { -1, -1 };
    std::unique_ptr<UpdateLog> log;

    Update()
    {
        fs::create_directories(logDir);
        fs::create_directories(outside);
        writeFile(install / mainName, "old main");
        writeFile(install / helperName, "running helper");
        writeFile(outside / "keep.txt", "outside");
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC | O_NONBLOCK), 0);
        log = std::make_unique<UpdateLog>(logDir, errPipe[1], [] { return std::time_t(1765788962); });
    }
    ~Update()
    {
        ::close(errPipe[0]);
        ::close(errPipe[1]);
    }

    UpdateOptions options() const { return { .pid = 0, .staging = staging.string(), .install = install.string() }; }

    int run(const UpdateOptions& o, int* pauses = nullptr)
    {
        UpdateContext ctx { .clock = clock, .starter = starter, .log = *log, .ownName = helperName };
        int code = -1;
        int steps = runWithManualTime(clock, 250ms, [&] { code = runUpdate(o, ctx); });
        if (pauses)
            *pauses = steps;
        return code;
    }
    int run() { return run(options()); }

    std::vector<std::string> logLines() const
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(logDir / "simulTalk_updater.log"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(std::min<std::size_t>(line.size(), 20))); // without the time
        return out;
    }
    std::string lastLog() const
    {
        auto lines = logLines();
        return lines.empty() ? "" : lines.back();
    }
};

TEST(UpdateHelper, IncrementalStagingReplacesOnlyItsFilesAndRestarts)
{
    Update u;
    writeFile(u.install / "a.txt", "a1");
    writeFile(u.install / "assets" / "b.txt", "b1");
    writeFile(u.install / "assets" / "c.txt", "c1");
    writeFile(u.staging / "assets" / "c.txt", "c2");
    writeFile(u.staging / "configs" / "new.json", "{}");
    writeFile(u.staging / mainName, "new main");

    EXPECT_EQ(u.run(), 0);
    EXPECT_EQ(readFile(u.install / "a.txt"), "a1");
    EXPECT_EQ(readFile(u.install / "assets" / "b.txt"), "b1");
    EXPECT_EQ(readFile(u.install / "assets" / "c.txt"), "c2");
    EXPECT_EQ(readFile(u.install / "configs" / "new.json"), "{}");
    EXPECT_EQ(readFile(u.install / mainName), "new main");
    // Nothing of the transaction is left beside the files.
    for (auto& [rel, what] : snapshot(u.install))
        EXPECT_FALSE(fs::path(rel).filename().string().starts_with(".")) << rel;

    ASSERT_EQ(u.starter.requests.size(), 1u);
    EXPECT_EQ(u.starter.requests[0].program, u.install / mainName);
    EXPECT_TRUE(u.starter.requests[0].args.empty());
    EXPECT_EQ(u.starter.requests[0].workingDir, u.install);
    EXPECT_FALSE(fs::exists(u.staging));
    EXPECT_EQ(u.logLines(),
        (std::vector<std::string> {
            "开始更新：pid=0 staging=" + u.staging.string() + " install=" + u.install.string() + " exe=" + mainName,
            "文件覆盖完成",
            "已重新启动 " + (u.install / mainName).string() + "（pid=4242）",
        }));
}

TEST(UpdateHelper, OwnFileIsSkippedInAnyCaseAtAnyDepth)
{
    Update u;
    writeFile(u.staging / "沐澜声ai同传翻译_更新助手", "new helper");
    writeFile(u.staging / "tools" / "沐澜声Ai同传翻译_更新助手", "nested helper");
    writeFile(u.staging / "沐澜声AI同传翻译_更新助手" / "inside.txt", "inside");
    writeFile(u.staging / "z.txt", "z");

    auto entries = walkStaging(u.staging, helperName);
    ASSERT_TRUE(entries) << entries.error().message();
    std::vector<std::string> order;
    for (auto& e : *entries)
        order.push_back(e.relative + (e.folder ? "/" : ""));
    // Lexical order, folders first; the folder of the helper's name is
    // walked, not listed.
    EXPECT_EQ(order,
        (std::vector<std::string> { "tools/", "z.txt", "沐澜声AI同传翻译_更新助手/inside.txt" }));

    // The running helper's file is a file, so the folder of its name cannot
    // be made: the update stops and nothing changes.
    auto before = snapshot(u.install);
    EXPECT_EQ(u.run(), 1);
    EXPECT_EQ(snapshot(u.install), before);

    fs::remove_all(u.staging / "沐澜声AI同传翻译_更新助手");
    EXPECT_EQ(u.run(), 0);
    EXPECT_EQ(readFile(u.install / helperName), "running helper");
    EXPECT_FALSE(fs::exists(u.install / "tools" / "沐澜声Ai同传翻译_更新助手"));
    EXPECT_EQ(readFile(u.install / "z.txt"), "z");
}

TEST(UpdateHelper, MissingArgumentsOrStagingStopWithoutRestart)
{
    Update u;
    auto o = u.options();
    o.staging.clear();
    EXPECT_EQ(u.run(o), 1);
    EXPECT_EQ(u.lastLog(), "缺少必要参数：staging=\"\" install=\"" + u.install.string() + "\"");

    // No staging folder at all.
    EXPECT_EQ(u.run(), 1);
    EXPECT_EQ(u.lastLog(), "覆盖安装目录失败：lstat " + u.staging.string() + ": No such file or directory");
    EXPECT_TRUE(u.starter.requests.empty());
}

// A copy that fails after others were written puts everything back; a
// file whose copy fails is tried 20 times, each try followed by a pause, and
// one whose next try succeeds goes on.
TEST(UpdateHelper, FailureMidwayPutsEveryFileBack)
{
    for (int comesBackAfter : { 0, 3 }) {
        SCOPED_TRACE(comesBackAfter == 0 ? "a staged file that stays away" : "one back after 3 pauses");
        Update u;
        writeFile(u.install / "a.txt", "old a");
        writeFile(u.install / "m" / "x.txt", "old x");
        writeFile(u.staging / "a.txt", "new a");
        writeFile(u.staging / "m" / "x.txt", "new x");
        writeFile(u.staging / "n" / "deep" / "y.txt", "new y");
        writeFile(u.staging / mainName, "new main");
        writeFile(u.staging / "z.txt", "new z");
        auto before = snapshot(u.install);

        // z.txt goes once the files before it are written; the test puts it
        // back while the helper pauses.
        UpdateContext ctx { .clock = u.clock, .starter = u.starter, .log = *u.log, .ownName = helperName };
        ctx.fault = [&](std::string_view point, int count) {
            if (point == "staged" && count == 3)
                fs::rename(u.staging / "z.txt", u.tmp.path / "z.txt");
        };
        auto done = std::async(std::launch::async, [&] { return runUpdate(u.options(), ctx); });
        int pauses = 0;
        for (std::uint64_t handled = u.clock.sleepsStarted();
             done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;) {
            if (u.clock.sleepsStarted() > handled && u.clock.sleepers() > 0) {
                ++handled;
                if (++pauses == comesBackAfter)
                    fs::rename(u.tmp.path / "z.txt", u.staging / "z.txt");
                u.clock.advance(250ms);
            }
        }
        const int code = done.get();
        if (comesBackAfter == 0) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(pauses, 20); // 20 attempts, each followed by a pause
            // The same files, the same inodes: what was written is gone.
            EXPECT_EQ(snapshot(u.install), before);
            EXPECT_TRUE(u.starter.requests.empty());
            EXPECT_TRUE(fs::exists(u.staging / "a.txt"));
            auto last = u.lastLog();
            EXPECT_TRUE(last.starts_with("覆盖安装目录失败：复制 " + (u.staging / "z.txt").string() + " -> "
                + (u.install / "z.txt").string() + " 失败："))
                << last;
        } else {
            EXPECT_EQ(code, 0) << u.lastLog();
            EXPECT_EQ(pauses, comesBackAfter);
            EXPECT_EQ(readFile(u.install / "z.txt"), "new z");
            EXPECT_EQ(readFile(u.install / "n" / "deep" / "y.txt"), "new y");
        }
    }
}

// What no attempt can change is refused at once, before anything is
// written: a folder where the update brings a file, a file named like the
// journal at the top.
TEST(UpdateHelper, WhatNoAttemptCanChangeIsRefusedAtOnce)
{
    struct Case {
        const char* what;
        std::function<void(Update&)> prepare;
        std::string said; // the log's last line, after the staging folder
    };
    const Case cases[] = {
        { "a folder where a file goes", [](Update& u) { writeFile(u.install / "z.txt" / "keep", "blocked"); },
            "覆盖安装目录失败：复制 {staging}/z.txt -> {install}/z.txt 失败：replace z.txt: Is a directory" },
        { "a file named like the journal",
            [](Update& u) { writeFile(u.staging / ".simulTalk_update.journal", "not a journal"); },
            "覆盖安装目录失败：更新文件里不能有跟更新记录同名的文件：{staging}/.simulTalk_update.journal" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Update u;
        writeFile(u.install / "a.txt", "old a");
        writeFile(u.staging / "a.txt", "new a");
        writeFile(u.staging / "z.txt", "new z");
        c.prepare(u);
        const auto before = snapshot(u.install);
        int pauses = -1;
        EXPECT_EQ(u.run(u.options(), &pauses), 1);
        EXPECT_EQ(pauses, 0);
        EXPECT_EQ(snapshot(u.install), before);
        EXPECT_TRUE(u.starter.requests.empty());
        const std::string said
            = core::replaceAll(core::replaceAll(c.said, "{staging}", u.staging.string()), "{install}", u.install.string());
        EXPECT_EQ(u.lastLog(), said);
    }
}

TEST(UpdateHelper, AFailedWriteIsReportedAndLeavesTheTargetAsItWas)
{
    Update u;
    writeFile(u.install / "big.bin", "old content");
    writeFile(u.staging / "big.bin", std::string(64 * 1024, 'x'));
    auto before = snapshot(u.install);
    // A file-size limit makes the write fail part-way, as a full disk would.
    // It is set in a child process, so the test's own process keeps none.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bool failed = false;
        {
            auto tree = InstallTree::open(u.install);
            failed = tree && (!tree->stageFile("big.bin", u.staging / "big.bin") || !tree->apply());
        }
        ::_exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the short write passed as success";
    EXPECT_EQ(snapshot(u.install), before); // no temporary file left, the old file untouched
}

TEST(UpdateHelper, NothingIsWrittenOutsideTheInstallation)
{
    struct Case {
        const char* name;
        std::function<void(Update&)> prepare;
        int exit;
    };
    const Case cases[] = {
        { "staging link to a file",
            [](Update& u) {
                writeFile(u.staging / "a.txt", "a");
                fs::create_symlink(u.outside / "keep.txt", u.staging / "b.txt");
            },
            1 },
        { "staging link to a folder",
            [](Update& u) {
                fs::create_directories(u.staging);
                fs::create_directory_symlink(u.outside, u.staging / "assets");
            },
            1 },
        { "installation folder is a link out",
            [](Update& u) {
                fs::create_directory_symlink(u.outside, u.install / "assets");
                writeFile(u.staging / "assets" / "keep.txt", "overwritten");
            },
            1 },
        { "installation file is a link out",
            [](Update& u) {
                fs::create_symlink(u.outside / "keep.txt", u.install / "keep.txt");
                writeFile(u.staging / "keep.txt", "replaces the link only");
            },
            0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Update u;
        c.prepare(u);
        auto outsideBefore = snapshot(u.outside);
        EXPECT_EQ(u.run(), c.exit) << u.lastLog();
        EXPECT_EQ(snapshot(u.outside), outsideBefore);
        EXPECT_EQ(readFile(u.outside / "keep.txt"), "outside");
    }

    // Below the tree's handle no path climbs out, whatever it is given.
    Update u;
    writeFile(u.staging / "f", "x");
    auto tree = InstallTree::open(u.install);
    ASSERT_TRUE(tree);
    for (const std::string& rel : std::vector<std::string> { "../outside/keep.txt", "a/../../outside/keep.txt",
             "/etc/passwd", "./a", "a//b", "", "a\nb", std::string("..\0", 3), ".simulTalk_update.journal" }) {
        EXPECT_FALSE(tree->stageFile(rel, u.staging / "f")) << rel;
        EXPECT_FALSE(tree->makeFolder(rel)) << rel;
    }
    EXPECT_EQ(readFile(u.outside / "keep.txt"), "outside");
}

TEST(UpdateHelper, RefusesAProgramNameOutsideTheInstallation)
{
    for (std::string exe : std::vector<std::string> { "../outside/keep.txt", "/bin/true", ".", "..", "sub/" + mainName, "missing", "" }) {
        SCOPED_TRACE(exe);
        Update u;
        writeFile(u.staging / "a.txt", "a");
        auto o = u.options();
        o.exe = exe;
        auto before = snapshot(u.install);
        EXPECT_EQ(u.run(o), 1);
        EXPECT_EQ(snapshot(u.install), before);
        EXPECT_TRUE(u.starter.requests.empty());
        EXPECT_TRUE(fs::exists(u.staging / "a.txt"));
    }

    // Another program of the installation is started when named.
    Update u;
    writeFile(u.install / "other", "other program");
    writeFile(u.staging / "a.txt", "a");
    auto o = u.options();
    o.exe = "other";
    EXPECT_EQ(u.run(o), 0);
    ASSERT_EQ(u.starter.requests.size(), 1u);
    EXPECT_EQ(u.starter.requests[0].program, u.install / "other");
}

TEST(UpdateHelper, AnUpdateMayBringOrRenameTheMainProgram)
{
    Update u;
    writeFile(u.staging / "新主程序", "renamed main");
    writeFile(u.staging / "a.txt", "a");
    auto o = u.options();
    o.exe = "新主程序";
    EXPECT_EQ(u.run(o), 0) << u.lastLog();
    EXPECT_EQ(readFile(u.install / "新主程序"), "renamed main");
    ASSERT_EQ(u.starter.requests.size(), 1u);
    EXPECT_EQ(u.starter.requests[0].program, u.install / "新主程序");

    // Named by neither: refused before anything is copied.
    Update none;
    writeFile(none.staging / "a.txt", "a");
    auto before = snapshot(none.install);
    o = none.options();
    o.exe = "别的程序";
    EXPECT_EQ(none.run(o), 1);
    EXPECT_EQ(none.lastLog(), "安装目录和更新文件里都没有主程序文件：" + (none.install / "别的程序").string());
    EXPECT_EQ(snapshot(none.install), before);
}

// Every file of the installation changed and new ones in a new folder, as a
// release brings them.
void stageRelease(Update& u)
{
    for (const char* name : { "a.txt", "b.txt", "c.txt", "assets/x1", "assets/x2", "assets/x3" }) {
        writeFile(u.install / name, std::string("old ") + name);
        writeFile(u.staging / name, std::string("new ") + name);
    }
    for (const char* name : { "added/n1", "added/n2", "added/deep/n3" })
        writeFile(u.staging / name, std::string("new ") + name);
    writeFile(u.staging / mainName, "new main");
}

// The helper in a child process, ended with SIGKILL at `point` as a kill or
// a power cut would end it.
void runKilledAt(Update& u, const std::string& point, int count)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UpdateContext ctx { .clock = u.clock, .starter = u.starter, .log = *u.log, .ownName = helperName };
        ctx.fault = [&](std::string_view p, int c) {
            if (p == point && c == count)
                ::raise(SIGKILL);
        };
        runUpdate(u.options(), ctx);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not cut short at " << point;
}

// The tree by content and mode, whatever the inodes.
std::map<std::string, std::string> contents(const fs::path& root)
{
    auto out = snapshot(root);
    for (auto& [rel, what] : out)
        if (auto ino = what.rfind(" ino"); ino != std::string::npos)
            what.resize(ino);
    return out;
}

std::vector<std::string> hiddenNames(const fs::path& root)
{
    std::vector<std::string> out;
    for (auto& [rel, what] : snapshot(root))
        for (const auto& part : fs::path(rel))
            if (part.string().starts_with("."))
                out.push_back(rel);
    return out;
}

// The installation before and after a whole update of the release.
std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> wholeUpdateTrees()
{
    Update whole;
    stageRelease(whole);
    auto oldTree = contents(whole.install);
    EXPECT_EQ(whole.run(), 0) << whole.lastLog();
    return { std::move(oldTree), contents(whole.install) };
}

TEST(UpdateHelper, ARunCutShortIsFinishedOrUndoneByTheNextRunOrTheRecovery)
{
    const auto [oldTree, newTree] = wholeUpdateTrees();
    ASSERT_NE(oldTree, newTree);

    struct Case {
        std::string point;
        int count;
        bool updated; // the recovery keeps the update
        int files;    // the files the journal names
    };
    // 10 files in all, 7 of them replacing one; the main program goes last.
    // The journal names every file before the first is written.
    const Case cases[] = {
        { "journaled", 10, false, 10 },
        { "staged", 4, false, 10 },
        { "flushed", 10, false, 10 },
        { "kept-aside", 1, false, 10 }, // the first old file kept aside
        { "replaced", 5, false, 10 },   // half-way
        { "replaced", 10, true, 10 },   // all in place, not yet marked done
        { "committed", 10, true, 10 },
        { "copied", 1, true, 0 }, // before the log's last line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point + ":" + std::to_string(c.count));
        for (bool byHelper : { false, true }) {
            SCOPED_TRACE(byHelper ? "next run of the helper" : "recovery at the program's start");
            Update u;
            stageRelease(u);
            runKilledAt(u, c.point, c.count);
            const auto cut = hiddenNames(u.install);
            if (c.point != "copied") {
                EXPECT_FALSE(cut.empty()) << "the cut left nothing to recover";
                EXPECT_NE(contents(u.install), oldTree);
            }
            for (const auto& name : cut)
                EXPECT_EQ(name.find('%'), std::string::npos) << name;

            if (byHelper) {
                EXPECT_EQ(u.run(), 0) << u.lastLog();
                EXPECT_EQ(contents(u.install), newTree);
                EXPECT_EQ(u.starter.requests.size(), 1u);
                if (c.point != "copied") {
                    auto lines = u.logLines();
                    const std::string said = c.updated
                        ? "上次更新已经完成：已删除更新留下的临时文件（" + std::to_string(c.files) + " 个文件）"
                        : "上次更新没有完成：已恢复为更新前的文件（" + std::to_string(c.files)
                            + " 个），并删除了更新留下的临时文件";
                    EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end()) << said;
                }
            } else {
                auto r = recoverInstall(u.install);
                ASSERT_TRUE(r) << r.error().message();
                EXPECT_EQ(r->outcome, c.point == "copied" ? Recovery::Nothing
                        : c.updated                   ? Recovery::Finished
                                                      : Recovery::RolledBack);
                EXPECT_EQ(contents(u.install), c.updated ? newTree : oldTree);
                // Once is enough.
                EXPECT_EQ(recoverInstall(u.install)->outcome, Recovery::Nothing);
            }
            EXPECT_EQ(hiddenNames(u.install), std::vector<std::string> {});
        }
    }
}

// The recovery in a child process, ended with SIGKILL at `point` as a kill
// of the program during its start would end it.
void recoverKilledAt(const fs::path& install, const std::string& point, int count)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto found = takeUnfinishedUpdate(install);
        if (found && std::holds_alternative<UnfinishedUpdate>(*found))
            std::get<UnfinishedUpdate>(std::move(*found)).recover([&](std::string_view p, int c) {
                if (p == point && c == count)
                    ::raise(SIGKILL);
            });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the recovery was not cut short at " << point;
}

TEST(UpdateHelper, ARecoveryCutShortIsCarriedOnTheSameWay)
{
    const auto [oldTree, newTree] = wholeUpdateTrees();
    ASSERT_NE(oldTree, newTree);

    struct Case {
        std::string helperPoint; // where the helper was stopped
        int helperCount;
        std::string recoveryPoint; // where the recovery of that was stopped
        int recoveryCount;
        bool updated; // the way the first recovery took
    };
    // Half-way through a rollback the files alone look like an update that
    // only has old files left to drop; the journal says which way it went.
    const Case cases[] = {
        { "replaced", 5, "restored", 1, false },
        { "replaced", 5, "restored", 5, false }, // every waiting file dropped, none put back
        { "replaced", 5, "restored", 7, false },
        { "replaced", 9, "restored", 2, false },
        { "staged", 10, "restored", 10, false },
        { "replaced", 10, "cleaned", 4, true },
        { "committed", 10, "cleaned", 9, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.helperPoint + ":" + std::to_string(c.helperCount) + " then " + c.recoveryPoint + ":"
            + std::to_string(c.recoveryCount));
        Update u;
        stageRelease(u);
        runKilledAt(u, c.helperPoint, c.helperCount);
        recoverKilledAt(u.install, c.recoveryPoint, c.recoveryCount);
        auto r = recoverInstall(u.install);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->outcome, c.updated ? Recovery::Finished : Recovery::RolledBack);
        EXPECT_EQ(contents(u.install), c.updated ? newTree : oldTree);
        EXPECT_EQ(hiddenNames(u.install), std::vector<std::string> {});
    }
}

// A recovery that cannot write its way back in the journal (a full disk)
// does not start back: stopped half-way, the folder would look like an
// update whose every file is in place, and the next recovery would finish
// it over the files already put back. It leaves the folder as it found it,
// and the next recovery takes the way back whole.
TEST(UpdateHelper, AWayBackThatCannotBeRecordedIsNotStarted)
{
    Update u;
    stageRelease(u);
    const auto oldTree = contents(u.install);
    runKilledAt(u, "replaced", 5);
    const auto cut = snapshot(u.install);
    const auto journalSize = fs::file_size(u.install / ".simulTalk_update.journal");
    // The file-size limit stops every write past the journal's end; it is
    // set in a child process, so the test's own process keeps none.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { journalSize, journalSize };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = recoverInstall(u.install);
        const bool left = r && r->outcome == Recovery::Unfinished && !r->why.empty()
            && recoveryLogLine(*r).starts_with("上次更新没有完成，恢复步骤写不进更新记录");
        ::_exit(left ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recovery went on without its mark";
    EXPECT_EQ(snapshot(u.install), cut) << "nothing undone, the journal kept";

    auto r = recoverInstall(u.install);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->outcome, Recovery::RolledBack);
    EXPECT_EQ(contents(u.install), oldTree);
    EXPECT_EQ(hiddenNames(u.install), std::vector<std::string> {});
}

// A line of the journal cut short, by a full disk that took part of the
// way back's mark or by a power cut in the middle of its write, must not
// run into the next line: the mark written after it would be one nothing
// recognises, and a recovery stopped half-way back would then be taken for
// an update whose every file is in place, and finished over the files
// already put back.
TEST(UpdateHelper, AJournalLineCutShortDoesNotSpoilTheNextOne)
{
    const std::string torn = "rollbac"; // the mark's first 7 bytes
    for (bool fullDisk : { true, false }) {
        SCOPED_TRACE(fullDisk ? "a start on a full disk" : "a power cut in the middle of the write");
        Update u;
        stageRelease(u);
        const auto oldTree = contents(u.install);
        // The update killed after 2 of its 10 files went in place.
        runKilledAt(u, "replaced", 2);
        const fs::path journal = u.install / ".simulTalk_update.journal";
        const auto journalSize = fs::file_size(journal);
        if (fullDisk) {
            // The disk takes 7 more bytes: the write of the mark comes back
            // short, the rest of it fails. A file-size limit does that; it is
            // set in a child process, so the test's own process keeps none.
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit { journalSize + torn.size(), journalSize + torn.size() };
                ::setrlimit(RLIMIT_FSIZE, &limit);
                auto r = recoverInstall(u.install);
                ::_exit(r && r->outcome == Recovery::Unfinished ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recovery went on without its mark";
        } else {
            std::ofstream(journal, std::ios::app) << torn;
        }
        // Space again: the next start goes back, and is killed once 8 files
        // are back, every file but the 2 in place.
        recoverKilledAt(u.install, "restored", 8);
        EXPECT_EQ(readFile(journal).find(torn + "rollback"), std::string::npos) << readFile(journal);
        // The start after that carries the way back on.
        auto r = recoverInstall(u.install);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->outcome, Recovery::RolledBack);
        EXPECT_EQ(contents(u.install), oldTree);
        EXPECT_EQ(hiddenNames(u.install), std::vector<std::string> {});
    }
}

TEST(UpdateHelper, TheRecoveryLeavesALiveRunAndForeignFilesAlone)
{
    Update u;
    stageRelease(u);
    writeFile(u.install / ".a.txt.old-1-1", "the user's own file of that name");
    EXPECT_EQ(recoverInstall(u.install)->outcome, Recovery::Nothing) << "no journal, nothing to do";

    // A run at work holds the journal: a start of the program meanwhile
    // changes nothing.
    {
        auto tree = InstallTree::open(u.install);
        ASSERT_TRUE(tree) << tree.error().message();
        ASSERT_TRUE(tree->stageFile("a.txt", u.staging / "a.txt"));
        auto during = snapshot(u.install);
        auto r = recoverInstall(u.install);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Recovery::Busy);
        EXPECT_EQ(snapshot(u.install), during);
        EXPECT_FALSE(InstallTree::open(u.install)) << "a second run beside it";
    }
    EXPECT_EQ(readFile(u.install / "a.txt"), "old a.txt");
    EXPECT_EQ(readFile(u.install / ".a.txt.old-1-1"), "the user's own file of that name");

    // A journal naming files that are not the transaction's own forms
    // touches none of them.
    writeFile(u.install / ".simulTalk_update.journal",
        "simultalk update journal 1\nfile\ta.txt\tb.txt\t\nfile\t../outside/keep.txt\t.keep.txt.update-1-1\t\n"
        "staged\n");
    auto r = recoverInstall(u.install);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Recovery::Finished);
    EXPECT_EQ(readFile(u.install / "a.txt"), "old a.txt");
    EXPECT_EQ(readFile(u.install / "b.txt"), "old b.txt");
    EXPECT_EQ(readFile(u.outside / "keep.txt"), "outside");
    EXPECT_FALSE(fs::exists(u.install / ".simulTalk_update.journal"));

    // A file of that name that is no journal of ours stays, and says so.
    writeFile(u.install / ".simulTalk_update.journal", "something else\n");
    EXPECT_FALSE(recoverInstall(u.install));
    EXPECT_TRUE(fs::exists(u.install / ".simulTalk_update.journal"));
}

TEST(UpdateHelper, RefusesStagingThatIsInsideOrHoldsTheInstallation)
{
    struct Case {
        const char* name;
        fs::path (*staging)(const fs::path& install);
    };
    const Case cases[] = {
        { "the same folder", [](const fs::path& i) { return i; } },
        { "the same folder spelled otherwise", [](const fs::path& i) { return i / "assets" / ".."; } },
        { "inside the installation", [](const fs::path& i) { return i / "update"; } },
        { "holding the installation", [](const fs::path& i) { return i.parent_path(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Update u;
        writeFile(u.install / "assets" / "a.txt", "a");
        writeFile(u.install / "update" / "a.txt", "staged a");
        auto o = u.options();
        o.staging = c.staging(u.install).string();
        auto before = snapshot(u.install);
        EXPECT_EQ(u.run(o), 1);
        EXPECT_EQ(snapshot(u.install), before);
        EXPECT_TRUE(u.lastLog().starts_with("覆盖安装目录失败：暂存目录和安装目录不能相同或互相包含")) << u.lastLog();
        EXPECT_TRUE(u.starter.requests.empty());
    }
}

TEST(UpdateHelper, RestartFailureKeepsTheStagingFolder)
{
    Update u;
    writeFile(u.staging / "a.txt", "a");
    u.starter.result = core::fail("start: permission denied");
    EXPECT_EQ(u.run(), 1);
    EXPECT_EQ(u.lastLog(), "重新启动主程序失败：start: permission denied");
    EXPECT_EQ(readFile(u.install / "a.txt"), "a");
    EXPECT_TRUE(fs::exists(u.staging / "a.txt"));
}

TEST(UpdateLog, LinesAppendToTheFileOrGoToTheFallback)
{
    std::tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(formatLogLine(t, "文件覆盖完成"), "2026/01/05 07:03:09 文件覆盖完成\n");

    TempDir tmp;
    auto now = [] { return std::time_t(1765788962); };
    std::tm local {};
    std::time_t at = now();
    localtime_r(&at, &local);
    auto stamp = formatLogLine(local, "");
    stamp.pop_back();

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    auto readPipe = [&] {
        char buf[4096];
        ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    };
    {
        UpdateLog first(tmp.path, pipeFds[1], now);
        EXPECT_TRUE(first.toFile());
        first.line("one");
    }
    {
        UpdateLog second(tmp.path, pipeFds[1], now);
        second.line("two");
    }
    auto file = tmp.path / "simulTalk_updater.log";
    EXPECT_EQ(readFile(file), stamp + "one\n" + stamp + "two\n");
    // 0644 under any usual mask: the owner writes, nobody executes.
    auto mode = fs::status(file).permissions() & fs::perms::all;
    EXPECT_EQ(mode & ~fs::perms(0644), fs::perms::none);
    EXPECT_NE(mode & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(readPipe(), "");

    // A link planted under the name in the shared folder is not followed.
    TempDir shared;
    writeFile(shared.path / "victim", "precious");
    fs::create_symlink(shared.path / "victim", shared.path / "simulTalk_updater.log");
    {
        UpdateLog planted(shared.path, pipeFds[1], now);
        EXPECT_FALSE(planted.toFile());
        planted.line("three");
    }
    EXPECT_EQ(readFile(shared.path / "victim"), "precious");
    EXPECT_EQ(readPipe(), stamp + "three\n");

    // A folder that does not exist: the fallback again.
    {
        UpdateLog missing(tmp.path / "missing", pipeFds[1], now);
        missing.line("four");
    }
    EXPECT_EQ(readPipe(), stamp + "four\n");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

} // namespace
