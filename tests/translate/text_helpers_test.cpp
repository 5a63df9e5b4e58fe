/*
 * Pins the text rules that translation output and short utterances pass through: sentence ends,
 * collapsing of repeated units, chunk cleaning, filler detection and the failure-text prefix. The
 * cases sit in pairs on either side of a limit, so a changed threshold shows up as one failing
 * row. The helpers are called with plain values and share no state.
 */
#include <gtest/gtest.h>

#include "internal/translate/TextHelpers.h"

namespace {

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(SentenceEnd, Table)
{
    EXPECT_TRUE(translate::hasSentenceEnd("你好。"));
    EXPECT_TRUE(translate::hasSentenceEnd("Hello!   "));
    EXPECT_TRUE(translate::hasSentenceEnd("真的？"));
    EXPECT_FALSE(translate::hasSentenceEnd("你好"));
    EXPECT_FALSE(translate::hasSentenceEnd("你好，"));
    EXPECT_FALSE(translate::hasSentenceEnd(""));
    EXPECT_FALSE(translate::hasSentenceEnd("wait…"));
}

TEST(RepeatCollapse, Table)
{
    struct Case {
        std::string text;
        std::string want;
    } const cases[] = {
        { repeat("谢", 6), "谢谢" },
        { "abcabcabc", "abc" },
        { "谢谢", "谢谢" },
        { "  abab  ", "abab" },
        { "1111111111", "1111111111" },
        { "go go go go", "go go go go" },
        { "", "" },
        { "好的" + repeat("对不起", 4) + "。", "好的对不起。" },
        { repeat("ha", 2) + "!", "haha!" },
        { "aaaaaa", "a" },
        { repeat("。", 9), repeat("。", 9) },
    };
    // Two repeats are left alone ("haha!"), three collapse to one unit ("abcabcabc" gives "abc").
    // Digits, punctuation and text with spaces between the units stay as they are.
    for (const auto& c : cases)
        EXPECT_EQ(translate::collapseExcessiveRepeatUnits(c.text), c.want) << c.text;

    // The result pair is unit length and count: six characters read as 2 times 3, because a lone
    // Han character is not an eligible unit. That is why the collapsed text keeps two characters.
    EXPECT_EQ(translate::detectRepeatUnit(U"谢谢谢谢谢谢", 0, 8), (std::pair<std::size_t, std::size_t> { 2, 3 }));
    EXPECT_EQ(translate::detectRepeatUnit(U"abab", 0, 8), (std::pair<std::size_t, std::size_t> { 0, 0 }));
    EXPECT_FALSE(translate::repeatUnitEligible(U"谢"));
    EXPECT_TRUE(translate::repeatUnitEligible(U"a"));
    EXPECT_FALSE(translate::repeatUnitEligible(U"a1"));
    EXPECT_FALSE(translate::repeatUnitEligible(U"★"));
}

TEST(RepeatCollapse, SanitizeChunk)
{
    // The stray byte FF and the encoded U+FFFD both go, the outer blanks are trimmed and the inner
    // space stays.
    EXPECT_EQ(translate::sanitizeTranslationChunk(std::string(" ok\xFF\xEF\xBF\xBD yes ")), "ok yes");
    EXPECT_EQ(translate::sanitizeTranslationChunk(repeat("谢", 6)), "谢谢");
}

TEST(Fillers, Utterance)
{
    for (const char* yes : { "", "  ", "嗯", "嗯，", "，。", "Um", "HMM", "啊对", "呃呃" })
        EXPECT_TRUE(translate::isLikelyFillerUtterance(yes)) << yes;
    for (const char* no : { "好的", "嗯嗯嗯嗯嗯", "hello", "ahh" })
        EXPECT_FALSE(translate::isLikelyFillerUtterance(no)) << no;
}

TEST(Fillers, Sequence)
{
    EXPECT_TRUE(translate::isLikelyFillerSequence("嗯，啊。哦"));
    EXPECT_TRUE(translate::isLikelyFillerSequence("um\tuh\nhmm"));
    EXPECT_TRUE(translate::isLikelyFillerSequence(" "));
    // Nine fillers are too many, eight still pass.
    EXPECT_FALSE(translate::isLikelyFillerSequence(repeat("嗯，", 8) + "嗯"));
    EXPECT_TRUE(translate::isLikelyFillerSequence(repeat("嗯，", 7) + "嗯"));
    EXPECT_FALSE(translate::isLikelyFillerSequence("嗯，好的"));
    EXPECT_FALSE(translate::isLikelyFillerSequence("，。"));
}

TEST(SuppressedText, FailurePrefix)
{
    EXPECT_TRUE(translate::isWindowSuppressedTranslationText(" (翻译失败: 请求超时)"));
    // Full-width brackets do not match the prefix.
    EXPECT_FALSE(translate::isWindowSuppressedTranslationText("（翻译失败: 请求超时）"));
    EXPECT_FALSE(translate::isWindowSuppressedTranslationText("(暂无结果)"));
}

} // namespace
