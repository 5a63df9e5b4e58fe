// An installation the update helper is at work on, or left half updated, as
// a user meets it by starting the program: a start while the helper (or
// another start) works on the folder says so in a box and ends, never
// running on a folder half old, half new; a start that finds an update cut
// short says that it puts the folder right before anything else.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/installation/ProgramNames.h"
#include "internal/installation/InstallTree.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string programName(installation::mainProgramName);

class UpdateRecoveryE2E : public cmdtest::OfflineFixture {
protected:
    fs::path folder = home.path / "opt" / programName;
    fs::path tmp = home.path / "tmp";

    void SetUp() override
    {
        OfflineFixture::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(folder);
        fs::create_directories(tmp);
        auto placed = placeProgram(folder / programName);
        ASSERT_TRUE(placed) << placed.error().message();
        std::ofstream(folder / "a.txt") << "old a";
        fs::create_directories(home.path / "staging");
        std::ofstream(home.path / "staging" / "a.txt") << "new a";
    }

    std::string updateLog() const { return core::readFile(tmp / "simulTalk_updater.log").value_or(""); }
};

TEST_F(UpdateRecoveryE2E, AStartWhileTheFolderIsBeingUpdatedSaysSoAndEnds)
{
    // The helper at work: its journal in the folder is taken.
    auto run = installation::InstallTree::open(folder);
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_TRUE(run->stageFile("a.txt", home.path / "staging" / "a.txt"));

    auto child = start({ .program = folder / programName, .env = { { "TMPDIR", tmp.string() } }, .workingDir = home.path });
    ASSERT_TRUE(child);
    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    // The box, and never the console, whichever came first (the minute is a
    // hang guard only).
    std::optional<unsigned long> box;
    for (int i = 0; i < 6000 && !box && child->running(); ++i) {
        ASSERT_FALSE(x->findWindowByTitle(cmdtest::consoleTitle)) << "the program ran on a folder being updated";
        box = x->findWindowByTitle(programName);
        if (!box)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(box) << child->log();
    x->sendDeleteWindow(*box);
    EXPECT_EQ(child->waitExit(), 1) << child->log();
    EXPECT_NE(updateLog().find("另一个更新助手或本程序的另一次启动正在更新安装目录"), std::string::npos) << updateLog();
    EXPECT_EQ(core::readFile(folder / "a.txt").value_or(""), "old a");
    EXPECT_TRUE(fs::exists(folder / ".simulTalk_update.journal")) << "the helper's work is left alone";
}

TEST_F(UpdateRecoveryE2E, AStartAfterAnUpdateCutShortSaysItPutsTheFolderRight)
{
    // The helper killed half-way, after it put the first file in place.
    fs::copy_file(UPDATER_PROGRAM, folder / std::string(installation::updateHelperName));
    std::ofstream(home.path / "staging" / programName) << "new program";
    auto helper = cmdtest::ChildProgram::start({ .program = folder / std::string(installation::updateHelperName),
        .args = { "-staging", (home.path / "staging").string(), "-install", folder.string() },
        .home = home.path,
        .workingDir = home.path,
        .channel = false,
        .env = { { "TMPDIR", tmp.string() }, { "SIMULTALK_UPDATE_FAULT", "replaced:1" } } });
    ASSERT_TRUE(helper) << helper.error().message();
    ASSERT_EQ((*helper)->waitExit(), 128 + SIGKILL) << (*helper)->log();
    ASSERT_EQ(core::readFile(folder / "a.txt").value_or(""), "new a");

    // Without a display the notice is a line on standard error, before the
    // start goes on (and ends here, with no window system to show in).
    auto child = cmdtest::ChildProgram::start({ .program = folder / programName,
        .home = home.path,
        .workingDir = home.path,
        .channel = false,
        .env = { { "DISPLAY", "" }, { "TMPDIR", tmp.string() } } });
    ASSERT_TRUE(child) << child.error().message();
    (*child)->waitExit();
    const std::string said = (*child)->log();
    const auto notice = said.find(programName + "：上次的更新没有完成，正在整理安装目录（2 个文件）。整理完就会自动打开，请稍候……");
    EXPECT_NE(notice, std::string::npos) << said;
    EXPECT_LT(notice, said.find("cannot start the window system")) << said;
    EXPECT_NE(updateLog().find("上次更新没有完成：已恢复为更新前的文件（2 个）"), std::string::npos) << updateLog();
    EXPECT_EQ(core::readFile(folder / "a.txt").value_or(""), "old a");
    EXPECT_FALSE(fs::exists(folder / ".simulTalk_update.journal"));
}

} // namespace
