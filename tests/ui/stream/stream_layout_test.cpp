#include "StreamFixture.h"

#include "tests/ui/LogCapture.h"

using namespace ui;
using std::chrono::milliseconds;

namespace {

// With threeLines(), 400 wide wraps at 356.8, so each 21-letter word and its
// space fill one line.
std::string linesOf(std::string_view letters)
{
    std::string out;
    for (char c : letters) {
        if (!out.empty())
            out += ' ';
        out += std::string(21, c);
    }
    return out;
}

const SourceStreamLines& fakeLines(std::initializer_list<const char*> texts)
{
    static SourceStreamLines lines;
    lines.clear();
    for (auto t : texts)
        lines.push_back(std::make_shared<SourceStreamLine>(SourceStreamLine { { { t, false, false, 0 } } }));
    return lines;
}

} // namespace

TEST_F(StreamTest, SizesAndPool)
{
    auto m = make();
    m->SetStyle(threeLines());
    EXPECT_EQ(m->lineHeight(), 40);
    EXPECT_EQ(m->MinSize().width, 320);
    EXPECT_EQ(m->MinSize().height, 184);
    auto s = threeLines();
    s.visibleLines = 6;
    m->SetStyle(s);
    EXPECT_EQ(m->MinSize().height, 264);
    EXPECT_EQ(sourceStreamPoolSize(3), 8u);
    EXPECT_EQ(sourceStreamPoolSize(1), 4u);
    EXPECT_EQ(sourceStreamPoolSize(0), 4u);
}

TEST_F(StreamTest, GlideAfterTwoNewLines)
{
    auto m = make();
    m->SetStyle(threeLines());
    m->SetSmooth(true);
    m->setDiagName("trans:英语");
    m->SetStreaming(linesOf("abc"), "");
    EXPECT_EQ(m->planLayout(400).offset, 0) << "the first layout snaps";
    tick();
    EXPECT_FALSE(m->animating());
    EXPECT_EQ(m->scroll().anchorLines().size(), 3u);

    m->SetStreaming(linesOf("abcde"), "");
    auto plan = m->planLayout(400); // a copy: the next layout replaces it
    EXPECT_EQ(plan.offset, 80) << "two lines down: the old top line stays where it was";
    // Lines d and e wait below the clip until the glide brings them up.
    ASSERT_EQ(plan.lines.size(), 3u);
    EXPECT_EQ(plan.lines.front().index, 0);
    EXPECT_EQ(plan.lines.front().y, 12);
    EXPECT_EQ(plan.lines.back().y, 92);

    frames.frame(); // the commit
    auto commits = grepDiag("scroll_commit");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NE(commits[0].find("name=trans:英语 moved=2 snap=false anchor_lost=false from=80.0 line_h=40.0"), std::string::npos)
        << commits[0];
    struct Step {
        int ms;
        float offset;
    } steps[] = { { 0, 80 }, { 180, 20 }, { 360, 0 } };
    const auto start = clock.now();
    for (auto& s : steps) {
        clock.advance(start + milliseconds(s.ms) - clock.now());
        EXPECT_FLOAT_EQ(m->scroll().offsetAt(clock.now()), s.offset) << s.ms;
        EXPECT_FLOAT_EQ(m->planLayout(400).offset, s.offset) << s.ms;
    }
    frames.frame();
    EXPECT_FALSE(m->animating());
    EXPECT_EQ(m->planLayout(400).lines.size(), 3u);
}

// New lines wait below the clip until the glide moves: the glide counts from
// the layout that showed the text in its old place, so the frame after it
// (which runs the commit) already brings them up and repaints, rather than
// holding the text still for a frame.
TEST_F(StreamTest, TheGlideMovesInTheFrameAfterTheLayoutThatMovedTheText)
{
    auto m = make();
    m->SetStyle(threeLines());
    m->SetSmooth(true);
    m->SetStreaming(linesOf("abc"), "");
    m->planLayout(400);
    tick();
    m->SetStreaming(linesOf("abcd"), "");
    ASSERT_EQ(m->planLayout(400).offset, 40) << "line d waits below the clip";
    const int before = refreshes;
    tick(); // the commit, one frame after the layout
    const float offset = m->scroll().offsetAt(clock.now());
    EXPECT_LT(offset, 40) << "the glide has run for the frame since the layout";
    EXPECT_FLOAT_EQ(offset, 40 * (1 - 16.0f / 360) * (1 - 16.0f / 360));
    EXPECT_EQ(refreshes, before + 1) << "the moved text is painted in this frame";
    EXPECT_FLOAT_EQ(m->planLayout(400).offset, offset);
}

TEST_F(StreamTest, FadeAboveTheTopPadding)
{
    auto m = make();
    m->SetStyle(threeLines());
    m->SetSmooth(true);
    m->SetStreaming(linesOf("abc"), "");
    m->planLayout(400);
    tick();
    m->SetStreaming(linesOf("abcde"), "");
    m->planLayout(400);
    frames.frame();
    // The offset falls to 1.5 lines: line a's top is half a line above the
    // padding.
    clock.advance(std::chrono::nanoseconds(48230860));
    auto plan = m->planLayout(400); // a copy: the next layout replaces it
    ASSERT_FALSE(plan.lines.empty());
    EXPECT_NEAR(plan.offset, 60, 0.01);
    EXPECT_NEAR(plan.lines.front().y, -8, 0.01);
    EXPECT_NEAR(plan.lines.front().translucency, 0.5, 0.001);
    for (auto& l : plan.lines) {
        if (l.y >= 12) {
            EXPECT_EQ(l.translucency, 0);
        }
    }
}

TEST_F(StreamTest, ScrollShiftsAndSnaps)
{
    const auto now = clock.now();
    const float h = 40;
    StreamScroll s;
    s.offsetForLayout(fakeLines({ "A", "B", "C", "D" }), 3, 400, h, true, false, now);
    s.commit(now, {}, "");
    // A revision drops a wrapped line: shift -1, gliding downward from -h.
    EXPECT_EQ(s.offsetForLayout(fakeLines({ "A", "B", "C" }), 3, 400, h, true, false, now), -h);
    s.commit(now, {}, "");
    EXPECT_EQ(s.offsetAt(now), -h);
    // Texts that differ in spacing only keep the anchor.
    EXPECT_EQ(s.offsetForLayout(fakeLines({ "A", "B ", "C" }), 3, 400, h, true, false, now), -h);
    s.commit(now, {}, "");
    // Two lines, then three more before the glide ends: limited to n x h.
    s.offsetForLayout(fakeLines({ "A", "B", "C", "D", "E" }), 3, 400, h, true, false, now);
    s.commit(now, {}, "");
    EXPECT_EQ(s.offsetAt(now), h);
    EXPECT_EQ(s.offsetForLayout(fakeLines({ "A", "B", "C", "D", "E", "F", "G", "H" }), 3, 400, h, true, false, now),
        3 * h);
    s.commit(now, {}, "");
    EXPECT_EQ(s.offsetAt(now), 3 * h);

    // Anchor lost: the glide goes on and the new lines become the anchor.
    std::vector<std::string> diag;
    EXPECT_EQ(s.offsetForLayout(fakeLines({ "X", "Y", "Z" }), 3, 400, h, true, false, now), 3 * h);
    s.commit(now, [&](std::string_view l) { diag.emplace_back(l); }, "w");
    EXPECT_EQ(s.offsetAt(now), 3 * h);
    EXPECT_EQ(s.anchor(), "X");
    ASSERT_EQ(diag.size(), 1u);
    EXPECT_NE(diag[0].find("moved=0 snap=false anchor_lost=true"), std::string::npos) << diag[0];

    // A new key (width, lines, line height, mode) snaps without animation.
    struct Case {
        float width;
        int n;
        float h;
        bool locked;
    } snaps[] = { { 300, 3, h, false }, { 400, 2, h, false }, { 400, 3, 41, false }, { 400, 3, h, true } };
    for (auto& c : snaps) {
        StreamScroll g;
        g.offsetForLayout(fakeLines({ "A", "B", "C" }), 3, 400, h, true, false, now);
        g.commit(now, {}, "");
        g.offsetForLayout(fakeLines({ "A", "B", "C", "D" }), 3, 400, h, true, false, now);
        g.commit(now, {}, "");
        ASSERT_TRUE(g.gliding());
        EXPECT_EQ(g.offsetForLayout(fakeLines({ "A", "B", "C", "D", "E" }), c.n, c.width, c.h, true, c.locked, now), 0);
        g.commit(now, {}, "");
        EXPECT_FALSE(g.gliding()) << c.width << " " << c.n << " " << c.h << " " << c.locked;
    }

    // A commit that would move less than half a unit starts no glide.
    StreamScroll tiny;
    tiny.offsetForLayout(fakeLines({ "A", "B", "C" }), 3, 400, 0.4f, true, false, now);
    tiny.commit(now, {}, "");
    EXPECT_FLOAT_EQ(tiny.offsetForLayout(fakeLines({ "A", "B", "C", "D" }), 3, 400, 0.4f, true, false, now), 0.4f);
    tiny.commit(now, {}, "");
    EXPECT_FALSE(tiny.gliding());

    // Without smooth scrolling nothing is recorded.
    StreamScroll off;
    EXPECT_EQ(off.offsetForLayout(fakeLines({ "A" }), 3, 400, h, false, false, now), 0);
    EXPECT_FALSE(off.commitQueued());
}

TEST_F(StreamTest, OneCommitForManyLayoutsAndItIsNeverLost)
{
    auto m = make();
    m->SetStyle(threeLines());
    m->SetSmooth(true);
    m->SetStreaming(linesOf("abc"), "");
    for (int i = 0; i < 5; ++i)
        m->planLayout(400);
    EXPECT_TRUE(m->scroll().commitQueued());
    EXPECT_EQ(frames.registered(), 1u);
    frames.frame();
    EXPECT_FALSE(m->scroll().commitQueued());
    EXPECT_EQ(m->scroll().anchor(), std::string(21, 'a'));
    // Reset forgets the anchor: the next layout snaps.
    m->resetScroll();
    m->SetStreaming(linesOf("abcd"), "");
    EXPECT_EQ(m->planLayout(400).offset, 0);
}

TEST_F(StreamTest, LineKeysLoseTrailingSpace)
{
    auto m = make();
    m->SetStyle(threeLines());
    m->SetStreamingLockedCues({ "ab" }, "cd");
    auto plan = m->planLayout(400); // a copy: the next layout replaces it
    ASSERT_EQ(plan.lines.size(), 1u);
    EXPECT_EQ(plan.lines[0].key, "376.00|40.00|[{ab false false 0} {cd true false 0}]");
    EXPECT_EQ(plan.lines[0].line.runs[0].text, "ab") << "the separator space is not painted";
}

TEST_F(StreamTest, FailedRefreshEndsOnlyThatAnimation)
{
    LogCapture log;
    auto failing = make();
    auto healthy = make();
    failing->SetReveal(true);
    healthy->SetReveal(true);
    failing->SetStreaming("Hello", "");
    healthy->SetStreaming("Hello", "");
    failing->setRefreshHandler([] { throw std::runtime_error("font gone"); });
    tick(10);
    EXPECT_EQ(log.grep("source stream reveal refresh panic recovered=").size(), 1u);
    EXPECT_FALSE(failing->animating());
    EXPECT_TRUE(healthy->animating() || healthy->revealShown() == 5);
    tick(100);
    EXPECT_EQ(healthy->revealShown(), 5);
    EXPECT_EQ(log.grep("panic").size(), 1u);
}

// The display road hands a window the newest cues of the run: with each new
// cue the oldest leaves the front. Frame by frame, while typing and gliding,
// such a display shows what one handed every cue of the run shows, and it
// wraps no more cues than that one does.
TEST_F(StreamTest, TheNewestCuesShowWhatEveryCueShows)
{
    auto every = make(), newest = make();
    for (auto* m : { every.get(), newest.get() }) {
        m->SetStyle(threeLines());
        m->SetSmooth(true);
        m->SetReveal(true);
    }
    const std::size_t kept = 10;
    std::vector<std::string> cues;
    auto show = [&](const std::string& live) {
        every->SetStreamingLockedCues(cues, live);
        newest->SetStreamingLockedCues(
            std::vector<std::string>(cues.end() - std::ptrdiff_t(std::min(cues.size(), kept)), cues.end()), live);
    };
    float width = 400;
    int frame = 0;
    auto framesAlike = [&](int count) {
        for (int f = 0; f < count; ++f, ++frame) {
            tick(1);
            const SourceStreamLayoutPlan a = every->planLayout(width);
            const SourceStreamLayoutPlan& b = newest->planLayout(width);
            ASSERT_EQ(a.lines.size(), b.lines.size()) << "frame " << frame;
            EXPECT_EQ(a.offset, b.offset) << "frame " << frame;
            for (std::size_t i = 0; i < a.lines.size(); ++i) {
                EXPECT_EQ(a.lines[i].key, b.lines[i].key) << "frame " << frame << " line " << i;
                EXPECT_EQ(a.lines[i].y, b.lines[i].y) << "frame " << frame << " line " << i;
                EXPECT_EQ(a.lines[i].translucency, b.lines[i].translucency) << "frame " << frame;
            }
        }
    };
    auto cueText = [](int i) {
        if (i % 4 == 3)
            return std::string("第") + std::to_string(i) + "句：各位代表请回到座位上";
        std::string text = "Cue " + std::to_string(i) + ":";
        for (int w = 0; w < 1 + i * 7 % 5; ++w)
            text += " " + std::string(std::size_t(2 + (i + w) * 3 % 7), char('a' + (i + w) % 26));
        return text + ".";
    };
    int wrappedBeforeResize = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string cue = cueText(i);
        show(cue.substr(0, cue.size() / 2)); // its preview
        framesAlike(4);
        cues.push_back(cue);
        show("");
        // Some cues finish typing before the next, others do not.
        framesAlike(i % 3 == 0 ? 200 : 25);
        if (i == 40) {
            EXPECT_EQ(newest->cueCache().cuesWrapped(), every->cueCache().cuesWrapped());
            wrappedBeforeResize = newest->cueCache().cuesWrapped();
            // A resize wraps both again: the newest cues only, and every cue.
            width = 333;
        }
    }
    EXPECT_EQ(newest->cueIndex().cues().size(), kept);
    // After the resize: the 41 cues of the run against the newest 10.
    EXPECT_GE((every->cueCache().cuesWrapped() - wrappedBeforeResize)
            - (newest->cueCache().cuesWrapped() - wrappedBeforeResize),
        25);
}
