/*
 * Checks how a display mode is read, stored and turned into settings for translation. Text from
 * preferences is parsed into a mode, and the mode picks one of two profiles, whose values go to a
 * trigger and a gate. Profiles come from one of three sources: the embedded defaults when there is
 * no file, a file merged over the builtin values, or the builtin values alone when the file cannot
 * be used. The file tests write into a directory of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "internal/ui/subtitles/DisplayMode.h"
#include "tests/ui/TestPrefs.h"

namespace fs = std::filesystem;
using namespace ui;

namespace {

// The process id and the test name are part of the directory name, so tests running at the same
// time do not overwrite each other's file.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("ui_profiles_" + std::to_string(::getpid()) + "_"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string write(const std::string& text)
    {
        auto p = m_dir / "display_profiles.json";
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the path is returned. Writing again replaces the earlier content, which lets one test
        // try several files.
        std::ofstream(p) << text;
        return p.string();
    }
    fs::path m_dir;
};

// The functions under test are templates that reach the trigger and the gate by member name, so
// these names have to match what they use.
struct TestTrigger {
    std::mutex mu;
    int LongTextRuneLimit = 24;
};

// The numbers start away from 0, so that a field set to 0 by the profile can be told from one left
// alone.
struct TestGate {
    std::string name;
    int minAppend = 5;
    std::chrono::milliseconds appendGate { 100 };
    std::chrono::milliseconds dispatch { 200 };
    std::chrono::milliseconds cooldown { 300 };
};

} // namespace

TEST(DisplayModeTest, ParseAndLoad)
{
    // Blanks around the text and its case are ignored, and unknown or empty text means projection.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        { "follow_read", "follow_read" },
        { " FOLLOW_Read ", "follow_read" },
        { "跟读", "follow_read" },
        { "projection", "projection" },
        { "投屏", "projection" },
        { "anything", "projection" },
        { "", "projection" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayModeText(ParseDisplayMode(c.text)), c.want) << c.text;

    // Missing preferences and a missing value give follow-read, unlike empty text passed to the
    // parser. A stored value that is not recognised does go through the parser, so "weird" below
    // gives projection.
    EXPECT_EQ(displayModeText(LoadDisplayMode(nullptr)), "follow_read");
    MapPrefs prefs;
    EXPECT_EQ(displayModeText(LoadDisplayMode(&prefs)), "follow_read") << "a fresh installation starts in follow-read mode";
    prefs.values["display_mode"] = "projection";
    EXPECT_EQ(displayModeText(LoadDisplayMode(&prefs)), "projection") << "the older key is read when the new one is empty";
    prefs.values["ui.display_mode"] = "跟读";
    EXPECT_EQ(displayModeText(LoadDisplayMode(&prefs)), "follow_read");
    prefs.values["ui.display_mode"] = "weird";
    EXPECT_EQ(displayModeText(LoadDisplayMode(&prefs)), "projection");

    SaveDisplayMode(&prefs, DisplayMode::Projection);
    EXPECT_EQ(prefs.values["ui.display_mode"], "projection");
    SaveDisplayMode(&prefs, DisplayMode::FollowRead);
    EXPECT_EQ(prefs.values["ui.display_mode"], "follow_read");
    SaveDisplayMode(nullptr, DisplayMode::FollowRead);

    EXPECT_EQ(Label(DisplayMode::FollowRead), "跟读");
    EXPECT_EQ(Label(ParseDisplayMode("x")), "投屏");
    EXPECT_EQ(DisplayModeOptions(), (std::vector<std::string> { "投屏", "跟读" }));
    EXPECT_EQ(displayModeText(displayModeFromLabel("跟读")), "follow_read");
    // The label lookup knows the display labels alone; the stored form "follow_read" is not a
    // label and falls back to projection.
    EXPECT_EQ(displayModeText(displayModeFromLabel("follow_read")), "projection");
}

// A profiles file named relatively (the working folder's) that does not read
// is named on the card by its full path.
TEST_F(ProfileFile, AFileThatDoesNotReadIsNamedByItsFullPath)
{
    // The path is relative to the working folder, outside the fixture's directory, so the test
    // removes its top folder itself at the end.
    const fs::path rel = fs::path("profiles-" + std::to_string(::getpid())) / "configs" / "display_profiles.json";
    fs::create_directories(rel.parent_path());
    { std::ofstream(rel) << "{\"projection\": "; }
    std::optional<core::UnreadFile> unread;
    EXPECT_EQ(LoadDisplayProfiles(rel.string(), &unread), builtinDisplayProfiles());
    ASSERT_TRUE(unread);
    EXPECT_TRUE(unread->path.is_absolute()) << unread->path;
    EXPECT_EQ(unread->path, fs::absolute(rel).lexically_normal());
    fs::remove_all(rel.parent_path().parent_path());
}

TEST_F(ProfileFile, EmbeddedDefaultWhenNoFile)
{
    auto p = LoadDisplayProfiles((m_dir / "display_profiles.json").string());
    // The values are given by position, so a field added or moved in the middle of
    // `DisplayProfile` shifts the meaning of those after it.
    DisplayProfile proj { 300, 12, 200, 160, 120, 1, 1, 3, 1, 150, 1, 2800, 1.0, 0, 0, 0 };
    DisplayProfile follow { 280, 0, 200, 120, 35, 1, 1, 3, 1, 150, 1, 2800, 0, 2, 280, 0 };
    EXPECT_EQ(p.projection, proj);
    EXPECT_EQ(p.followRead, follow);
}

TEST_F(ProfileFile, FileOnDiskMergesOverBuiltinsOnly)
{
    // 50 and 2.5 are taken over. The 0, the negative number and the unknown key leave the builtin
    // values in place without spoiling the rest of the file.
    auto p = LoadDisplayProfiles(write(R"({"projection": {"locked_cue_count": 50, "qwen_interim_force_commit_ms": 0,
        "asr_silence_duration_ms": -4, "append_gate_scale": 2.5, "unknown_key": "x"}})"));
    DisplayProfile want = builtinProjectionProfile();
    want.LockedCueCount = 50;
    want.AppendGateScale = 2.5;
    EXPECT_EQ(p.projection, want);
    EXPECT_EQ(p.followRead, builtinFollowReadProfile()) << "the embedded file is not consulted";
}

TEST_F(ProfileFile, BadFileGivesBuiltins)
{
    // A value of the wrong type rejects the whole file, not just its field: a number in quotes, a
    // fraction for a count, a boolean, or a profile that is no object. Cut-off text and a
    // top-level array end the same way.
    for (const char* text : {
             R"({"projection": {"locked_cue_count": "50"}})",
             R"({"projection": {"locked_cue_count": 50.5}})",
             R"({"follow_read": {"locked_cue_count": true}})",
             R"({"projection": 7})",
             R"({"projection": )",
             "[]",
         }) {
        EXPECT_EQ(LoadDisplayProfiles(write(text)), builtinDisplayProfiles()) << text;
    }
}

TEST(DisplayModeTest, AccessorsAndTrigger)
{
    DisplayProfiles p = builtinDisplayProfiles();
    // A cue count of 0 means not set, and the accessor answers 200 instead.
    p.projection.LockedCueCount = 0;
    p.followRead.LockedCueCount = 77;
    p.followRead.MaxParallelTranslations = 3;
    EXPECT_EQ(lockedCueCountForMode(p, ParseDisplayMode("projection")), 200);
    EXPECT_EQ(lockedCueCountForMode(p, ParseDisplayMode("follow_read")), 77);
    EXPECT_EQ(lockedCueCountForMode(p, ParseDisplayMode("unknown")), 200) << "unrecognised modes use the projection profile";
    EXPECT_EQ(maxParallelTranslationsForMode(p, ParseDisplayMode("projection")), 1);
    EXPECT_EQ(maxParallelTranslationsForMode(p, ParseDisplayMode("follow_read")), 3);

    TestTrigger t;
    DisplayProfile zero;
    applyDisplayProfileToTrigger(&t, zero);
    EXPECT_EQ(t.LongTextRuneLimit, 24) << "a limit of 0 leaves the trigger unchanged";
    zero.LongTextRuneLimit = 12;
    applyDisplayProfileToTrigger(&t, zero);
    EXPECT_EQ(t.LongTextRuneLimit, 12);
    // The type is spelled out because it cannot be deduced from `nullptr`; the call must do
    // nothing.
    applyDisplayProfileToTrigger<TestTrigger>(nullptr, zero);
    // The limit is 12 at this point, so 24 shows that the projection profile's value was applied.
    configureTranslationTriggerForDisplayMode(&t, builtinDisplayProfiles(), DisplayMode::Projection);
    EXPECT_EQ(t.LongTextRuneLimit, 24);

    // The name is replaced according to the mode, whatever the gate was called before, and
    // follow-read sets the smallest append and the cooldown to 0.
    TestGate g = gateProfileForDisplayMode(TestGate { "zh_en_fast" }, DisplayMode::FollowRead);
    EXPECT_EQ(g.name, "follow_read_fast");
    EXPECT_EQ(g.minAppend, 0);
    EXPECT_EQ(g.cooldown.count(), 0);
    EXPECT_EQ(gateProfileForDisplayMode(TestGate { "th_stable" }, DisplayMode::Projection).name, "projection_segment");
}
