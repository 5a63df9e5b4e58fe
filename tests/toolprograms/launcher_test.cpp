/*
 * Runs the launcher against a recording starter and recording message boxes, so no process starts
 * and no box opens. The tests check which program, arguments and folder it asks for, and what the
 * user is told when the start fails.
 */
#include <gtest/gtest.h>

#include "internal/toolprograms/Launcher.h"
#include "tests/toolprograms/ToolFixtures.h"

namespace {

using namespace toolprograms;
using namespace toolprograms::test;

// Keeps each box for inspection and answers true at once, so nothing waits for a user.
struct Boxes final : platform::MessageBoxes {
    std::vector<platform::MessageBox> shown;
    bool show(const platform::MessageBox& box) override
    {
        shown.push_back(box);
        return true;
    }
};

TEST(Launcher, StartsTheMainProgramBesideItWithTheSameArguments)
{
    RecordingStarter starter;
    Boxes boxes;
    std::vector<std::string> argv { "simulTalk", "a b", "c", "" };
    EXPECT_EQ(runLauncher(fs::path("/opt/沐澜声AI同传翻译/simulTalk"), argv, starter, boxes), 0);
    ASSERT_EQ(starter.requests.size(), 1u);
    EXPECT_EQ(starter.requests[0].program, "/opt/沐澜声AI同传翻译/沐澜声AI同传翻译");
    // The launcher's own name is dropped; the argument with a space stays whole and the empty last
    // one is kept.
    EXPECT_EQ(starter.requests[0].args, (std::vector<std::string> { "a b", "c", "" }));
    // Its own folder, wherever the link that started it pointed.
    EXPECT_EQ(starter.requests[0].workingDir, "/opt/沐澜声AI同传翻译");
    EXPECT_TRUE(boxes.shown.empty());

    // Without its own path the first argument stands in.
    starter.requests.clear();
    // The failed path result forces the fallback: the folder /srv/app comes from the first
    // argument.
    EXPECT_EQ(runLauncher(core::fail("no /proc"), { "/srv/app/simulTalk" }, starter, boxes), 0);
    EXPECT_EQ(starter.requests.at(0).program, "/srv/app/沐澜声AI同传翻译");
    EXPECT_TRUE(starter.requests.at(0).args.empty());
}

TEST(Launcher, MissingMainProgramGivesTheBoxAndExitOne)
{
    RecordingStarter starter;
    // The failure comes from the starter's result, so the test needs no missing file on disk.
    starter.result = core::fail("start: No such file or directory");
    Boxes boxes;
    EXPECT_EQ(runLauncher(fs::path("/nowhere/simulTalk"), { "simulTalk" }, starter, boxes), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "沐澜声AI同传翻译");
    EXPECT_EQ(boxes.shown[0].text, "找不到沐澜声AI同传翻译，请重新安装沐澜声AI同传翻译。");
    EXPECT_EQ(boxes.shown[0].icon, platform::BoxIcon::Error);
    EXPECT_FALSE(boxes.shown[0].yesNo);
}

} // namespace
