/*
 * Checks line wrapping, ellipsis and cursor movement on text given as UTF-8. Offsets and ranges
 * are in bytes, not characters. Widths come from measuring with the same font the functions use,
 * so the expectations hold whichever font that is.
 */
#include <gtest/gtest.h>

#include "toolkit/text/TextLayout.h"
#include "toolkit/UiContext.h"

using namespace toolkit;

namespace {

constexpr float kSize = 14;
const TextStyle kStyle {};

float width(std::string_view s) { return textWidth(s, kSize, kStyle); }

// Turns the byte ranges from wrapTextLines back into strings, so a test can compare what each line
// shows.
std::vector<std::string> lines(std::string_view text, float maxWidth)
{
    std::vector<std::string> out;
    for (auto l : wrapTextLines(text, maxWidth, kSize, kStyle))
        out.emplace_back(text.substr(l.start, l.end - l.start));
    return out;
}

} // namespace

TEST(TextLayout, WrapsAtWordsCjkCharactersAndNewLines)
{
    // Declared first so that it lasts through every measuring call in the test.
    toolkit::OwnUiContext ui;
    using V = std::vector<std::string>;
    // The limit leaves one unit after "world", and the space that follows still stays on that
    // line: it does not count against the width.
    EXPECT_EQ(lines("hello world foo", width("hello world") + 1), (V { "hello world ", "foo" }))
        << "the space before a break hangs at the line's end";
    EXPECT_EQ(lines("中文字符测试", width("中文字") + 0.5f), (V { "中文字", "符测试" }))
        << "Chinese breaks between characters";
    EXPECT_EQ(lines("aaaaaaaaa", width("aaa") + 0.1f), (V { "aaa", "aaa", "aaa" })) << "a long word is cut";
    EXPECT_EQ(lines("one\n\ntwo three", 0), (V { "one", "", "two three" })) << "no width: new lines only";
    EXPECT_EQ(lines("状态：已连接 server ok", 1000), (V { "状态：已连接 server ok" }));
    // Empty text gives one empty line, not none.
    EXPECT_EQ(lines("", 50), (V { "" }));
    auto ranges = wrapTextLines("ab\ncd", 0, kSize, kStyle);
    EXPECT_EQ(ranges, (std::vector<TextLine> { { 0, 2 }, { 3, 5 } })) << "byte ranges skip the new line";
}

TEST(TextLayout, EllipsizeCutsBetweenCharactersToFit)
{
    toolkit::OwnUiContext ui;
    EXPECT_EQ(ellipsize("short", 1000, kSize, kStyle), "short");
    const std::string text = "背景图窗口图片：/home/user/pictures/very-long-name.png";
    // Room for five characters and the ellipsis, with half a unit to spare for rounding.
    float max = width("背景图窗口") + width("…") + 0.5f;
    auto cut = ellipsize(text, max, kSize, kStyle);
    EXPECT_EQ(cut, "背景图窗口…");
    EXPECT_LE(width(cut), max);
    EXPECT_EQ(ellipsize(text, 1, kSize, kStyle), "") << "not even the ellipsis fits";
}

TEST(TextLayout, ClustersWordsAndHitTesting)
{
    toolkit::OwnUiContext ui;
    // e + combining acute is one cluster; so is a Thai consonant with its mark.
    EXPECT_EQ(clusterBoundaries("e\u0301x"), (std::vector<size_t> { 0, 3, 4 }));
    // Two code points of three bytes each, with no boundary at 3 between the consonant and its
    // mark.
    EXPECT_EQ(clusterBoundaries("กิ"), (std::vector<size_t> { 0, 6 }));
    EXPECT_EQ(previousCluster("e\u0301x", 4), 3u);
    EXPECT_EQ(previousCluster("e\u0301x", 3), 0u);
    EXPECT_EQ(nextCluster("e\u0301x", 0), 3u);
    // At the end of the text the offset stays where it is.
    EXPECT_EQ(nextCluster("e\u0301x", 4), 4u);
    EXPECT_EQ(previousWordStart("hello big world", 15), 10u);
    // The words span 0-5, 6-9 and 10-15. From 10 the step back passes the space and stops at 6;
    // from 5 the step forward passes it and stops at 9.
    EXPECT_EQ(previousWordStart("hello big world", 10), 6u);
    EXPECT_EQ(nextWordEnd("hello big world", 5), 9u);
    EXPECT_EQ(offsetAtX("abc", -3, kSize, kStyle), 0u);
    EXPECT_EQ(offsetAtX("abc", 1000, kSize, kStyle), 3u);
    EXPECT_EQ(offsetAtX("abc", width("ab") - 0.5f, kSize, kStyle), 2u);
    // The middle of a character decides: at 0.4 of its width the offset before it is nearest, at
    // 0.6 the one after, which is byte 3.
    EXPECT_EQ(offsetAtX("中文", width("中") * 0.4f, kSize, kStyle), 0u);
    EXPECT_EQ(offsetAtX("中文", width("中") * 0.6f, kSize, kStyle), 3u);
}
