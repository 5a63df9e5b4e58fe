/*
 * Checks how streamed source text is broken into display lines and which parts of that layout are
 * kept between calls. A test sets a style and text or cues on a model, asks `allDisplayLines` for
 * a width, then reads the lines or the cache counters. The layout call has to come before the
 * counters are read, because the width is passed there and wrapping for it cannot happen earlier.
 * Where text grows step by step, a fresh model given the final text at once supplies the expected
 * lines, so kept layout must equal new layout.
 */
#include "StreamFixture.h"
#include "tests/ui/stream/UnpaddedStyle.h"

using namespace ui;

namespace {

using streamtest::unpadded;

} // namespace

TEST_F(StreamTest, WrapMargins)
{
    // The wrap width is the inner width less a margin of 0.6 of the text size, at least 4: size 22
    // gives 100 - 13.2 = 86.8, while size 5 would give 3 and so takes 4. Results below 1 become 1,
    // as for 10 - 13.2 and for a negative inner width.
    struct Case {
        float size, inner, wrap;
    } cases[] = { { 22, 100, 86.8f }, { 5, 100, 96 }, { 22, 10, 1 }, { 22, -5, 1 } };
    for (auto& c : cases) {
        SourceStreamStyle s;
        s.textSize = c.size;
        EXPECT_NEAR(sourceStreamWrapWidth(s, c.inner), c.wrap, 1e-4) << c.size << " " << c.inner;
    }
    SourceStreamStyle s;
    // The default style takes 24 off the outer width (100 gives 76); 10 - 24 is raised to 1 so
    // that the width stays positive.
    EXPECT_EQ(sourceStreamInnerWidth(s, 10), 1);
    EXPECT_EQ(sourceStreamInnerWidth(s, 100), 76);
}

TEST_F(StreamTest, EmptyContentAndPlaceholder)
{
    auto m = make();
    // With neither text nor placeholder there is still one line holding one default run, not an
    // empty list.
    auto lines = m->allDisplayLines(400);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->runs, (std::vector<SourceStreamRun> { SourceStreamRun {} }));

    auto p = make("waiting for speech");
    m->SetStyle(unpadded());
    p->SetStyle(unpadded());
    // 11 units a character: eight to a line of 90.
    auto placeholder = p->allDisplayLines(90);
    // The placeholder wraps at the full 90, without the margin taken from streamed text: 8
    // characters take 88, which would not fit in 90 - 13.2 = 76.8.
    EXPECT_EQ(texts(placeholder), (std::vector<std::string> { "waiting ", "for spee", "ch" }));
    EXPECT_TRUE(placeholder[0]->runs[0].placeholder);
    // No placeholder while typing.
    p->SetReveal(true);
    // With reveal on, "x" has arrived but is not shown yet, so the result is one empty line.
    p->SetStreaming("x", "");
    EXPECT_EQ(texts(p->allDisplayLines(90)), (std::vector<std::string> { "" }));
}

TEST_F(StreamTest, CommittedCacheAppendsAndRebuilds)
{
    auto m = make();
    m->SetStyle(unpadded());
    m->SetStreaming("Hello", "");
    m->allDisplayLines(300);
    EXPECT_EQ(m->committedCache().rebuilds(), 1);
    // The new text begins with the cached "Hello", so the cache appends: its text changes, the
    // rebuild count stays at 1 and nothing is logged.
    m->SetStreaming("Hello world", "");
    EXPECT_EQ(texts(m->allDisplayLines(300)), (std::vector<std::string> { "Hello world" }));
    EXPECT_EQ(m->committedCache().rebuilds(), 1);
    EXPECT_EQ(m->committedCache().committedText(), "Hello world");
    EXPECT_TRUE(diag.empty());

    // "Help" does not extend "Hello world", so appending is impossible. The rebuild is logged as
    // unexpected because width and style stayed the same.
    m->SetStreaming("Help", "");
    m->allDisplayLines(300);
    EXPECT_EQ(m->committedCache().rebuilds(), 2);
    EXPECT_EQ(grepDiag("source_stream_unexpected_full_rebuild"),
        (std::vector<std::string> { "source_stream_unexpected_full_rebuild old=\"Hello world\" new=\"Help\" "
                                    "old_len=11 new_len=4 width=300.0" }));
    // A changed width also forces a rebuild, but under its own diagnostic name, so the two causes
    // can be told apart in a log.
    m->allDisplayLines(200);
    EXPECT_EQ(grepDiag("source_stream_full_rebuild_width_or_style_changed").size(), 1u);
    EXPECT_NE(grepDiag("old_width=300.0 new_width=200.0").size(), 0u);

    // A new style empties the caches: the same text is wrapped again.
    const int rebuilds = m->committedCache().rebuilds();
    m->SetStyle(unpadded());
    m->allDisplayLines(200);
    EXPECT_EQ(m->committedCache().rebuilds(), rebuilds + 1);
}

TEST_F(StreamTest, TypedWordCrossingTheLineEndMovesWhole)
{
    auto m = make();
    m->SetStyle(unpadded());
    // Wraps at 90: "aaa bbbb" fits, "aaa bbbbb" does not.
    const float width = 103.2f;
    const std::string text = "aaa bbbbbb";
    m->SetStreaming("aaa", "");
    m->allDisplayLines(width);
    // At n = 8 "aaa bbbb" takes 88 and stays on one line; at n = 9 it would take 99, and the whole
    // word has to leave a line it already stood on. An append must therefore be able to reopen the
    // unfinished last line.
    for (std::size_t n = 4; n <= text.size(); ++n) {
        m->SetStreaming(text.substr(0, n), "");
        m->allDisplayLines(width);
    }
    EXPECT_EQ(m->committedCache().rebuilds(), 1) << "every step was an append";
    auto grown = m->allDisplayLines(width);
    auto fresh = make();
    fresh->SetStyle(unpadded());
    fresh->SetStreaming(text, "");
    EXPECT_EQ(texts(grown), texts(fresh->allDisplayLines(width)));
    EXPECT_EQ(texts(grown), (std::vector<std::string> { "aaa ", "bbbbbb" }));

    // Finished lines are kept, not wrapped again.
    auto firstLine = m->committedCache().state().complete.front();
    m->SetStreaming(text + " d", "");
    EXPECT_EQ(m->allDisplayLines(width).front(), firstLine);
}

TEST_F(StreamTest, RunsMeetWithoutInsertedSpace)
{
    auto m = make();
    m->SetStyle(unpadded());
    m->SetStreaming("ab", "cd");
    auto lines = m->allDisplayLines(400);
    ASSERT_EQ(lines.size(), 1u);
    // Committed and live text become separate runs with nothing put between them. Locked cues
    // differ: they are joined by one space into a single run, Chinese ones too.
    EXPECT_EQ(lines[0]->runs, (std::vector<SourceStreamRun> { { "ab", false, false, 0 }, { "cd", true, false, 0 } }));

    m->SetStreamingLockedCues({ "Hello", "world" }, "");
    lines = m->allDisplayLines(400);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->runs, (std::vector<SourceStreamRun> { { "Hello world", false, false, 0 } }));

    m->SetStreamingLockedCues({ "你好", "世界" }, "");
    EXPECT_EQ(texts(m->allDisplayLines(400)), (std::vector<std::string> { "你好 世界" }));
}

TEST_F(StreamTest, CueCacheRewrapsFromTheFirstChangedCue)
{
    auto m = make();
    m->SetStyle(unpadded());
    std::vector<std::string> cues;
    for (int i = 0; i < 50; ++i)
        cues.push_back("cue" + std::to_string(i));
    m->SetStreamingLockedCues(cues, "");
    m->allDisplayLines(300);
    const auto& entries = m->cueCache().entries();
    ASSERT_EQ(entries.size(), 50u);
    // Of the 50 entries the last 32 keep a tail, from 50 - 32 = 18 on; a tail is what wrapping can
    // resume from.
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ(entries[i].hasTail, i >= 18) << i;
    // A change at cue 40 rewraps cues 40 to 49, ten in all, and one at cue 49 just itself. Cue 10
    // lies before the kept tails, so wrapping starts again from the first cue and does all 50.
    struct Case {
        std::size_t changed;
        int rewrapped;
    } cases[] = { { 40, 10 }, { 49, 1 }, { 10, 50 } };
    for (auto& c : cases) {
        const int before = m->cueCache().cuesWrapped();
        cues[c.changed] += "x";
        m->SetStreamingLockedCues(cues, "");
        auto lines = m->allDisplayLines(300);
        EXPECT_EQ(m->cueCache().cuesWrapped() - before, c.rewrapped) << c.changed;
        auto fresh = make();
        fresh->SetStyle(unpadded());
        fresh->SetStreamingLockedCues(cues, "");
        EXPECT_EQ(texts(lines), texts(fresh->allDisplayLines(300)));
    }
}

TEST_F(StreamTest, LiveTailFollowsTheCues)
{
    auto m = make();
    m->SetStyle(unpadded());
    m->SetStreamingLockedCues({ "one" }, "live");
    EXPECT_EQ(texts(m->allDisplayLines(400)), (std::vector<std::string> { "one live" }));
    m->SetStreamingLockedCues({ "one" }, "live more");
    EXPECT_EQ(texts(m->allDisplayLines(400)), (std::vector<std::string> { "one live more" }));
    // A new cue while the live text still extends the cached one.
    m->SetStreamingLockedCues({ "one", "two" }, "live more too");
    auto lines = m->allDisplayLines(400);
    EXPECT_EQ(texts(lines), (std::vector<std::string> { "one two live more too" }));
    // The space before the live text belongs to the locked run, so the live run starts at its own
    // first character.
    ASSERT_EQ(lines[0]->runs.size(), 2u);
    EXPECT_EQ(lines[0]->runs[0].text, "one two ");
    EXPECT_TRUE(lines[0]->runs[1].live);
}

TEST_F(StreamTest, LongWordsBreakBetweenClusters)
{
    auto m = make();
    m->SetStyle(unpadded());
    // Wrap width 40: three characters a line.
    m->SetStreaming("abcdefgh  ", "");
    m->SetStreaming("xy abcdefgh", "");
    // 53.2 - 13.2 = 40 holds three characters (33) but not four (44). The long word starts on a
    // new line after "xy " and is then cut in threes.
    EXPECT_EQ(texts(m->allDisplayLines(53.2f)), (std::vector<std::string> { "xy ", "abc", "def", "gh" }));
    // `wrapRuns` takes the wrap width itself, so 40 is passed with no margin added. The blanks at
    // the end of the text make no line of their own.
    WrapLineState s = StreamWrapper(engine, unpadded()).wrapRuns({ { "abcdefg   ", false, false, 0 } }, 40, {});
    EXPECT_EQ(texts(linesOfWrapState(s)), (std::vector<std::string> { "abc", "def", "g" }));
    // Given line breaks serve runs given directly.
    s = StreamWrapper(engine, unpadded()).wrapRuns({ { "a\n\nb", false, false, 0 } }, 400, {});
    EXPECT_EQ(texts(linesOfWrapState(s)), (std::vector<std::string> { "a", "", "b" }));
}

TEST_F(StreamTest, SingleLineFit)
{
    SourceStreamStyle s = unpadded(36);
    s.fitSingleLine = true;
    StreamWrapper wr(engine, s);
    const std::string text(20, 'x'); // 360 wide at 36
    // Fitting 360 into 180 would need size 18, but shrinking stops at 0.72 of the style's size: 36
    // * 0.72 = 25.92. A result of 0 means no fitted size applies, as when the text already fits
    // (360 in 400) or holds a line break.
    EXPECT_NEAR(wr.fitSingleLineTextSize(text, s.committedColor, 180), 25.92f, 1e-4);
    EXPECT_EQ(wr.fitSingleLineTextSize(text, s.committedColor, 400), 0);
    EXPECT_EQ(wr.fitSingleLineTextSize("a\nb", s.committedColor, 1), 0);
    SourceStreamStyle small = unpadded(20);
    small.fitSingleLine = true;
    // At size 20 the text is 200 wide and does not fit 100 either, yet a style this small is not
    // shrunk.
    EXPECT_EQ(StreamWrapper(engine, small).fitSingleLineTextSize(text, s.committedColor, 100), 0);

    auto m = make();
    m->SetStyle(s);
    m->SetStreaming(text, "");
    auto lines = m->allDisplayLines(180);
    // At 25.92 the text is still 259.2 wide, more than 180, and stays on one line all the same.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0]->runs[0].textSize, 25.92f, 1e-4);
    // With live text the committed part wraps at the fitted size.
    m->SetStreaming(text + " " + text, "live");
    lines = m->allDisplayLines(180);
    EXPECT_GT(lines.size(), 1u);
    EXPECT_NEAR(lines[0]->runs[0].textSize, 25.92f, 1e-4);
}
