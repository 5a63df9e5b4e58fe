/*
 * Drives a stream display through its setters and checks what it stores, when it asks for a
 * refresh and how its text is typed out. Text goes in through SetStreaming or
 * SetStreamingLockedCues, is normalised, and with reveal on becomes a target that frames uncover
 * character by character. Nothing moves until a test runs frames or advances the clock, so each
 * count of shown characters follows from elapsed time and the typing rate. The refreshes counter
 * and the captured diagnostics are shared by the displays of a test.
 */
#include "StreamFixture.h"

using namespace ui;

TEST_F(StreamTest, NewDisplayAndStyle)
{
    auto m = make("waiting");
    SourceStreamStyle s = m->GetStyle();
    EXPECT_EQ(s, SourceStreamStyle {});
    EXPECT_EQ(s.committedColor, (RGBA { 255, 255, 255, 255 }));
    EXPECT_EQ(s.liveColor, (RGBA { 255, 230, 140, 255 }));
    EXPECT_EQ(s.textSize, 22);
    EXPECT_EQ(s.visibleLines, 8);
    EXPECT_EQ(m->placeholder(), "waiting");
    EXPECT_FALSE(m->lockedCueLayout());

    // Out-of-range values are corrected as they are stored: text size 0 becomes the default 22,
    // negative padding 0, and zero lines one line. The whole change costs a single refresh.
    s.textSize = 0;
    s.padding = -3;
    s.visibleLines = 0;
    m->SetStyle(s);
    EXPECT_EQ(m->GetStyle().textSize, 22);
    EXPECT_EQ(m->GetStyle().padding, 0);
    EXPECT_EQ(m->GetStyle().visibleLines, 1);
    EXPECT_EQ(refreshes, 1);

    m->SetPlaceholder("waiting");
    EXPECT_EQ(refreshes, 1);
    m->SetPlaceholder("other");
    EXPECT_EQ(refreshes, 2);
}

TEST_F(StreamTest, UpdatesStoreNormalisedTextAndSkipRepeats)
{
    auto m = make();
    // The literal is split because a hex escape would otherwise take the following b as another
    // digit. Dropping the zero-width space and collapsing the double space gives "ab c", which is
    // what the second call stores too, so only the first refreshes.
    m->SetStreaming("a\xE2\x80\x8B" "b  c", "live");
    m->SetStreaming("ab c", " live ");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(m->committed(), "ab c");
    EXPECT_EQ(m->live(), "live");

    // The blank cue is left out before joining, so it adds no second separator to the flat text.
    m->SetStreamingLockedCues({ "Hello", "  ", "world" }, "");
    EXPECT_TRUE(m->lockedCueLayout());
    EXPECT_EQ(m->cueIndex().cues(), (std::vector<std::string> { "Hello", "world" }));
    EXPECT_EQ(m->cueIndex().flat(), "Hello world");
    EXPECT_EQ(m->committed(), "");
    EXPECT_EQ(refreshes, 2);
    // The zero-width cue and the blank live text both normalise to nothing, which leaves the state
    // of the previous call and no reason to refresh.
    m->SetStreamingLockedCues({ "Hello", "world", "\xE2\x80\x8B" }, " ");
    EXPECT_EQ(refreshes, 2);

    // Leaving locked-cue mode drops the cues, even with the same texts.
    m->SetStreaming("", "");
    EXPECT_FALSE(m->lockedCueLayout());
    EXPECT_TRUE(m->cueIndex().cues().empty());
    EXPECT_TRUE(m->cueIndex().flat().empty());
    EXPECT_EQ(refreshes, 3);
}

TEST_F(StreamTest, RevealTypesOnlyNewCharacters)
{
    auto m = make();
    m->SetReveal(true);
    m->SetStreaming("Hello", "");
    EXPECT_EQ(m->revealShown(), 0);
    EXPECT_TRUE(m->animating());
    tick(200);
    EXPECT_EQ(m->revealShown(), 5);
    EXPECT_FALSE(m->animating());

    // Extend: what was shown stays, only " world" is typed.
    m->SetStreaming("Hello world", "");
    EXPECT_EQ(m->revealShown(), 5);
    EXPECT_EQ(m->revealSplit().committed, "Hello");
    // One frame at 28 characters a second earns less than one character, so at most the separating
    // space can be added to the 5 already shown.
    tick(1);
    EXPECT_LE(m->revealShown(), 6);
    tick(200);
    EXPECT_EQ(m->revealShown(), 11);

    // Shrink: the shorter text shows whole at once.
    m->SetStreaming("Hello", "");
    EXPECT_EQ(m->revealShown(), 5);
    EXPECT_FALSE(m->revealSplit().revealing);

    // Grow back to text already on screen, spacing changed: shown at once.
    m->SetStreaming("Hello  world", "");
    EXPECT_EQ(m->revealFull(), "Hello world");
    EXPECT_EQ(m->revealShown(), 11);
    EXPECT_EQ(grepDiag("reveal_target").size(), 0u) << "no diagnostics without a name";
}

TEST_F(StreamTest, RevealDiagnosticsAndSwitchOff)
{
    auto m = make();
    m->setDiagName("speaker");
    m->SetReveal(true);
    m->SetStreaming("Hello", "there");
    auto target = grepDiag("reveal_target");
    ASSERT_EQ(target.size(), 1u);
    // The lengths count the joining space: 5 + 1 + 5 = 11 in all, and commit_len is "Hello" plus
    // that space, 6. An empty old text counts as a prefix of the new one.
    EXPECT_EQ(target[0], "reveal_target name=speaker shown=0 old_len=0 new_len=11 commit_len=6 prefix_ext=true "
                         "old=\"\" new=\"Hello there\"");
    EXPECT_TRUE(grepDiag("reveal_first_new").empty()) << "nothing is on screen yet";
    tick(10);
    const int part = m->revealShown();
    // Ten frames of 16 ms at 28 characters a second earn 4.48 characters; only whole ones show.
    EXPECT_EQ(part, 4);
    EXPECT_EQ(grepDiag("reveal_first_new"),
        std::vector<std::string> { "reveal_first_new name=speaker shown=1 new_from=0 new_len=11" })
        << "once, when the first character shows";
    // Shrink below what was shown, then grow back: the seen part returns.
    m->SetStreaming("Hel", "");
    EXPECT_EQ(m->revealShown(), 3);
    m->SetStreaming("Hello", "there");
    EXPECT_EQ(grepDiag("reveal_restore_seen").size(), 1u);
    // Only the 4 characters that had been on screen come back, not the whole target; the rest
    // still has to be typed.
    EXPECT_EQ(m->revealShown(), part);
    EXPECT_EQ(grepDiag("reveal_first_new").size(), 2u) << "the restored text is shown at once";

    // Off mid-way: everything shows and the ticker goes.
    int before = refreshes;
    // Switching off refreshes at once, but the animation is only checked as ended after one more
    // frame.
    m->SetReveal(false);
    EXPECT_EQ(refreshes, before + 1);
    EXPECT_FALSE(m->revealSplit().revealing);
    tick(1);
    EXPECT_FALSE(m->animating());
    // On again: nothing is typed again until the target changes.
    m->SetReveal(true);
    EXPECT_FALSE(m->revealSplit().revealing);
}

TEST_F(StreamTest, NewTextIsNotedWhenItsFirstCharacterShowsNotWhenItArrives)
{
    auto m = make();
    m->setDiagName("trans:英语");
    m->SetReveal(true);
    m->SetStreaming("One.", "");
    tick(3);
    ASSERT_EQ(m->revealShown(), 1) << "at 28 characters a second";
    // The next sentence arrives while the first still types.
    m->SetStreaming("One. Two.", "");
    ASSERT_EQ(grepDiag("reveal_first_new").size(), 1u);
    // The space between them is not new text on screen.
    while (m->revealShown() <= 5) {
        EXPECT_EQ(grepDiag("reveal_first_new").size(), 1u) << m->revealShown();
        tick(1);
    }
    // "One." fills indexes 0 to 3 and the space index 4, so the new text starts at 5 and is noted
    // when the sixth character shows.
    EXPECT_EQ(grepDiag("reveal_first_new").back(), "reveal_first_new name=trans:英语 shown=6 new_from=5 new_len=9");
}

TEST_F(StreamTest, RevealSplitsCommittedFromLive)
{
    auto m = make();
    m->SetReveal(true);
    m->SetStreaming("ab", "cd");
    EXPECT_EQ(m->revealFull(), "ab cd");
    EXPECT_EQ(m->revealCommitLen(), 3);
    struct Case {
        int shown;
        RevealSplit split;
    } cases[] = {
        { 1, { "a", "", true } },
        { 3, { "ab ", "", true } },
        { 4, { "ab ", "c", true } },
    };
    // The cases share one display and typing only moves forward, so they must stay in rising order
    // of shown.
    for (auto& c : cases) {
        while (m->revealShown() < c.shown)
            tick(1);
        ASSERT_EQ(m->revealShown(), c.shown) << "one character per frame at 28/s";
        auto s = m->revealSplit();
        EXPECT_EQ(s.committed, c.split.committed);
        EXPECT_EQ(s.live, c.split.live);
        EXPECT_TRUE(s.revealing);
    }
}

TEST_F(StreamTest, LockedCuesTypeTheNewCueThenTheLiveText)
{
    auto m = make();
    m->SetReveal(true);
    m->SetStreamingLockedCues({ "Hello" }, "");
    // Enough frames to finish the first cue, so that the second update starts from its 5
    // characters.
    tick(100);
    m->SetStreamingLockedCues({ "Hello", "world" }, "and");
    EXPECT_EQ(m->revealShown(), 5);
    std::vector<RevealedCues> seen;
    while (m->animating()) {
        // A snapshot after each frame lets the order be checked over the whole run, not just at
        // its end.
        tick(1);
        seen.push_back(m->revealedCues());
    }
    ASSERT_FALSE(seen.empty());
    bool liveBeforeLastCue = false;
    for (auto& rc : seen)
        if (!rc.live.empty() && (rc.cues.size() < 2 || rc.cues[1] != "world"))
            liveBeforeLastCue = true;
    EXPECT_FALSE(liveBeforeLastCue);
    EXPECT_EQ(seen.front().cues, (std::vector<std::string> { "Hello" })) << "the separator comes first";
    EXPECT_EQ(seen.back().cues, (std::vector<std::string> { "Hello", "world" }));
    EXPECT_EQ(seen.back().live, "and");
}

TEST_F(StreamTest, IdleTicksChangeNothing)
{
    auto m = make();
    m->SetReveal(true);
    m->SetStreaming("你好世界", "");
    int before = refreshes;
    // 14 characters a second: the first frames add none and refresh nothing.
    clock.advance(std::chrono::milliseconds(10));
    // 10 ms at 14 characters a second is 0.14 of a character. The 8 frames that follow bring it to
    // about 1.9, so one character shows with one refresh.
    frames.frame();
    EXPECT_EQ(refreshes, before);
    tick(8);
    EXPECT_EQ(m->revealShown(), 1);
    EXPECT_EQ(refreshes, before + 1);
    int shownAtLastRefresh = -1;
    // This replaces the handler that did the counting, so it has to count as well. Noting the
    // shown length inside the call proves that the last refresh came after the fourth character
    // was added.
    m->setRefreshHandler([&] {
        ++refreshes;
        shownAtLastRefresh = m->revealShown();
    });
    tick(300);
    EXPECT_FALSE(m->animating());
    // A finished reveal leaves the frame source, so an idle display costs nothing per frame.
    EXPECT_EQ(frames.registered(), 0u);
    EXPECT_EQ(shownAtLastRefresh, 4) << "the last character is refreshed onto the screen";
    const int settled = refreshes;
    tick(10);
    EXPECT_EQ(refreshes, settled);
}

TEST_F(StreamTest, ADisplayGoneDuringAFrameIsNotCalled)
{
    auto first = make();
    auto second = make();
    first->SetReveal(true);
    second->SetReveal(true);
    first->SetStreaming("abc", "");
    second->SetStreaming("abc", "");
    // The first display's refresh drops the second while the frame runs.
    first->setRefreshHandler([&] { second.reset(); });
    tick(5);
    EXPECT_EQ(second, nullptr);
    // Five frames earn 2.24 of the 3 characters: enough for the first display to refresh, too few
    // for it to finish.
    EXPECT_TRUE(first->animating());
}
