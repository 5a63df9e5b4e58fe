/*
 * Checks the text functions beneath the stream display, with no display or clock, mostly through
 * tables of inputs and results. Normalised cues are joined by CueFlatIndex into one flat text with
 * single spaces, and its end positions let a character count be turned back into whole and partial
 * cues. The other tests cover how much of a text was already seen, how fast the rest is typed, and
 * how a cue list that moved at its front is matched to the one before. Positions are in characters
 * unless they are named bytes.
 */
#include <gtest/gtest.h>

#include "internal/ui/stream/StreamText.h"

using namespace ui;

TEST(StreamText, Normalisation)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "a\xE2\x80\x8B" "b  c", "ab c" },
        { " \xE2\x80\x8B \t\n", "" },
        { "", "" },
        { "one\r\ntwo\rthree\nfour", "one two three four" },
        { "  lead and trail  ", "lead and trail" },
        { "tab\there", "tab here" },
        { "你好 世界", "你好 世界" },
        { "no\xC2\xA0" "break", "no break" },
    };
    for (auto& c : cases)
        EXPECT_EQ(normalizeStreamingDisplayText(c.in), c.out) << c.in;
    // The check is stricter than comparing with the normalised text: an empty string normalises to
    // itself and yet is reported as not normalised.
    EXPECT_TRUE(streamingDisplayTextNormalized("a b"));
    EXPECT_FALSE(streamingDisplayTextNormalized("a  b"));
    EXPECT_FALSE(streamingDisplayTextNormalized("a\tb"));
    EXPECT_FALSE(streamingDisplayTextNormalized(""));
}

TEST(StreamText, FlatteningAndTruncation)
{
    CueFlatIndex idx;
    EXPECT_EQ(idx.setCueTexts({ "Hello", "world" }), "Hello world");
    // Each end includes the spaces before it: 5, then 5 + 1 + 5 = 11. Characters and bytes agree
    // here only because the text is ASCII.
    EXPECT_EQ(idx.ends(), (std::vector<int> { 5, 11 }));
    EXPECT_EQ(idx.bytes(), (std::vector<std::size_t> { 5, 11 }));
    struct Case {
        int count;
        std::vector<std::string> cues;
    } cases[] = {
        { 0, {} },
        { -3, {} },
        { 3, { "Hel" } },
        { 5, { "Hello" } },
        { 6, { "Hello" } },
        { 7, { "Hello", "w" } },
        { 11, { "Hello", "world" } },
        { 40, { "Hello", "world" } },
    };
    // The count runs over the flat text, separators included. A count of 6 ends on the space, so
    // it yields "Hello" without an empty second cue, and 7 is the first to show a "w". Counts
    // outside the text are clamped.
    for (auto& c : cases)
        EXPECT_EQ(idx.truncateCues(c.count), c.cues) << c.count;

    CueFlatIndex cjk;
    EXPECT_EQ(cjk.setCueTexts({ "你好", "世界" }), "你好 世界");
    EXPECT_EQ(cjk.ends(), (std::vector<int> { 2, 5 }));
    // Each of these characters takes 3 bytes and the space 1, so the second cue ends at 6 + 1 + 6
    // = 13 bytes but at 5 characters.
    EXPECT_EQ(cjk.bytes(), (std::vector<std::size_t> { 6, 13 }));
    EXPECT_EQ(cjk.truncateCues(4), (std::vector<std::string> { "你好", "世" }));
}

TEST(StreamText, FlatteningKeepsTheUnchangedBeginning)
{
    CueFlatIndex idx;
    // The same index is reused below, so what an earlier list left behind would show up in the
    // later ends.
    idx.setCueTexts({ "one", "two", "three" });
    // A changed middle cue rebuilds from there; a shorter list cuts.
    EXPECT_EQ(idx.setCueTexts({ "one", "TWO", "three", "four" }), "one TWO three four");
    EXPECT_EQ(idx.ends(), (std::vector<int> { 3, 7, 13, 18 }));
    EXPECT_EQ(idx.setCueTexts({ "one" }), "one");
    EXPECT_EQ(idx.ends(), (std::vector<int> { 3 }));
    EXPECT_EQ(idx.setCueTexts({}), "");
    EXPECT_TRUE(idx.bytes().empty());
}

TEST(StreamText, SeenPrefix)
{
    struct Case {
        const char* text;
        const char* seen;
        int count;
    } cases[] = {
        { "Hello world", "Hello", 5 },
        { "Hello world", "Hello ", 5 },
        { "Hello  world", "Helloworld", 12 },
        { "Hello world", "Help", 3 },
        { "Hello", "", 0 },
        { "", "abc", 0 },
        { "你好，世界", "你好，", 3 },
        { " a b", "ab", 4 },
    };
    // Spaces are ignored in matching but counted in the result, which is a length in text.
    // "Helloworld" covers "Hello  world" as 10 letters plus 2 spaces, 12, while a space after the
    // last match is not counted, so "Hello " gives 5.
    for (auto& c : cases)
        EXPECT_EQ(seenPrefixRuneCount(c.text, c.seen), c.count) << c.text << " / " << c.seen;
}

TEST(StreamText, RevealRates)
{
    struct Case {
        int remaining, total;
        bool cjk, scrolling;
        double rate;
    } cases[] = {
        { 30, 30, false, false, 28 },
        { 20, 20, true, false, 14 },
        { 100, 100, false, false, 100.0 / 3 * 0.86 },
        { 60, 200, true, false, 14.4 },
        { 300, 300, false, false, 45 },
        { 150, 150, false, false, 30 },
        { 30, 30, false, true, 10 },
        { 30, 30, true, true, 5 },
        { 1, 500, true, false, 10.08 },
    };
    // The table lists cjk before scrolling, but the function takes scrolling first. The rate
    // depends on the total as well as on what remains: 1 character left of 500 types at 10.08,
    // below the 14 of a short CJK text.
    for (auto& c : cases)
        EXPECT_NEAR(revealRateFor(c.remaining, c.total, c.scrolling, c.cjk), c.rate, 1e-9)
            << c.remaining << "/" << c.total;
}

TEST(StreamText, CueListsAlignWhereTheyMovedAtTheFront)
{
    using V = std::vector<std::string>;
    // dropped counts cues that left the front of before, and added those that are new at the front
    // of after. Cues that come at the end are in neither, so "a b c" to "b c d" is 1 and 0.
    struct Case {
        const char* name;
        V before, after;
        std::size_t dropped, added;
    } cases[] = {
        { "the oldest leaves as the newest comes", { "a", "b", "c" }, { "b", "c", "d" }, 1, 0 },
        { "two leave, none comes", { "a", "b", "c", "d" }, { "c", "d" }, 2, 0 },
        { "an older cue comes back in front", { "b", "c", "d" }, { "a", "b", "c" }, 0, 1 },
        { "and a cue inside was removed", { "b", "c", "d", "e" }, { "a", "b", "d", "e" }, 0, 1 },
        { "the same beginning", { "a", "b" }, { "a", "b", "c" }, 0, 0 },
        { "nothing in common", { "a", "b" }, { "x", "y" }, 0, 0 },
        { "an empty list", {}, { "x" }, 0, 0 },
        // A repeated cue text: the smallest move that lines the rest up.
        { "repeats", { "r", "x", "r", "y" }, { "x", "r", "y", "z" }, 1, 0 },
    };
    for (const auto& c : cases) {
        CueAlignment a = alignCueLists(c.before, c.after);
        EXPECT_EQ(a.dropped, c.dropped) << c.name;
        EXPECT_EQ(a.added, c.added) << c.name;
    }
}

// A list that moved at its front is joined as a fresh index joins it, with
// only the cues that are new joined on.
TEST(StreamText, FlatteningMovesWithTheFront)
{
    struct Step {
        std::vector<std::string> cues;
        std::size_t dropped;
        std::vector<std::string> added;
        const char* droppedText;
        const char* addedText;
    } steps[] = {
        { { "你好", "世界", "Hello" }, 0, {}, "", "" },
        { { "世界", "Hello", "world" }, 1, {}, "你好 ", "" },
        { { "world", "again" }, 2, {}, "世界 Hello ", "" },
        { { "Hi", "there", "world" }, 0, { "Hi", "there" }, "", "Hi there " },
        { { "there", "world", "又见" }, 1, {}, "Hi ", "" },
    };
    // One index lives through all the steps, so each shift is measured against the list of the
    // step before; the first step starts from an empty list and reports none.
    CueFlatIndex idx;
    for (const auto& s : steps) {
        CueListShift shift;
        const std::string flat = idx.setCueTexts(s.cues, &shift);
        CueFlatIndex fresh;
        // An index built from nothing is the reference: moving the front must leave the same text
        // and ends as joining afresh.
        EXPECT_EQ(flat, fresh.setCueTexts(s.cues));
        EXPECT_EQ(idx.ends(), fresh.ends()) << flat;
        EXPECT_EQ(idx.bytes(), fresh.bytes()) << flat;
        EXPECT_EQ(idx.cues(), s.cues);
        EXPECT_EQ(shift.dropped, s.dropped) << flat;
        EXPECT_EQ(shift.added, s.added) << flat;
        // The dropped and added texts keep the space after their last cue, so they are exactly
        // what the flat text loses or gains at its front.
        EXPECT_EQ(shift.droppedText, s.droppedText) << flat;
        EXPECT_EQ(shift.addedText, s.addedText) << flat;
    }
}
