// The installer's window under Xvfb with a small archive in memory: what it
// shows, the folder picker, the install from start to finish, a refused
// install and its retry, and a broken archive. PNGs of the states go to the
// build folder.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "cmd/installer/InstallerWindow.h"
#include "internal/installation/Package.h"
#include "internal/platform/ChildProcess.h"
#include "tests/installation/TestFolders.h"
#include "tests/installation/ZipBuilder.h"
#include "toolkit/dialogs/FileDialog.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Dialog.h"
#include "toolkit/widget/ProgressBar.h"

namespace fs = std::filesystem;
using installer::InstallerWindow;
using State = InstallerWindow::State;

namespace {

// One string serves as the main program's name in the archive, the last folder of the install path
// and the window's heading, so the expected paths and texts below stay in step.
const std::string productName = "沐澜声AI同传翻译";
const std::string doneText = "安装完成。以后可以从桌面或应用程序菜单的「沐澜声AI同传翻译」打开软件。";

// The interface font the shipped archive carries (stored, not deflated: the
// window reads it once per test).
const std::string& cjkFont()
{
    // Read from disk on the first call and kept for the whole run. The closing test also takes its
    // size as the full length of the installed font.
    static const std::string bytes = readText("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    return bytes;
}

// The archive: a main program that notes where it was started, the font,
// the icon and 3 MiB more to install. The note appears whole, by a rename:
// a redirection makes the file before the shell writes to it, and a test
// that reads it as soon as it is there may find it empty.
std::vector<std::uint8_t> smallArchive()
{
    // Mode 0100755 marks a regular file with execute rights for everyone; the finish button could
    // not start the script without them. data.bin is 3 * 1024 * 1024 = 3,145,728 bytes, the size
    // the closing test compares with.
    return ZipBuilder()
        .withMode(productName, 0100755,
            "#!/bin/sh\necho \"$PWD\" > \"$HOME/started.part\" && mv \"$HOME/started.part\" \"$HOME/started\"\n")
        .storedFile("assets/fonts/NotoSansCJKsc-Regular.ttf", cjkFont())
        .file("卸载沐澜声AI同传翻译", "#!/bin/sh\n")
        .file("assets/data.bin", std::string(3 * 1024 * 1024, 'x'))
        .file("assets/app_icon/translation.png", "the icon")
        .bytes();
}

// Owns all that the window works on. Each test prepares the disk and the uninstall entry first,
// then calls open(), then drives the window through the helpers. Members are built in the order
// they are declared, so t has to stay above entry, which is made from its environment.
class InstallerWindowTest : public testing::Test {
protected:
    TempHome t;
    std::unique_ptr<platform::UninstallEntry> entry = installation::userUninstallEntry(t.env());
    std::vector<std::uint8_t> archive;
    std::unique_ptr<installation::Installer> steps;
    std::unique_ptr<InstallerWindow> w;
    int quits = 0;

    toolkit::test::TestDriver& d() { return toolkit::test::TestDriver::instance(); }
    // Builds the installer and its window from the given archive. Anything the window should find
    // when it appears, such as an earlier installation, has to be in place before this call.
    void open(std::vector<std::uint8_t> zip)
    {
        // The bytes move into the fixture first, and the installer is made from that member, which
        // lasts as long as the test does.
        archive = std::move(zip);
        steps = std::make_unique<installation::Installer>(archive, t.env(), *entry, "1.1.17");
        installer::applyInstallerLook(d().app(), *steps);
        // The quit callback only counts, so a test can tell how often the window asked to end
        // without the test process ending.
        w = std::make_unique<InstallerWindow>(d().app(), *steps, [this] { ++quits; });
        w->window().show();
        d().runFrames(3);
    }
    void TearDown() override
    {
        // The window goes while the installer, archive and entry it was made with still exist.
        // When a test ended before open(), or reset the window itself, w is empty and this does
        // nothing.
        w.reset();
        if (toolkit::test::haveDisplay())
            d().runFrames(1);
    }
    std::vector<std::string> texts() { return d().shownTexts(w->window()); }
    // Compares whole texts, not parts of them: looking for "安装" is not satisfied by "正在安装…".
    bool shows(const std::string& text)
    {
        auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    template<class T>
    std::shared_ptr<T> control(const std::string& caption)
    {
        return d().findByCaption<T>(w->window(), caption);
    }
    std::shared_ptr<toolkit::Entry> folderEntry() { return d().find<toolkit::Entry>(w->window()); }
    // A failed ASSERT returns from this helper only. The test is marked as failed but goes on
    // after the call.
    void png(const std::string& name)
    {
        ASSERT_TRUE(d().capturePng(w->window(), std::string(TEST_OUTPUT_DIR) + "/" + name));
    }
    // Runs frames until the install task's end reached the window; the
    // minute is a hang guard only.
    bool runUntilState(State s)
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (w->state() != s && std::chrono::steady_clock::now() < guard) {
            d().runFrames(1);
            // The pause keeps the loop from spinning: at most about 200 rounds a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asks for the state once more instead of reporting the timeout, so a state reached in the
        // very last frame still counts.
        return w->state() == s;
    }
};

TEST_F(InstallerWindowTest, ShowsTheFormWithTheUpgradeNote)
{
    TOOLKIT_REQUIRE_DISPLAY();
    const fs::path old = t.path / "Old Apps";
    writeText(old / productName, "installed");
    // Recorded before open(), because the upgrade note and the folder in the entry are expected as
    // soon as the window is shown. The folder is not named like the product, which shows that a
    // recorded folder is taken as it is.
    ASSERT_TRUE(installation::Register(*entry, old.string(), "1.1.16", 1));
    open(smallArchive());

    EXPECT_EQ(w->state(), State::Ready);
    EXPECT_EQ(w->window().title(), "沐澜声AI同传翻译 安装程序");
    EXPECT_TRUE(w->window().fixedSize());
    EXPECT_EQ(w->window().canvas().size().width, 600);
    EXPECT_EQ(w->window().canvas().size().height, 400);
    EXPECT_EQ(d().app().theme()->color(toolkit::colors::Background), (toolkit::Color { 0x11, 0x13, 0x1C, 0xFF }));
    ASSERT_TRUE(d().app().icon()) << "the window's icon is the program's, from the archive";
    EXPECT_EQ(d().app().icon()->data(), "the icon");

    // The size line is computed from the archive, not written out, because the font comes from the
    // machine running the test and its size can differ.
    const std::vector<std::string> inOrder = { productName, "实时语音识别与多语言同传翻译\u3000v1.1.17", "安装位置", "更改…",
        installer::sizeLine(installation::payloadSize(*installation::openPayload(archive))), "在桌面创建快捷方式", "安装完成后打开软件",
        "这台电脑已经装了 v1.1.16，安装后直接升级到 v1.1.17，软件设置和登录信息都会保留。", "取消", "安装" };
    auto all = texts();
    auto at = all.begin();
    for (const auto& text : inOrder) {
        // Each search starts at the previous match, so other texts may stand in between but the
        // order must hold. The match itself is not skipped: two equal neighbours in the list would
        // both be met by one shown text.
        at = std::find(at, all.end(), text);
        ASSERT_NE(at, all.end()) << "missing or out of order: " << text << "\n" << testing::PrintToString(all);
    }
    EXPECT_EQ(folderEntry()->text(), old.string()) << "the recorded folder, even named otherwise";
    EXPECT_TRUE(control<toolkit::Check>("在桌面创建快捷方式")->checked());
    EXPECT_TRUE(control<toolkit::Check>("安装完成后打开软件")->checked());
    // The bar is part of the window from the start and only hidden, so find() returns it here too.
    EXPECT_FALSE(d().find<toolkit::ProgressBar>(w->window())->visible());
    png("installer_ready.png");

    ASSERT_TRUE(d().tapCaption(w->window(), "取消"));
    EXPECT_EQ(quits, 1);
}

TEST_F(InstallerWindowTest, TheFolderPickerPutsTheProductFolderIntoTheEntry)
{
    TOOLKIT_REQUIRE_DISPLAY();
    // This folder differs from the product name only in the case of "ai"; the second pick needs it
    // to exist.
    fs::create_directories(t.data() / "D Apps" / "沐澜声ai同传翻译");
    open(smallArchive());
    EXPECT_EQ(folderEntry()->text(), (t.data() / productName).string()) << "the default folder, made when missing";

    struct Pick {
        std::vector<std::string> path; // folders opened from where the picker starts
        std::string want;
    };
    // The picks build on each other. The first chooses "D Apps" and gets the product folder
    // appended. The second names one folder only, as the picker now starts inside "D Apps", and a
    // folder that already bears the product name in another case is kept with nothing appended.
    const std::vector<Pick> picks = {
        { { "D Apps" }, (t.data() / "D Apps" / productName).string() },
        { { "沐澜声ai同传翻译" }, (t.data() / "D Apps" / "沐澜声ai同传翻译").string() },
    };
    for (const auto& pick : picks) {
        ASSERT_TRUE(d().tapCaption(w->window(), "更改…"));
        d().runFrames(2);
        auto picker = w->folderPicker();
        ASSERT_TRUE(picker);
        EXPECT_TRUE(shows(installer::pickerTitle));
        for (const auto& name : pick.path) {
            // Fetched again for each folder, since opening one changes what the picker lists. The
            // index is worked out before activate() and the iterator is not used after it.
            auto& entries = picker->entries();
            auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.path().filename() == name; });
            ASSERT_NE(it, entries.end()) << name << " in " << picker->folder();
            picker->activate(size_t(it - entries.begin()));
            d().runFrames(1);
        }
        ASSERT_TRUE(d().tapCaption(w->window(), "选择"));
        d().runFrames(1);
        EXPECT_EQ(folderEntry()->text(), pick.want);
    }
    // Cancelling leaves the entry.
    ASSERT_TRUE(d().tapCaption(w->window(), "更改…"));
    d().runFrames(1);
    // The window has a button with this caption too; the count of quits below shows which of the
    // two was tapped.
    ASSERT_TRUE(d().tapCaption(w->window(), "取消"));
    d().runFrames(1);
    EXPECT_EQ(folderEntry()->text(), picks.back().want);
    EXPECT_EQ(quits, 0) << "the picker's cancel is not the window's";
}

TEST_F(InstallerWindowTest, InstallShowsProgressThenFinishesIntoTheProgram)
{
    TOOLKIT_REQUIRE_DISPLAY();
    open(smallArchive());
    // A folder typed by hand is normalised when the install starts.
    const fs::path typed = t.path / "typed here";
    // Two leading spaces, a trailing slash and a trailing space all have to go, and the product
    // name is added: "  …/typed here/ " becomes "…/typed here/沐澜声AI同传翻译".
    folderEntry()->setText("  " + typed.string() + "/ ");
    ASSERT_TRUE(d().tapCaption(w->window(), "安装"));

    // Before the next frame: the installing state as the tap left it.
    EXPECT_EQ(w->state(), State::Installing);
    const fs::path folder = typed / productName;
    EXPECT_EQ(folderEntry()->text(), folder.string());
    EXPECT_TRUE(d().find<toolkit::ProgressBar>(w->window())->visible());
    EXPECT_TRUE(shows("正在安装…"));
    // The captions belong to buttons and to checks, so the test goes through the base class that
    // both share.
    for (const char* c : { "安装", "取消", "更改…", "在桌面创建快捷方式", "安装完成后打开软件" })
        EXPECT_TRUE(std::dynamic_pointer_cast<toolkit::DisableableWidget>(d().findByCaption(w->window(), c))->disabled()) << c;
    EXPECT_TRUE(folderEntry()->disabled());
    png("installer_installing.png");

    ASSERT_TRUE(runUntilState(State::Done));
    d().runFrames(2);
    EXPECT_EQ(d().find<toolkit::ProgressBar>(w->window())->value(), 1.0);
    EXPECT_TRUE(shows(doneText));
    auto finish = control<toolkit::Button>("完成并打开软件");
    ASSERT_TRUE(finish);
    EXPECT_FALSE(finish->disabled());
    // This check alone comes back to life after the install, because its choice still decides what
    // the finish button does.
    auto openCheck = control<toolkit::Check>("安装完成后打开软件");
    EXPECT_FALSE(openCheck->disabled());
    for (const char* c : { "取消", "更改…", "在桌面创建快捷方式" })
        EXPECT_TRUE(std::dynamic_pointer_cast<toolkit::DisableableWidget>(d().findByCaption(w->window(), c))->disabled()) << c;
    EXPECT_TRUE(fs::is_regular_file(folder / productName));
    EXPECT_TRUE(fs::exists(installation::DesktopShortcut(t.env())));
    png("installer_done.png");

    // The button's label follows the check.
    d().tap(openCheck);
    EXPECT_EQ(finish->text(), "完成");
    // The second tap ticks the check again; the finish below has to start the program.
    d().tap(openCheck);
    EXPECT_EQ(finish->text(), "完成并打开软件");

    d().tap(finish);
    EXPECT_EQ(quits, 1);
    // The program was started on its own, in its folder; wait for its note
    // (a hang guard only).
    const fs::path note = t.home() / "started";
    // 1200 rounds of 50 ms make one minute at most.
    for (int i = 0; i < 1200 && !fs::exists(note); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readText(note), folder.string() + "\n");
}

TEST_F(InstallerWindowTest, UntickedOpenFinishesWithoutStartingTheProgram)
{
    TOOLKIT_REQUIRE_DISPLAY();
    open(smallArchive());
    // Ticked by default, so this tap clears it before the install reads it.
    d().tap(control<toolkit::Check>("在桌面创建快捷方式"));
    ASSERT_TRUE(d().tapCaption(w->window(), "安装"));
    ASSERT_TRUE(runUntilState(State::Done));
    EXPECT_FALSE(fs::exists(installation::DesktopShortcut(t.env()))) << "no desktop link asked for";
    d().tap(control<toolkit::Check>("安装完成后打开软件"));
    ASSERT_TRUE(d().tapCaption(w->window(), "完成"));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(fs::exists(t.home() / "started"));
}

TEST_F(InstallerWindowTest, ARunningProgramShowsNotInstalledAndTheFormStaysForARetry)
{
    TOOLKIT_REQUIRE_DISPLAY();
    open(smallArchive());
    const fs::path folder = folderEntry()->text();
    // A real process has to run from the installed program's path for the install to be refused. A
    // copy of sleep under the product name does that, and 1000 seconds outlast the test. open()
    // has already made the default folder, so the copy has somewhere to go.
    fs::copy_file("/bin/sleep", folder / productName);
    auto pid = platform::spawnDetached({ (folder / productName).string(), "1000" }, folder, core::Environment {});
    ASSERT_TRUE(pid);

    ASSERT_TRUE(d().tapCaption(w->window(), "安装"));
    // The tap leaves the state at Installing, so Ready here means that the refusal has come back
    // to the window.
    ASSERT_TRUE(runUntilState(State::Ready));
    d().runFrames(2);
    EXPECT_TRUE(shows("没有装好"));
    EXPECT_TRUE(shows("沐澜声AI同传翻译正在运行，请先关闭软件再安装"));
    EXPECT_FALSE(d().find<toolkit::ProgressBar>(w->window())->visible());
    EXPECT_FALSE(shows("正在安装…"));
    EXPECT_EQ(folderEntry()->text(), folder.string());
    EXPECT_FALSE(folderEntry()->disabled());
    png("installer_not_installed.png");

    ::kill(*pid, SIGKILL);
    // Waits until the killed process has really ended; otherwise the retry could still find the
    // program running.
    int status = 0;
    ::waitpid(*pid, &status, 0);
    // The message has to be closed before the form's install button is tapped again.
    ASSERT_TRUE(d().tapCaption(w->window(), "确定"));
    d().runFrames(1);
    ASSERT_TRUE(d().tapCaption(w->window(), "安装"));
    ASSERT_TRUE(runUntilState(State::Done));
    // The shell script from the archive has taken the place of the copied sleep binary.
    EXPECT_NE(readText(folder / productName).find("#!/bin/sh"), std::string::npos);
}

TEST_F(InstallerWindowTest, ClosingDuringTheInstallLeavesNoHalfWrittenFile)
{
    TOOLKIT_REQUIRE_DISPLAY();
    open(smallArchive());
    const fs::path folder = folderEntry()->text();
    ASSERT_TRUE(d().tapCaption(w->window(), "安装"));
    // However far the install got, the window's end stops it; every file
    // there is whole and no temporary one is left.
    w.reset();
    // With the error code the iterator becomes the end iterator when the folder cannot be opened,
    // so the loop then runs zero times instead of throwing.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        EXPECT_FALSE(it->path().filename().string().ends_with(".installing")) << it->path();
        // Either file may be missing, depending on how far the install got. Only one that is there
        // must have its full size.
        if (it->path().filename() == "NotoSansCJKsc-Regular.ttf") {
            EXPECT_EQ(fs::file_size(it->path()), cjkFont().size());
        } else if (it->path().filename() == "data.bin") {
            EXPECT_EQ(fs::file_size(it->path()), 3u * 1024 * 1024);
        }
    }
    EXPECT_EQ(quits, 0);
}

TEST_F(InstallerWindowTest, AnEmptyArchiveLeavesOnlyTheHeadingAndTheError)
{
    TOOLKIT_REQUIRE_DISPLAY();
    open({});
    EXPECT_EQ(w->state(), State::Broken);
    // Compares the complete list, so any further visible text, such as a leftover label of the
    // form, fails the test.
    EXPECT_EQ(texts(), (std::vector<std::string> { productName, "安装包不完整，请重新下载" }));
    EXPECT_FALSE(d().findByCaption(w->window(), "安装"));
    png("installer_broken.png");
}

} // namespace
