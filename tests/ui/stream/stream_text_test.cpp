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
    EXPECT_TRUE(streamingDisplayTextNormalized("a b"));
    EXPECT_FALSE(streamingDisplayTextNormalized("a  b"));
    EXPECT_FALSE(streamingDisplayTextNormalized("a\tb"));
    EXPECT_FALSE(streamingDisplayTextNormalized(""));
}

TEST(StreamText, FlatteningAndTruncation)
{
    CueFlatIndex idx;
    EXPECT_EQ(idx.setCueTexts({ "Hello", "world" }), "Hello world");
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
    for (auto& c : cases)
        EXPECT_EQ(idx.truncateCues(c.count), c.cues) << c.count;

    CueFlatIndex cjk;
    EXPECT_EQ(cjk.setCueTexts({ "你好", "世界" }), "你好 世界");
    EXPECT_EQ(cjk.ends(), (std::vector<int> { 2, 5 }));
    EXPECT_EQ(cjk.bytes(), (std::vector<std::size_t> { 6, 13 }));
    EXPECT_EQ(cjk.truncateCues(4), (std::vector<std::string> { "你好", "世" }));
}

TEST(StreamText, FlatteningKeepsTheUnchangedBeginning)
{
    CueFlatIndex idx;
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
    for (auto& c : cases)
        EXPECT_NEAR(revealRateFor(c.remaining, c.total, c.scrolling, c.cjk), c.rate, 1e-9)
            << c.remaining << "/" << c.total;
}
