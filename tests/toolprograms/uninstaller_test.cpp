/*
 * Runs the uninstaller's two stages inside the test process, against a temporary tree that stands
 * for a user's home, configuration, data, cache and temporary folders. The first stage is given
 * the path of the uninstaller's own binary; it asks, checks that the product is not in use and
 * starts a private copy through a recording starter, so no second process runs here. The second
 * stage is called directly with an installation folder, removes what it finds and fills a report,
 * after which the traces go and the report can be written out. Message boxes, package operations
 * and the clock are test doubles, so answers, failures and pauses are set by each test. The tests
 * compare the boxes shown, the files left, the report text and the exit status.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "internal/toolprograms/Uninstaller.h"
#include "internal/platform/UninstallEntry.h"
#include "tests/toolprograms/ToolFixtures.h"

namespace {

using namespace toolprograms;
using namespace toolprograms::test;
using platform::BoxIcon;

// Stands in for the user at the message boxes. Answers are used up in order, one for each box, and
// once the queue is empty a box gets its own default; a test that sets no answers therefore also
// checks which default the code chose.
struct ScriptedBoxes final : platform::MessageBoxes {
    std::deque<bool> answers; // then each box's default
    std::vector<platform::MessageBox> shown;
    bool show(const platform::MessageBox& box) override
    {
        // Recorded before the answer is picked, so a box answered by its default still appears in
        // texts().
        shown.push_back(box);
        if (answers.empty())
            return box.defaultYes;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (auto& b : shown)
            out.push_back(b.text);
        return out;
    }
};

// A package whose folders all lie under root and whose failures a test can set. It does real file
// removal in the temporary tree, so tests can check the disk as well as the calls recorded here.
struct FakePackage final : InstallPackage {
    fs::path root;
    // Empty unless a test sets it, which stands for an installation whose folder was not recorded.
    std::string location;
    std::set<fs::path> inUse;
    int failingRemovals = 0; // removeInstall fails this often first
    // What a removal that works takes away: the whole folder, as for a
    // folder of the product's name.
    std::function<void(const fs::path&)> removes = [](const fs::path& folder) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    };
    // Counts attempts, failed ones included, while removed lists only the folders whose removal
    // succeeded.
    int removals = 0;
    std::vector<std::string> removed;
    bool unregistered = false;

    std::string installedLocation() override { return location; }
    core::Result<> unregister() override
    {
        // Also switches createdFolders() to an empty list, so code that wants that list has to ask
        // for it before it unregisters.
        unregistered = true;
        std::error_code ec;
        // Takes away the entry file but not the folder around it; the tests expect that folder to
        // be gone too, so the code under test has to remove it.
        fs::remove(platform::uninstallEntryPathIn(root / "data"), ec);
        return {};
    }
    fs::path desktopShortcut() override { return root / "Desktop" / "沐澜声AI同传翻译.desktop"; }
    fs::path startMenuDir() override { return root / "data" / "applications" / "沐澜声AI同传翻译"; }
    bool fileInUse(const fs::path& f) override { return inUse.contains(f); }
    core::Result<> removeInstall(const fs::path& folder) override
    {
        ++removals;
        // With failingRemovals = 3, calls one to three fail with "busy" and the fourth goes
        // through.
        if (removals <= failingRemovals)
            return core::fail("busy");
        removed.push_back(folder.string());
        removes(folder);
        return {};
    }
    std::vector<fs::path> created;
    // Models a list that is lost with the registration. If the uninstaller read it after
    // unregister(), it would get nothing and the folders in
    // RemovesTheEmptyFoldersTheInstallationMade would stay.
    std::vector<fs::path> createdFolders() override { return unregistered ? std::vector<fs::path> {} : created; }
};

// These texts are compared whole with the boxes shown, so a change of wording or punctuation in
// the uninstaller has to be made here as well.
const std::string confirmText = "确定要卸载沐澜声AI同传翻译吗？";
const std::string dataText = "是否同时删除这台电脑上保存的软件设置和登录信息？\n\n"
                             "（会议场景、术语、热词等保存在账号里的内容不受影响，重新安装后登录即可恢复。）";
const std::string doneText = "沐澜声AI同传翻译已卸载。";

// A user's folders in a temporary prefix, with links, an installation and
// the user's data in place.
struct Uninstall {
    // Declared first because env and install are built from its path, and members are initialised
    // in the order of their declaration.
    TempDir tmp;
    core::Environment env { { "HOME", (tmp.path / "home").string() },
        { "XDG_CONFIG_HOME", (tmp.path / "config").string() }, { "XDG_DATA_HOME", (tmp.path / "data").string() },
        { "XDG_CACHE_HOME", (tmp.path / "cache").string() }, { "TMPDIR", (tmp.path / "tmp").string() } };
    fs::path install = tmp.path / "apps" / "沐澜声AI同传翻译";
    core::ManualClock clock;
    ScriptedBoxes boxes;
    RecordingStarter starter;
    FakePackage package;

    // Lays out what an installation and its use leave behind, next to files of other programs. The
    // cache file "other/kept" and the icon "other.png" are there to show that the removal picks by
    // name and does not clear whole shared folders.
    Uninstall()
    {
        package.root = tmp.path;
        writeFile(install / "沐澜声AI同传翻译", "main");
        writeFile(install / "卸载沐澜声AI同传翻译", "uninstaller binary");
        writeFile(package.desktopShortcut(), "[Desktop Entry]");
        writeFile(package.startMenuDir() / "卸载沐澜声AI同传翻译.desktop", "[Desktop Entry]");
        writeFile(tmp.path / "config" / "com.simultalk" / "preferences.json", "{}");
        writeFile(tmp.path / "home" / ".simulTalk" / "login.json", "{}");
        for (const char* app : { "com.simultalk", "com.simultalk.installer", "com.simultalk.tools" })
            writeFile(tmp.path / "cache" / app / "gl-programs", "binaries");
        writeFile(tmp.path / "cache" / "other" / "kept", "not ours");
        for (const char* icon : { "48x48/apps/com.simultalk.png", "scalable/apps/com.simultalk.svg", "48x48/apps/other.png" })
            writeFile(tmp.path / "data" / "icons" / "hicolor" / icon, "icon");
        fs::create_directories(tmp.path / "tmp");
        writeFile(platform::uninstallEntryPathIn(tmp.path / "data"), "{}");
    }
    UninstallContext context()
    {
        // The pid 777 is a marker that the first-stage tests look for again, in the name of the
        // private copy and in its -parent argument.
        return { .env = env, .clock = clock, .boxes = boxes, .starter = starter, .package = package, .selfPid = 777 };
    }
    // Runs the second stage to its end, then removes the traces, and returns how often the manual
    // clock had to be moved on by 500 ms. That number is the count of pauses: 0 when the folder
    // goes at the first try, 3 when three tries fail first.
    int finishRun(const std::string& folder)
    {
        auto ctx = context();
        // As the program does: the traces go once the boxes are gone.
        int steps = runWithManualTime(clock, std::chrono::milliseconds(500), [&] { report = finish(folder, 0, ctx); });
        removeTraces(env, report);
        return steps;
    }
    // Filled by finishRun() and read by terminal(), so finishRun() has to come first; before it
    // the report is empty.
    UninstallReport report;
    // What writeReport puts on the terminal, and its exit code.
    struct Terminal {
        std::string out, err;
        int code = -1;
    };
    Terminal terminal() const
    {
        // The write ends stay open in this process, so reading an empty pipe would block for good;
        // O_NONBLOCK makes that read fail at once and leaves the text empty.
        int out[2], err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
        Terminal t;
        // Nothing reads while the report is being written, so it has to fit into the pipe's
        // buffer. One read of at most 8192 bytes then fetches it; a longer report would be cut off
        // here.
        t.code = writeReport(report, out[1], err[1]);
        for (auto [fd, text] : { std::pair { out[0], &t.out }, std::pair { err[0], &t.err } }) {
            char buf[8192];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                text->assign(buf, static_cast<std::size_t>(n));
        }
        for (int fd : { out[0], out[1], err[0], err[1] })
            ::close(fd);
        return t;
    }
    bool userDataLeft() const
    {
        // True only while both places still exist, so losing either the settings or the login
        // folder counts as data lost.
        return fs::exists(tmp.path / "config" / "com.simultalk") && fs::exists(tmp.path / "home" / ".simulTalk");
    }
};

TEST(UninstallerFinish, RemovesLinksEntryFilesAndAsksAboutUserData)
{
    // Both answers run through the same checks, since the answer may affect nothing but the two
    // user data folders and the part of the report that names them.
    for (bool removeData : { true, false }) {
        SCOPED_TRACE(removeData ? "Yes" : "No");
        Uninstall u;
        // Answers the question about user data; the closing box finds the queue empty and gets its
        // default.
        u.boxes.answers = { removeData };
        EXPECT_EQ(u.finishRun(u.install.string()), 0);
        EXPECT_FALSE(fs::exists(u.package.desktopShortcut()));
        EXPECT_FALSE(fs::exists(u.package.startMenuDir()));
        // The menu's parent folder is now empty but stays, because this package lists no folders
        // as created by the installation.
        EXPECT_TRUE(fs::exists(u.package.startMenuDir().parent_path()));
        EXPECT_TRUE(u.package.unregistered);
        EXPECT_FALSE(fs::exists(platform::uninstallEntryPathIn(u.tmp.path / "data").parent_path()));
        for (const char* app : { "com.simultalk", "com.simultalk.installer", "com.simultalk.tools" })
            EXPECT_FALSE(fs::exists(u.tmp.path / "cache" / app)) << app << ": caches go either way";
        EXPECT_TRUE(fs::exists(u.tmp.path / "cache" / "other" / "kept"));
        const fs::path theme = u.tmp.path / "data" / "icons" / "hicolor";
        EXPECT_FALSE(fs::exists(theme / "48x48/apps/com.simultalk.png"));
        EXPECT_FALSE(fs::exists(theme / "scalable/apps/com.simultalk.svg"));
        EXPECT_TRUE(fs::exists(theme / "48x48/apps/other.png")) << "another program's icon stays";
        EXPECT_EQ(u.package.removed, std::vector<std::string> { u.install.string() });
        EXPECT_EQ(u.boxes.texts(), (std::vector<std::string> { dataText, doneText }));
        // An assertion that ends the test, because the lines below index into the vector.
        ASSERT_EQ(u.boxes.shown.size(), 2u);
        EXPECT_TRUE(u.boxes.shown[0].yesNo);
        EXPECT_FALSE(u.boxes.shown[0].defaultYes);
        EXPECT_EQ(u.boxes.shown[1].icon, BoxIcon::Information);
        for (auto& b : u.boxes.shown)
            EXPECT_EQ(b.title, "卸载沐澜声AI同传翻译");
        EXPECT_EQ(fs::exists(u.tmp.path / "config" / "com.simultalk"), !removeData);
        EXPECT_EQ(fs::exists(u.tmp.path / "home" / ".simulTalk"), !removeData);
        // Only the product's own folders go.
        EXPECT_TRUE(fs::exists(u.tmp.path / "config"));
        EXPECT_TRUE(fs::exists(u.tmp.path / "home"));

        // The terminal is told what went and what stayed.
        const std::string data = "设置和登录信息 " + (u.tmp.path / "config" / "com.simultalk").string() + "\n  "
            + "设置和登录信息 " + (u.tmp.path / "home" / ".simulTalk").string() + "\n";
        const std::string caches = "  缓存 " + (u.tmp.path / "cache" / "com.simultalk").string() + "\n  缓存 "
            + (u.tmp.path / "cache" / "com.simultalk.installer").string() + "\n  缓存 "
            + (u.tmp.path / "cache" / "com.simultalk.tools").string() + "\n";
        // The icons are reported as a count with their theme folder: three were placed, two carry
        // the product's name, so the line says 2.
        const std::string removed = "已删除：\n  桌面快捷方式 " + u.package.desktopShortcut().string() + "\n  开始菜单文件夹 "
            + u.package.startMenuDir().string() + "\n  图标 2 个（" + theme.string() + "）\n  卸载登记 "
            + platform::uninstallEntryPathIn(u.tmp.path / "data").string() + "\n  安装目录 " + u.install.string() + "\n";
        const auto t = u.terminal();
        // The user data changes its place as well as its heading. After Yes it stands among the
        // removed items, between the installation folder and the caches; after No the caches
        // follow the folder directly and the data comes last, under the heading for what was kept.
        EXPECT_EQ(t.out, removeData ? removed + "  " + data + caches : removed + caches + "已保留：\n  " + data);
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.code, 0);
    }
}

TEST(UninstallerFinish, FolderThatStaysGivesTheLeftoversBoxAfterTenTries)
{
    Uninstall u;
    // Far more failures than there are tries, so the folder is not removed in this run.
    u.package.failingRemovals = 1000;
    EXPECT_EQ(u.finishRun(u.install.string()), 10); // a pause after each of the ten
    EXPECT_EQ(u.package.removals, 10);
    EXPECT_EQ(u.boxes.texts(),
        (std::vector<std::string> {
            dataText, "沐澜声AI同传翻译已卸载，但安装目录里有文件没删干净，可以手动删除：\n" + u.install.string() }));
    EXPECT_EQ(u.boxes.shown.back().icon, BoxIcon::Warning);
    EXPECT_TRUE(u.userDataLeft()); // the default answer is No
    // The terminal gets the cause, and the status says it failed.
    const auto t = u.terminal();
    // The word "busy" is the error text from FakePackage::removeInstall, which shows that the
    // cause of the failure reaches the report.
    EXPECT_EQ(t.err, "没删掉：\n  安装目录 " + u.install.string() + " 里有文件没删干净：busy\n");
    EXPECT_NE(t.out.find("已删除：\n  桌面快捷方式 "), std::string::npos) << t.out;
    EXPECT_EQ(t.code, 1);

    // Success on a later try leaves no mark: three failures cost three pauses, the fourth call
    // works and the closing box is the ordinary one.
    Uninstall late;
    late.package.failingRemovals = 3;
    EXPECT_EQ(late.finishRun(late.install.string()), 3);
    EXPECT_EQ(late.boxes.texts().back(), doneText);
}

TEST(UninstallerFinish, WithoutAFolderUsesTheRecordedOneOrOnlyLinksAndEntry)
{
    Uninstall recorded;
    // The empty argument below makes finish() fall back on this recorded location.
    recorded.package.location = recorded.install.string();
    recorded.finishRun("");
    EXPECT_EQ(recorded.package.removed, std::vector<std::string> { recorded.install.string() });

    Uninstall none;
    // Neither an argument nor a recorded location: removeInstall must not be called at all, since
    // there is no folder that could rightly be passed to it, yet the links and the entry still go.
    none.finishRun("");
    EXPECT_EQ(none.package.removals, 0);
    EXPECT_EQ(none.terminal().out.find("安装目录"), std::string::npos) << "no folder, none removed";
    EXPECT_FALSE(fs::exists(none.package.desktopShortcut()));
    EXPECT_FALSE(fs::exists(none.package.startMenuDir()));
    EXPECT_TRUE(none.package.unregistered);
    EXPECT_TRUE(fs::exists(none.install / "沐澜声AI同传翻译"));
    EXPECT_EQ(none.boxes.texts(), (std::vector<std::string> { dataText, doneText }));
}

// The terminal names the installation folder only for what went of it.
TEST(UninstallerFinish, TheReportSaysWhatWentOfTheInstallationFolder)
{
    // Pairs what a removal really takes from the disk with the line the report should then hold.
    // In each case removeInstall returns success, so the report has to be based on what is left in
    // the folder and not on the result alone.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> removes;
        const char* said; // after the folder's name; nullptr: not named
    };
    const Case cases[] = {
        { "the whole folder", [](const fs::path& f) { fs::remove_all(f); }, "" },
        { "the product's files in a folder of another name",
            [](const fs::path& f) { fs::remove(f / "沐澜声AI同传翻译"); }, " 里的程序文件" },
        { "nothing of the product there", [](const fs::path&) {}, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Uninstall u;
        u.package.removes = c.removes;
        u.finishRun(u.install.string());
        std::vector<std::string> lines;
        // The report also lists links, icons and caches; only the lines about the installation
        // folder matter here.
        for (const auto& line : u.report.removed)
            if (line.starts_with("安装目录"))
                lines.push_back(line);
        std::vector<std::string> expected;
        if (c.said)
            expected.push_back("安装目录 " + u.install.string() + c.said);
        EXPECT_EQ(lines, expected);
    }
}

TEST(UninstallerFinish, RemovesTheEmptyFoldersTheInstallationMade)
{
    Uninstall u;
    const fs::path made = u.tmp.path / "home" / "Desktop";
    const fs::path madeTree = u.tmp.path / "made" / "deeper";
    const fs::path used = u.tmp.path / "used";
    fs::create_directories(made);
    fs::create_directories(madeTree);
    writeFile(used / "the user's file", "kept");
    // Listed outermost first, as the installer notes them.
    u.package.created = { u.tmp.path / "made", madeTree, made, used, u.tmp.path / "cache" };
    u.finishRun(u.install.string());
    EXPECT_FALSE(fs::exists(made));
    EXPECT_FALSE(fs::exists(u.tmp.path / "made")) << "emptied by its child";
    EXPECT_EQ(readFile(used / "the user's file"), "kept");
    EXPECT_TRUE(fs::exists(u.tmp.path / "cache" / "other" / "kept")) << "a folder that is not empty stays";
    EXPECT_TRUE(fs::exists(u.tmp.path / "home"));
}

TEST(UninstallerFirstStage, WithoutAWayToAskNothingIsRemovedTheNoticeNamesTheFlagAndItFails)
{
    Uninstall u;
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
    auto stream = platform::streamMessageBoxes(err[1]);
    auto ctx = u.context();
    // The same context except for the boxes, which now write to the pipe in place of the scripted
    // ones.
    UninstallContext headless { .env = ctx.env, .clock = ctx.clock, .boxes = *stream, .starter = ctx.starter,
        .package = ctx.package, .selfPid = ctx.selfPid };
    auto before = snapshot(u.tmp.path);
    const fs::path own = u.install / "卸载沐澜声AI同传翻译";
    // Differs from a user's No, which gives 0 in NoChangesNothing: here nobody could answer, and a
    // calling script must not take that for a finished uninstall.
    EXPECT_EQ(firstStage(own, headless), 1) << "nothing was removed: a failure";
    EXPECT_TRUE(u.starter.requests.empty());
    EXPECT_EQ(snapshot(u.tmp.path), before);
    char buf[4096];
    ssize_t n = ::read(err[0], buf, sizeof buf);
    const std::string said = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    EXPECT_NE(said.find("确定要卸载沐澜声AI同传翻译吗？（否）"), std::string::npos) << said;
    EXPECT_NE(said.find("请加上 -yes 再运行：\n\"" + own.string() + "\" -yes"), std::string::npos) << said;
    ::close(err[0]);
    ::close(err[1]);

    // Confirmed on the command line: not asked, the copy runs on this
    // terminal and is waited for, without waiting for this run in turn.
    Uninstall confirmed;
    auto yes = confirmed.context();
    yes.confirmed = true;
    EXPECT_EQ(firstStage(confirmed.install / "卸载沐澜声AI同传翻译", yes), 0);
    EXPECT_TRUE(confirmed.boxes.shown.empty());
    EXPECT_TRUE(confirmed.starter.requests.empty());
    ASSERT_EQ(confirmed.starter.waited.size(), 1u);
    // There is no -parent here, unlike the unconfirmed start. This run waits for the copy, so a
    // copy that waited for this process in turn would leave both waiting for each other.
    EXPECT_EQ(confirmed.starter.waited[0].args, (std::vector<std::string> { "-run", "-dir", confirmed.install.string() }));
    EXPECT_EQ(confirmed.starter.waited[0].workingDir, confirmed.tmp.path / "tmp");
    EXPECT_TRUE(fs::is_empty(confirmed.tmp.path / "tmp")) << "the copy's folder goes however the copy ended";
}

// With -yes the copy's status is the uninstall's: a failure it reported,
// or its own end cut short.
TEST(UninstallerFirstStage, ConfirmedTheCopysStatusIsTheUninstallsStatus)
{
    struct Case {
        const char* name;
        // What the starter reports for the copy it waited for: an exit code, or an error if the
        // copy did not end normally. A code is passed on without a box, while an error becomes
        // status 1 and a box that carries its text.
        core::Result<int> copy;
        int status;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        { "done", 0, 0, {} },
        { "files left", 1, 1, {} },
        { "cut short", core::fail("卸载沐澜声AI同传翻译_777: signal: killed"), 1,
            { "卸载失败：卸载沐澜声AI同传翻译_777: signal: killed" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Uninstall u;
        u.starter.exitCode = c.copy;
        auto ctx = u.context();
        ctx.confirmed = true;
        EXPECT_EQ(firstStage(u.install / "卸载沐澜声AI同传翻译", ctx), c.status);
        EXPECT_EQ(u.boxes.texts(), c.boxes);
        EXPECT_TRUE(fs::is_empty(u.tmp.path / "tmp"));
    }
}

TEST(UninstallerFirstStage, NoChangesNothing)
{
    Uninstall u;
    // Without this line the box would give its default and the stage would go on, as
    // StartsAPrivateCopyWithSeparateArguments shows.
    u.boxes.answers = { false };
    auto ctx = u.context();
    auto before = snapshot(u.tmp.path);
    EXPECT_EQ(firstStage(u.install / "卸载沐澜声AI同传翻译", ctx), 0);
    EXPECT_EQ(u.boxes.texts(), std::vector<std::string> { confirmText });
    EXPECT_EQ(u.boxes.shown[0].icon, BoxIcon::Question);
    EXPECT_TRUE(u.starter.requests.empty());
    EXPECT_EQ(snapshot(u.tmp.path), before);
}

TEST(UninstallerFirstStage, RunningProgramOrBrokenStartGivesItsBoxAndExitOne)
{
    const std::string running = "沐澜声AI同传翻译正在运行，请先关闭软件再卸载。";
    // Either program being in use has to stop the uninstall, so each is tried alone in a fresh
    // tree.
    for (const char* name : { "沐澜声AI同传翻译", "simulTalk" }) {
        Uninstall u;
        u.package.inUse = { u.install / name };
        auto ctx = u.context();
        auto before = snapshot(u.tmp.path);
        EXPECT_EQ(firstStage(u.install / "卸载沐澜声AI同传翻译", ctx), 1);
        // The order shows that the check for a running program comes after the user's consent,
        // which here is the question's default answer.
        EXPECT_EQ(u.boxes.texts(), (std::vector<std::string> { confirmText, running }));
        EXPECT_EQ(u.boxes.shown.back().icon, BoxIcon::Warning);
        EXPECT_TRUE(u.starter.requests.empty());
        EXPECT_EQ(snapshot(u.tmp.path), before);
    }

    Uninstall noPath;
    auto ctx = noPath.context();
    // The stage takes its own path as a result that may hold an error. The single box shows that
    // it gives up before asking, as without the path there is nothing to copy.
    EXPECT_EQ(firstStage(core::fail("readlink /proc/self/exe: No such file"), ctx), 1);
    EXPECT_EQ(noPath.boxes.texts(), std::vector<std::string> { "卸载程序启动失败：readlink /proc/self/exe: No such file" });

    Uninstall noStart;
    // The failure comes from the start itself, by which time the private copy has been made and
    // has to be cleaned up again.
    noStart.starter.result = core::fail("start: exec format error");
    auto ctx2 = noStart.context();
    EXPECT_EQ(firstStage(noStart.install / "卸载沐澜声AI同传翻译", ctx2), 1);
    EXPECT_EQ(noStart.boxes.texts().back(), "卸载失败：start: exec format error");
    EXPECT_TRUE(fs::is_empty(noStart.tmp.path / "tmp")); // the private copy went again
}

TEST(UninstallerFirstStage, StartsAPrivateCopyWithSeparateArguments)
{
    Uninstall u;
    auto ctx = u.context();
    // No answer is scripted, so getting past the question depends on its default being Yes.
    EXPECT_EQ(firstStage(u.install / "卸载沐澜声AI同传翻译", ctx), 0);
    ASSERT_EQ(u.starter.requests.size(), 1u);
    const auto& r = u.starter.requests[0];
    EXPECT_EQ(r.args, (std::vector<std::string> { "-run", "-dir", u.install.string(), "-parent", "777" }));
    EXPECT_EQ(r.workingDir, u.tmp.path / "tmp");
    // The uninstaller's own file name with the pid 777 from context() added.
    EXPECT_EQ(r.program.filename(), "卸载沐澜声AI同传翻译_777");
    // Two levels up is the temporary folder: the copy lies in a folder of its own, which can be
    // given tight permissions and be removed whole.
    EXPECT_EQ(r.program.parent_path().parent_path(), u.tmp.path / "tmp");
    EXPECT_EQ(readFile(r.program), "uninstaller binary");
    // Nobody else can reach, swap or read it; its owner can run it.
    EXPECT_EQ(fs::status(r.program.parent_path()).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(fs::status(r.program).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_NE(fs::status(r.program).permissions() & fs::perms::owner_exec, fs::perms::none);

    // The copy, at its end, removes itself and its folder.
    selfDelete(r.program);
    EXPECT_TRUE(fs::is_empty(u.tmp.path / "tmp"));

    // Anywhere else only the file goes.
    writeFile(u.tmp.path / "elsewhere" / "copy", "x");
    // The parent folder is empty after this call and still has to stay, so selfDelete() must tell
    // a private copy's folder from others by more than its being empty.
    selfDelete(u.tmp.path / "elsewhere" / "copy");
    EXPECT_TRUE(fs::exists(u.tmp.path / "elsewhere"));
    EXPECT_FALSE(fs::exists(u.tmp.path / "elsewhere" / "copy"));
}

} // namespace
