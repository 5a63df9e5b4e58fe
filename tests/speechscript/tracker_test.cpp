/*
 * Pins down how a Tracker keeps its place in a script: a cursor counted in normalised runes, a
 * done flag for each unit, and the coverage that matches have built up. Most tests use scripts of
 * distinct Han characters, so that every position can be worked out by hand, and pass hand-made
 * matches to Apply, Units and Text without running a search. The cases sit on both sides of each
 * threshold. The last tests check what Rebuild carries over to a changed script and what Reset
 * clears.
 */
#include <gtest/gtest.h>

#include "internal/speechscript/Tracker.h"
#include "tests/speechscript/ScriptFixture.h"

namespace speechscript {
namespace {

namespace fx = speechscript::fixtures;

// Ten units of ten distinct Han characters each.
Script tenByTen()
{
    std::vector<std::string> texts;
    // Unit u holds runes 10 * u up to, but not including, 10 * u + 10, so a cursor of 70 is the
    // start of unit 7.
    for (int u = 0; u < 10; ++u)
        texts.push_back(fx::distinctHan(10 * u, 10));
    return fx::oneLanguage("中文", texts);
}

// A successful match over the half-open range from start to end. The unit stays 0 wherever the
// range lies, so the expected results here follow from the range alone.
TrackMatch span(int start, int end) { return { true, start, end, 0, 1.0, false }; }

TEST(Tracker, Construction)
{
    auto s = fx::oneLanguage("英语", { "Hello, world!", "", "。", "Bye" });
    EXPECT_EQ(Tracker::NewTracker(nullptr, "英语"), nullptr);
    // A language the script lacks gives no tracker, whereas the script without units further down
    // still gives one, which stays at 0 and matches nothing.
    EXPECT_EQ(Tracker::NewTracker(&s, "中文"), nullptr);
    auto t = Tracker::NewTracker(&s, "英语");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Lang(), "英语");
    // Only letters count: "Hello, world!" has 10. The empty unit and the one of bare punctuation
    // get empty ranges at 10, which differ from the (0, 0) returned for an index outside the
    // units.
    EXPECT_EQ(t->UnitRange(0), std::make_pair(0, 10));
    EXPECT_EQ(t->UnitRange(1), std::make_pair(10, 10));
    EXPECT_EQ(t->UnitRange(2), std::make_pair(10, 10));
    EXPECT_EQ(t->UnitRange(3), std::make_pair(10, 13));
    EXPECT_EQ(t->UnitRange(4), std::make_pair(0, 0));
    EXPECT_EQ(t->UnitRange(-1), std::make_pair(0, 0));

    Script none = fx::oneLanguage("中文", {});
    auto e = Tracker::NewTracker(&none, "中文");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Position(), 0);
    EXPECT_EQ(e->Match("你好你好你好你好"), TrackMatch {});
}

TEST(Tracker, PositionOfEmptyUnits)
{
    // The ranges are 0 to 4, 4 to 4, 4 to 8, and twice 8 to 8, so several units share a cursor
    // position and the done flags help to decide which one is current.
    auto s = fx::oneLanguage("中文", { fx::distinctHan(0, 4), "", fx::distinctHan(4, 4), "", "" });
    auto t = Tracker::NewTracker(&s, "中文");
    EXPECT_EQ(t->Position(), 0);
    t->SetPosition(1); // an empty unit at the cursor counts while it is not done
    EXPECT_EQ(t->Cursor(), 4);
    EXPECT_EQ(t->Position(), 1);
    t->MarkShown(1);
    EXPECT_TRUE(t->Done(1));
    EXPECT_EQ(t->Position(), 2);
    t->SetPosition(4); // trailing empty units sit at the end
    EXPECT_EQ(t->Cursor(), 8);
    EXPECT_EQ(t->Position(), 3);
    t->ShownElsewhere(4);
    EXPECT_EQ(t->Position(), 2); // the done unit 4 hides unit 3
    t->SetPosition(99);
    // The cursor already stood at 8, the script's end; an index beyond the units must not take it
    // anywhere else.
    EXPECT_EQ(t->Cursor(), 8);
    EXPECT_FALSE(t->Done(99));
    EXPECT_FALSE(t->Done(-1));
}

TEST(Tracker, ShownMovesTheCursorOnlyForward)
{
    auto s = tenByTen();
    auto a = Tracker::NewTracker(&s, "中文");
    auto b = Tracker::NewTracker(&s, "中文");
    for (auto* t : { a.get(), b.get() }) {
        t->SetPosition(7);
        EXPECT_EQ(t->Position(), 7);
    }
    // MarkShown puts the cursor at the end of the unit even when that is backwards, here from 70
    // to 40. ShownElsewhere marks the unit done as well but leaves a cursor that is already past
    // it.
    a->MarkShown(3);
    b->ShownElsewhere(3);
    EXPECT_EQ(a->Cursor(), 40);
    EXPECT_EQ(a->Position(), 4);
    EXPECT_EQ(b->Cursor(), 70);
    EXPECT_TRUE(a->Done(3));
    EXPECT_TRUE(b->Done(3));
    // Going forward, ShownElsewhere stops at the start of the unit, 90, and not at its end, 100.
    b->ShownElsewhere(9);
    EXPECT_EQ(b->Cursor(), 90);
    a->MarkShown(42); // outside the units: ignored
    EXPECT_EQ(a->Cursor(), 40);
}

TEST(Tracker, ApplyMovesTheCursor)
{
    // The distance runs from the cursor back to the start of the match: 90 - 29 = 61 is a restart,
    // 90 - 30 = 60 is not.
    const struct {
        int start, end, cursor;
    } cases[] = {
        { 29, 40, 40 },  // 61 behind: a clear restart
        { 30, 40, 90 },  // 60 behind: a repeat leaves the cursor
        { 80, 95, 95 },  // ending beyond the cursor
        { 89, 90, 90 },
    };
    auto s = tenByTen();
    for (const auto& c : cases) {
        auto t = Tracker::NewTracker(&s, "中文");
        t->SetPosition(9);
        ASSERT_EQ(t->Cursor(), 90);
        t->Apply(span(c.start, c.end));
        EXPECT_EQ(t->Cursor(), c.cursor) << c.start;
    }
}

TEST(Tracker, ApplyCompletesUnits)
{
    // Unit 0 has 24 runes, so its tail is 3.
    auto s = fx::oneLanguage("中文", { fx::distinctHan(0, 24), fx::distinctHan(24, 10), fx::distinctHan(34, 10), fx::distinctHan(44, 10) });
    // Reaching the tail is not enough without coverage: 10 to 21 covers 11 of 24 runes and
    // completes nothing, while 0 to 6 and 15 to 22 together cover 13. A unit the match has moved
    // past needs no tail, only half its runes: 12 suffice, 11 do not.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> before;
        std::pair<int, int> match;
        std::vector<int> done;
    } cases[] = {
        { "3 before the end", {}, { 0, 21 }, { 0 } },
        { "4 before the end", {}, { 0, 20 }, {} },
        { "tail reached, too little covered", {}, { 10, 21 }, {} },
        { "tail reached after an earlier part", { { 0, 6 } }, { 15, 22 }, { 0 } },
        { "skipped unit half covered", { { 0, 12 } }, { 34, 44 }, { 0, 2 } },
        { "skipped unit under half", { { 0, 11 } }, { 34, 44 }, { 2 } },
        { "several units", {}, { 0, 44 }, { 0, 1, 2 } },
    };
    for (const auto& c : cases) {
        auto t = Tracker::NewTracker(&s, "中文");
        // The earlier matches must complete nothing themselves, so that the units returned below
        // are due to the last match together with the coverage already stored.
        for (auto [a, b] : c.before)
            EXPECT_TRUE(t->Apply(span(a, b)).empty()) << c.name;
        EXPECT_EQ(t->Apply(span(c.match.first, c.match.second)), c.done) << c.name;
        for (int u : c.done)
            EXPECT_TRUE(t->Done(u)) << c.name;
    }
}

TEST(Tracker, MatchesThatDoNotFitChangeNothing)
{
    auto s = tenByTen();
    // In order: a failed match, a negative start, an empty range, a reversed one, an end one rune
    // past the script's 100, and a range wholly outside. A range that sticks out is refused whole,
    // not cut to fit.
    const TrackMatch bad[] = {
        { false, 0, 10, 0, 1, false },
        { true, -1, 10, 0, 1, false },
        { true, 10, 10, 1, 1, false },
        { true, 20, 10, 1, 1, false },
        { true, 90, 101, 9, 1, false },
        { true, 1000, 2000, 0, 1, false },
    };
    for (const auto& m : bad) {
        auto t = Tracker::NewTracker(&s, "中文");
        t->SetPosition(5);
        EXPECT_TRUE(t->Apply(m).empty()) << m.start << " " << m.end;
        EXPECT_EQ(t->Cursor(), 50);
        EXPECT_EQ(t->Units(m), std::make_pair(-1, -1));
        EXPECT_EQ(t->Text(m), "");
    }
}

TEST(Tracker, EdgeSnapping)
{
    auto s = tenByTen();
    auto t = Tracker::NewTracker(&s, "中文");
    // Up to two runes at either edge are dropped when the match goes on into another unit; three
    // are kept. In 48 to 51 the two runes of unit 4 go, and the single rune left in unit 5 stays
    // because it is then the whole match.
    const struct {
        int start, end, first, last;
    } cases[] = {
        { 48, 62, 5, 5 }, // two runes of unit 4 and of unit 6
        { 47, 62, 4, 5 },
        { 48, 63, 5, 6 },
        { 48, 51, 5, 5 },
        { 48, 50, 4, 4 }, // within one unit nothing snaps
        { 40, 50, 4, 4 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t->Units(span(c.start, c.end)), std::make_pair(c.first, c.last)) << c.start << " " << c.end;
    }
    // Text follows the snapped range, so the spare runes of units 4 and 6 are absent.
    EXPECT_EQ(t->Text(span(48, 62)), fx::distinctHan(50, 10));
}

TEST(Tracker, TextKeepsPunctuation)
{
    // Positions count letters only, but the original text comes back. "Welcome" is 0 to 7, "dear
    // guests" 7 to 17 and "Good" 17 to 21. An opening bracket comes along with the first letter of
    // its unit, English units are joined by one space, Chinese ones by none, and an empty unit
    // adds no second space.
    const struct {
        const char* lang;
        std::vector<std::string> units;
        int start, end;
        std::string want;
    } cases[] = {
        { "中文", { "（开场）大家好。", "「今天」谈交通。" }, 0, 10, "（开场）大家好。「今天」谈交通。" },
        { "中文", { "（开场）大家好。", "「今天」谈交通。" }, 2, 4, "大家" },
        { "英语", { "(Welcome) dear guests.", "Good morning!" }, 7, 21, "dear guests. Good" },
        { "英语", { "(Welcome) dear guests.", "Good morning!" }, 0, 3, "(Wel" },
        { "英语", { "  “Hello,” she said  ", "", "Bye." }, 0, 15, "“Hello,” she said Bye." },
    };
    for (const auto& c : cases) {
        auto s = fx::oneLanguage(c.lang, c.units);
        auto t = Tracker::NewTracker(&s, c.lang);
        EXPECT_EQ(t->Text(span(c.start, c.end)), c.want) << c.want;
    }
}

TEST(Tracker, RebuildCarriesProgressOver)
{
    auto s = fx::oneLanguage("中文", { fx::distinctHan(0, 10), fx::distinctHan(10, 10), fx::distinctHan(20, 10) });
    auto t = Tracker::NewTracker(&s, "中文");
    t->MarkShown(0);
    t->Apply(span(12, 17)); // half of unit 1, short of its tail
    t->MarkShown(2); // cursor at the end

    auto appended = s;
    appended.Units.push_back(fx::oneLanguage("中文", { fx::distinctHan(30, 5) }).Units[0]);
    appended.Units.push_back(fx::oneLanguage("中文", { fx::distinctHan(35, 5) }).Units[0]);
    // The old end, 30, is now the start of the first appended unit, so following goes on there.
    auto r = t->Rebuild(&appended);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Cursor(), 30);
    EXPECT_TRUE(r->Done(0));
    EXPECT_TRUE(r->Done(2));
    EXPECT_FALSE(r->Done(1));
    EXPECT_FALSE(r->Done(3));
    // Its coverage was carried over: reaching the tail completes it.
    EXPECT_EQ(r->Apply(span(18, 19)), std::vector<int> { 1 });

    // An edited, shorter unit: the cursor inside it stays inside it.
    auto u = Tracker::NewTracker(&s, "中文");
    // This leaves the cursor at 18, eight runes into unit 1. After the edit that unit ends at 15,
    // and the cursor is held there instead of landing three runes into unit 2.
    u->Apply(span(10, 18));
    auto edited = s;
    edited.Units[1].Text["中文"] = fx::distinctHan(10, 5);
    auto e = u->Rebuild(&edited);
    EXPECT_EQ(e->Cursor(), 15);
    EXPECT_EQ(e->Units(span(10, 15)), std::make_pair(1, 1));

    // Fewer units: fresh state.
    auto fewer = s;
    // The old tracker has its cursor at 30 and unit 0 done, so the zero and the cleared flag below
    // show that nothing is carried over, not even for a unit whose text is unchanged.
    fewer.Units.pop_back();
    auto f = t->Rebuild(&fewer);
    EXPECT_EQ(f->Cursor(), 0);
    EXPECT_FALSE(f->Done(0));
    EXPECT_EQ(t->Rebuild(nullptr), nullptr);
}

TEST(Tracker, ResetForgetsProgress)
{
    auto s = tenByTen();
    auto t = Tracker::NewTracker(&s, "中文");
    // Marks the unit done and moves the cursor to 50, so both checks after Reset have something to
    // clear.
    t->MarkShown(4);
    t->Reset();
    EXPECT_EQ(t->Cursor(), 0);
    EXPECT_FALSE(t->Done(4));
    // Coverage went too: half of unit 4 no longer completes it.
    EXPECT_TRUE(t->Apply(span(45, 47)).empty());
}

} // namespace
} // namespace speechscript
