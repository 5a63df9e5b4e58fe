/*
 * Checks how the text shown to an audience is chosen from a translated segment, a running
 * translation and the cues already locked in a store. `resolveAudienceDisplayText` cleans the
 * text, locks it or sets a preview in the store, and returns what the display mode shows, so the
 * order of calls on one store matters. The other tests cover the helpers around it: fingerprints,
 * delivery of display updates, ownership of stream previews, punctuation classes and the switch
 * between modes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "internal/ui/subtitles/AudienceDisplay.h"
#include "tests/ui/TestPrefs.h"

using namespace ui;

namespace {

// `switchDisplayMode` is given this local type, so it works through the member names; renaming one
// here breaks the build.
struct AudienceTrigger {
    std::mutex mu;
    int LongTextRuneLimit = 24;
};

} // namespace

TEST(AudienceDisplayTest, ProjectionLocksTheSegment)
{
    core::ManualClock clock;
    ProjCueStore store(200, clock);
    auto id = store.OnSourceCommit("你好", true);
    std::vector<translate::ReplacementRule> rules;
    // A final segment is trimmed and locked under its utterance id, and the running text "running"
    // does not reach the projection.
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::Projection, &store, "英语", id, " Hello ", true, "running", rules), "Hello");
    EXPECT_TRUE(store.HasLockedCue("英语", id));
    // Utterance 0 returns the joined cues and changes nothing.
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::Projection, &store, "英语", 0, "Other", true, "", rules), "Hello");
    EXPECT_EQ(store.LockedCueTexts("英语").size(), 1u);
    // A preview does not show in projection text.
    auto id2 = store.OnSourceCommit("b", false);
    // A segment that is not final locks nothing; the running text becomes the preview, which
    // `DisplayParts` reports apart from the locked text.
    resolveAudienceDisplayText(DisplayMode::Projection, &store, "英语", id2, "", false, "Next one", rules);
    EXPECT_EQ(store.DisplayParts("英语").second, "Next one");
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::Projection, &store, "英语", 0, "", false, "", rules), "Hello");
    // Without a store the chosen text itself.
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::Projection, nullptr, "英语", 3, " seg ", true, "run", rules), "seg");
    // With neither store nor utterance id, projection gives nothing, whereas follow-read in the
    // same position still returns the running text.
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::Projection, nullptr, "英语", 0, " seg ", true, "run", rules), "");
}

TEST(AudienceDisplayTest, FollowReadPrefersTheRunningText)
{
    ProjCueStore store(200, core::Clock::steady());
    auto id = store.OnSourceCommit("a", true);
    std::vector<translate::ReplacementRule> rules;
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::FollowRead, &store, "英语", id, "Segment text", true, "", rules),
        "Segment text")
        << "an empty running text locks the segment";
    auto id2 = store.OnSourceCommit("b", true);
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::FollowRead, &store, "英语", id2, "", true, "", rules), "Segment text")
        << "nothing to lock: the display text";
    EXPECT_FALSE(store.HasLockedCue("英语", id2));
    // The answer is the locked text followed by the running text as a preview; the unfinished
    // segment "seg" is left out.
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::FollowRead, &store, "英语", id2, "seg", false, "Running words", rules),
        "Segment text Running words");
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::FollowRead, nullptr, "英语", 0, "seg", false, " run ", rules), "run");
}

TEST(AudienceDisplayTest, GlossaryRulesAndRepairComeFirst)
{
    ProjCueStore store(200, core::Clock::steady());
    auto id = store.OnSourceCommit("a", true);
    // The rule with an empty source is skipped. The replacement happens before locking, so the
    // store holds the replaced text and not the "AI" that came in.
    std::vector<translate::ReplacementRule> rules { { "AI", "人工智能" }, { "", "x" } };
    EXPECT_EQ(resolveAudienceDisplayText(DisplayMode::Projection, &store, "中文", id, "AI 很好", true, "", rules), "人工智能 很好");
    EXPECT_EQ(store.LockedCueTexts("中文").front(), "人工智能 很好");
    // "你好" read as Latin-1 is repaired before anything else.
    EXPECT_EQ(applyGlossaryToTranslation("\xC3\xA4\xC2\xBD\xC2\xA0\xC3\xA5\xC2\xA5\xC2\xBD", {}), "你好");
    EXPECT_EQ(applyGlossaryToTranslation("  AI  ", rules), "人工智能");
}

TEST(AudienceDisplayTest, Fingerprints)
{
    EXPECT_NE(projectionDisplayPartsFingerprint("英语", "Hello", ""), projectionDisplayPartsFingerprint("英语", "", "Hello"));
    // The parts are trimmed and joined with a zero byte, which keeps ("Hello", "") apart from ("",
    // "Hello"). The lengths are given because a plain literal would end at the first zero: 6 bytes
    // for the language plus 4 makes 10, and 6 plus 2 makes 8 below.
    EXPECT_EQ(projectionDisplayPartsFingerprint(" 英语 ", " a ", " b "), std::string("英语\0a\0b", 10));
    EXPECT_EQ(projectionDisplayFingerprint("英语", " t "), std::string("英语\0t", 8));
}

TEST(AudienceDisplayTest, CoalescerAndGate)
{
    std::vector<std::pair<std::string, std::string>> got;
    AudienceDisplayCoalescer c([&](const std::string& l, const std::string& t) { got.emplace_back(l, t); });
    c.Schedule(" 英语 ", " hi ");
    c.FlushNow("德语", "hallo");
    // Blank text and a blank language are dropped, so the callback sees two trimmed pairs in the
    // order they were given.
    c.Schedule("英语", "  ");
    c.Schedule(" ", "x");
    c.Reset();
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>> { { "英语", "hi" }, { "德语", "hallo" } }));
    AudienceDisplayCoalescer empty;
    // Without a callback, scheduling must simply do nothing.
    empty.Schedule("英语", "x");

    // Language names and codes map to one code in the key; an unknown name is kept in lower case.
    EXPECT_EQ(streamPreviewOwnerKey(7, "英语"), "7:en");
    EXPECT_EQ(streamPreviewOwnerKey(12, "Klingon"), "12:klingon");
    AudienceStreamPreviewGate gate;
    // "英语", "en" and "English" name the same owner, so two marks make one entry and a third
    // spelling clears it. Utterance 0 and a blank language are not recorded.
    gate.MarkStreamOwner(7, "英语");
    gate.MarkStreamOwner(7, "en");
    gate.MarkStreamOwner(0, "英语");
    gate.MarkStreamOwner(8, " ");
    EXPECT_EQ(gate.sizeForTest(), 1u);
    gate.ClearStreamOwner(7, "English");
    EXPECT_EQ(gate.sizeForTest(), 0u);
    gate.MarkStreamOwner(9, "德语");
    gate.Reset();
    EXPECT_EQ(gate.sizeForTest(), 0u);
}

TEST(AudienceDisplayTest, PunctuationClassesAndSlices)
{
    // A class is named by its full-width mark, so half-width and full-width forms compare equal,
    // and "、" counts as a comma. 0 means the character belongs to none of the classes; the
    // full-width dot "．" is among those.
    EXPECT_EQ(punctuationClass(U','), punctuationClass(U'、'));
    EXPECT_EQ(punctuationClass(U','), U'，');
    EXPECT_EQ(punctuationClass(U'.'), U'。');
    EXPECT_EQ(punctuationClass(U'?'), U'？');
    EXPECT_EQ(punctuationClass(U'；'), U'；');
    EXPECT_EQ(punctuationClass(U'：'), U'：');
    EXPECT_EQ(punctuationClass(U'!'), U'！');
    EXPECT_EQ(punctuationClass(U'．'), 0u);
    EXPECT_EQ(punctuationClass(U'a'), 0u);
    EXPECT_TRUE(sameStringSlices({ "a", "b" }, { "a", "b" }));
    EXPECT_FALSE(sameStringSlices({ "a" }, { "a", "b" }));
    EXPECT_FALSE(sameStringSlices({ "a", "c" }, { "a", "b" }));
    EXPECT_TRUE(sameStringSlices({}, {}));
}

TEST(AudienceDisplayTest, SwitchingTheModeAppliesItsProfile)
{
    const DisplayProfiles profiles = builtinDisplayProfiles();
    MapPrefs prefs;
    AudienceTrigger trigger;
    // Starts away from 24, so that the projection profile's 24 is seen to be applied.
    trigger.LongTextRuneLimit = 5;
    ProjCueStore store(10, core::Clock::steady());
    EXPECT_EQ(displayModeText(switchDisplayMode(&prefs, &trigger, &store, profiles, "投屏")), "projection");
    EXPECT_EQ(prefs.values["ui.display_mode"], "projection");
    EXPECT_EQ(trigger.LongTextRuneLimit, 24);
    EXPECT_EQ(displayModeText(switchDisplayMode(&prefs, &trigger, &store, profiles, "跟读")), "follow_read");
    EXPECT_EQ(trigger.LongTextRuneLimit, 24) << "follow-read's 0 leaves the limit";
    EXPECT_EQ(prefs.values["ui.display_mode"], "follow_read");
}
