/*
 * Checks on short literals that the UTF-8 helpers replace invalid bytes and cut only between
 * characters, and that trimming and lowercasing reach beyond ASCII.
 */
#include <gtest/gtest.h>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

using namespace core;

TEST(Utf8, InvalidBytesBecomeReplacementOneAtATime)
{
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xb8 escape.
    std::string s = "a\xff\xe4\xb8" "b";
    auto r = utf8::runes(s);
    // A truncated sequence consumes one byte at a time, as Go does.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], U'a');
    EXPECT_EQ(r[1], utf8::RuneError);
    EXPECT_EQ(r[2], utf8::RuneError);
    EXPECT_EQ(r[3], utf8::RuneError);
    EXPECT_EQ(r[4], U'b');
    EXPECT_FALSE(utf8::valid(s));
    EXPECT_EQ(utf8::toValid("x\xffy"), "x\uFFFDy");
    // Surrogates and overlong forms are invalid.
    EXPECT_FALSE(utf8::valid("\xed\xa0\x80"));
    EXPECT_FALSE(utf8::valid("\xc0\xaf"));
}

TEST(Utf8, CuttingNeverSplitsACharacter)
{
    std::string s = "中文ab";
    // Each of the two Chinese characters takes three bytes, so a limit of 4 falls inside the
    // second and backs up to 3.
    EXPECT_EQ(utf8::cutBytes(s, 4), "中");
    EXPECT_EQ(utf8::cutBytes(s, 6), "中文");
    EXPECT_EQ(utf8::cutBytes(s, 100), s);
    EXPECT_EQ(utf8::firstRunes(s, 3), "中文a");
    EXPECT_EQ(utf8::lastRunes(s, 3), "文ab");
    EXPECT_EQ(utf8::lastRunes(s, 10), s);
    EXPECT_EQ(utf8::runeCount(s), 4u);
}

TEST(Strings, TrimSpaceUsesUnicodeWhiteSpace)
{
    EXPECT_EQ(trimSpace("\u3000 1\t\u00a0"), "1");
    EXPECT_EQ(trimSpace("  "), "");
    EXPECT_EQ(trimSpace("中 文"), "中 文");
    EXPECT_EQ(toLower("QWEN_ASR_Ä"), "qwen_asr_ä");
}
