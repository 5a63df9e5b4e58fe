/*
 * Pins the character classification and UTF-8 helpers to chosen characters from several scripts.
 * Malformed bytes are covered too: lowercasing passes them through, while decoding from the end
 * reports RuneError.
 */
#include <gtest/gtest.h>

#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace {

TEST(Unicode, Categories)
{
    EXPECT_TRUE(core::isLetter(U'a'));
    EXPECT_TRUE(core::isLetter(U'中'));
    EXPECT_TRUE(core::isLetter(U'ก')); // Thai consonant
    EXPECT_FALSE(core::isLetter(U'1'));
    EXPECT_TRUE(core::isDecimalDigit(U'٣')); // Arabic-Indic three
    EXPECT_FALSE(core::isDecimalDigit(U'½'));
    EXPECT_TRUE(core::isMark(U'\u0E31')); // Thai mai han-akat
    EXPECT_TRUE(core::isPunct(U'。'));
    EXPECT_TRUE(core::isPunct(U','));
    EXPECT_FALSE(core::isPunct(U'+'));
    EXPECT_TRUE(core::isSymbol(U'+'));
    EXPECT_TRUE(core::isSymbol(U'$'));
    EXPECT_TRUE(core::isSymbol(core::utf8::RuneError));
}

TEST(Unicode, Scripts)
{
    EXPECT_EQ(core::scriptOf(U'A'), core::Script::Latin);
    EXPECT_EQ(core::scriptOf(U'é'), core::Script::Latin);
    EXPECT_EQ(core::scriptOf(U'中'), core::Script::Han);
    EXPECT_EQ(core::scriptOf(U'。'), core::Script::Other); // Common, not Han
    EXPECT_EQ(core::scriptOf(U'ア'), core::Script::Katakana);
    EXPECT_EQ(core::scriptOf(U'한'), core::Script::Hangul);
    EXPECT_EQ(core::scriptOf(U'Д'), core::Script::Cyrillic);
    // Hangul counts here as well, although scriptOf gives it a script of its own.
    EXPECT_TRUE(core::isHanOrKana(U'한'));
    EXPECT_TRUE(core::isHanOrKana(U'の'));
    EXPECT_FALSE(core::isHanOrKana(U'ก'));
    EXPECT_FALSE(core::isHanOrKana(U'1'));
}

TEST(Unicode, LowerSimple)
{
    EXPECT_EQ(core::toLowerSimple("OpenAI ÄΣ"), "openai äσ");
    // Simple mapping: one character stays one character.
    EXPECT_EQ(core::toLowerSimple("İ"), "i");
    EXPECT_EQ(core::toLowerSimple(std::string("A\xFF", 2)), std::string("a\xFF", 2));
}

TEST(Unicode, MostlyCJK)
{
    EXPECT_FALSE(core::mostlyCJK(""));
    EXPECT_FALSE(core::mostlyCJK("2024"));
    EXPECT_TRUE(core::mostlyCJK("你好a"));
    // Two CJK letters of five are too few, while two of three above are enough.
    EXPECT_FALSE(core::mostlyCJK("你好abc"));
    // Only the last 200 letters count.
    EXPECT_TRUE(core::mostlyCJK(std::string(300, 'a') + [] {
        // Over the whole string this would be 200 of 500, the same share as the refused "你好abc";
        // counting just the tail makes it 200 of 200.
        std::string s;
        for (int i = 0; i < 200; ++i)
            s += "中";
        return s;
    }()));
}

TEST(Utf8, DecodeLast)
{
    std::size_t w;
    EXPECT_EQ(core::utf8::decodeLast("a中", w), U'中');
    EXPECT_EQ(w, 3u);
    // 中 without its third byte: the width is 1, so a caller stepping backwards drops one bad byte
    // at a time.
    EXPECT_EQ(core::utf8::decodeLast(std::string("a\xE4\xB8", 3), w), core::utf8::RuneError);
    EXPECT_EQ(w, 1u);
    // Width 0 tells an empty string from a bad byte, which gives the same RuneError with width 1.
    EXPECT_EQ(core::utf8::decodeLast("", w), core::utf8::RuneError);
    EXPECT_EQ(w, 0u);
}

} // namespace
