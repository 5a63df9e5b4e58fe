/*
 * Checks how overlay text is broken into lines, and the helpers that this rests on. The fixture
 * tests wrap a text through the engine, then measure each line and join the lines again, so both a
 * line that is too wide and a lost character show up. The plain tests feed fixed inputs to the
 * helpers for clusters, words, script segments, safety margins, line metrics, style keys and the
 * bounded cache. The wrap tests use those margins too, because a line has to fit the width minus
 * the margin and not the bare width.
 */
#include <gtest/gtest.h>

#include "internal/core/Strings.h"
#include "internal/ui/overlay/OverlayCache.h"
#include "tests/ui/overlay/OverlayFixture.h"

using namespace ui;

TEST_F(OverlayFixture, WrapsLatinTextWithinTheWidth)
{
    auto s = style("NotoSans-Bold.ttf", 32);
    std::string text = "The committee will now consider the proposal on renewable energy and vote on it today";
    auto lines = engine().wrapText(text, 400, s);
    ASSERT_GT(lines.size(), 2u);
    float usable = 400 - overlayWrapSafetyMargin(text, 32);
    for (const auto& l : lines) {
        EXPECT_LE(engine().measureText(l, s).width, usable) << l;
        EXPECT_EQ(l, std::string(core::trimSpace(l))) << "no leading or trailing blanks";
    }
    // Joining with one blank gives back the input, so no word was lost, repeated or cut.
    EXPECT_EQ(core::join(lines, " "), text) << ::testing::PrintToString(lines);
    EXPECT_EQ(engine().wrapText(text, 400, s), lines) << "cached copy";

    // Width 0 wraps at 480; size 0 is size 30.
    auto s0 = style("NotoSans-Bold.ttf", 0);
    EXPECT_EQ(engine().wrapText(text, 0, s0), engine().wrapText(text, 480, style("NotoSans-Bold.ttf", 30)));

    // Two line breaks give an empty middle line.
    EXPECT_EQ(engine().wrapText("one\n\ntwo", 400, s), (std::vector<std::string> { "one", "", "two" }));
    EXPECT_EQ(engine().wrapText("   lead   ", 400, s), (std::vector<std::string> { "lead" }));
}

TEST_F(OverlayFixture, LongWordsBreakBetweenClusters)
{
    auto s = style("NotoSans-Bold.ttf", 32);
    std::string word = "Supercalifragilisticexpialidocious";
    // The first word of a paragraph stays whole.
    auto first = engine().wrapText(word + " ok", 200, s);
    EXPECT_EQ(first.front(), word);
    // After another word it is cut between clusters; a combining mark stays with its base.
    std::string marked = "Ame\u0301lie\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301";
    auto lines = engine().wrapText("Hi " + marked, 120, s);
    // "Hi" takes the first line, so three lines mean the marked word itself was cut at least once.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Hi");
    std::string rejoined;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // rfind with position 0 can match at the start of the line and nowhere else, so a result
        // of 0 means the line begins with the mark.
        EXPECT_NE(lines[i].rfind("\u0301", 0), 0u) << "a line never starts with a combining mark";
        rejoined += lines[i];
    }
    EXPECT_EQ(rejoined, marked);
}

TEST_F(OverlayFixture, WrapsChineseByCluster)
{
    auto s = style("NotoSans-Bold.ttf", 40);
    std::string text = "今天我们在这里召开一次非常重要的国际会议，讨论可再生能源的未来发展方向。";
    auto lines = engine().wrapText(text, 300, s);
    ASSERT_GT(lines.size(), 2u);
    // The margin is written out here: 0.35 * 40 = 14 leaves 286 of the 300. It is the same share
    // as the 10.5 expected below for Chinese at size 30.
    float usable = 300 - 0.35f * 40;
    for (const auto& l : lines)
        EXPECT_LE(engine().measureText(l, s).width, usable) << l;
    EXPECT_EQ(core::join(lines, ""), text);
}

TEST(OverlayHelpers, ClustersWordsAndSegments)
{
    EXPECT_EQ(overlayTextClusters("ae\u0301b"), (std::vector<std::string> { "a", "e\u0301", "b" }));
    EXPECT_EQ(overlayTextClusters("กี้"), (std::vector<std::string> { "กี้" }));
    // Blanks stay with the word before them, and leading blanks form a piece of their own, so the
    // pieces joined together give the input again.
    EXPECT_EQ(splitWords("  hello  world\tx"), (std::vector<std::string> { "  ", "hello  ", "world\t", "x" }));
    EXPECT_EQ(splitWords(""), std::vector<std::string> {});

    auto segs = splitScriptSegments("Hello 世界, ok 你好");
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[0], (ScriptSegment { "Hello ", true }));
    EXPECT_EQ(segs[1], (ScriptSegment { "世界", false }));
    EXPECT_EQ(segs[2], (ScriptSegment { ", ok ", true }));
    EXPECT_EQ(segs[3], (ScriptSegment { "你好", false }));
    // A blank before the first letter counts as non-Latin even when Latin text follows it.
    EXPECT_EQ(splitScriptSegments(" a")[0], (ScriptSegment { " ", false }));

    EXPECT_TRUE(isLatinOrCyrillicText("中文 and"));
    EXPECT_TRUE(isLatinOrCyrillicText("Привет"));
    // Digits do not count as Latin letters, while the one English word two lines up is enough.
    EXPECT_FALSE(isLatinOrCyrillicText("中文 123"));
    EXPECT_FLOAT_EQ(overlayWrapSafetyMargin("ไทย", 30), 18);
    EXPECT_FLOAT_EQ(overlayWrapSafetyMargin("abc", 30), 4.5f);
    EXPECT_FLOAT_EQ(overlayWrapSafetyMargin("中文", 30), 10.5f);
    // A share of 0.15, as in 4.5 at size 30, would give 1.5 here; the margin does not go below 4.
    EXPECT_FLOAT_EQ(overlayWrapSafetyMargin("abc", 10), 4);
}

TEST(OverlayHelpers, CompactLineMetricsByLanguage)
{
    struct Case {
        const char* lang;
        bool compact;
    } cases[] = {
        { "泰语", false }, { "阿拉伯语", false }, { "印地语", false }, { "缅甸语", false }, { "高棉语", false },
        { "英语", true }, { "中文", true }, { "粤语", true }, { "ur", false }, { "fa", false },
        { "", false }, { "no such language", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageUsesCompactLineMetrics(c.lang), c.compact) << c.lang;
}

TEST(OverlayHelpers, StyleKey)
{
    OverlayTextStyle s;
    s.textSize = 36;
    s.textColor = { 1, 2, 3, 4 };
    s.shadowColor = { 5, 6, 7, 8 };
    s.shadowOffsetX = 1.5f;
    s.shadowOffsetY = -2;
    s.textStyle.bold = true;
    // Neither the tab width 9 nor the 3 visible lines appears in the expected key; its one 3
    // belongs to the text colour.
    s.textStyle.tabWidth = 9;
    s.visibleLines = 3;
    s.shadowEnabled = true;
    s.fontPath = "/f.ttf";
    EXPECT_EQ(overlayStyleCacheKey(s), "36.00|1|2|3|4|5|6|7|8|1.50|-2.00|true|false|false|false|true|/f.ttf|false");
}

TEST(OverlayHelpers, BoundedCacheDropsHalf)
{
    OverlayBoundedCache<int> cache(4096);
    for (int i = 0; i < 4096; ++i)
        cache.store("k" + std::to_string(i), i);
    EXPECT_EQ(cache.size(), 4096u);
    cache.store("k0", 7);
    EXPECT_EQ(cache.size(), 4096u) << "a known key does not count";
    cache.store("new", 1);
    // A new key in a full cache first drops 2048 of the 4096 entries and is then added, which
    // makes 2049.
    EXPECT_EQ(cache.size(), 2049u);
    EXPECT_EQ(cache.get("new"), 1);
}

