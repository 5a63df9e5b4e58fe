/*
 * Checks the folding of text to a plain form: lower case, half-width letters and digits, kanji
 * numerals as digits, no punctuation or spaces. Beside the plain runes it yields the input index
 * each came from. A second mode also replaces runs of name characters with one mark, and the rune
 * classifiers are tested by themselves.
 */
#include <gtest/gtest.h>

#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"

namespace speechscript {
namespace {

// Positions are compared as rune indexes, so the UTF-8 input is decoded first.
std::u32string r(std::string_view s) { return core::utf8::runes(s); }

TEST(Normalize, PlainFormWithPositions)
{
    // A numeral may give more digits than it has runes: all but the last digit point to its first
    // rune, and the last digit to its last. 一九四九 gives 1949 at 0, 0, 0, 3.
    struct Case {
        std::string in;
        std::u32string want;
        std::vector<int> pos; // empty: not checked
    } cases[] = {
        { "Hello, World!", U"helloworld", { 0, 1, 2, 3, 4, 7, 8, 9, 10, 11 } },
        { "ＡＢＣ１２３", U"abc123", { 0, 1, 2, 3, 4, 5 } },
        { "二十三人", U"23人", { 0, 2, 3 } },
        { "第一", U"第1", { 0, 1 } },
        { "一九四九年", U"1949年", { 0, 0, 0, 3, 4 } },
        { "二〇二四", U"2024", { 0, 0, 0, 3 } },
        { "万一", U"10001", { 0, 0, 0, 0, 1 } },
        { "三万五千", U"35000", {} },
        { "一千零五", U"1005", {} },
        { "十", U"10", { 0, 0 } },
        { "两亿萬", U"两亿萬", {} },             // not numerals
        { "e\u0301 É", U"e\u0301é", { 0, 1, 3 } },  // marks kept, the two spellings differ
        { "ＡＢ\u3000ｶﾀ", U"abｶﾀ", {} },          // half-width katakana and the ideographic space are not folded
        { "x\uE000y", U"x\uE000y", { 0, 1, 2 } },
        { "①②,.!? \t", U"", {} },
        { "ΣΑΣ", U"σασ", {} },
    };
    for (const auto& c : cases) {
        auto n = normalizeWithPos(r(c.in));
        EXPECT_EQ(n.runes, c.want) << c.in;
        ASSERT_EQ(n.pos.size(), n.runes.size()) << c.in;
        if (!c.pos.empty()) {
            EXPECT_EQ(n.pos, c.pos) << c.in;
        }
        EXPECT_EQ(normalizeRunes(r(c.in)), c.want) << c.in;
        EXPECT_EQ(NormLen(c.in), static_cast<int>(c.want.size())) << c.in;
        EXPECT_EQ(normalizeWithPosMode(r(c.in), false).runes, c.want) << c.in;
    }
}

TEST(Normalize, NamesMode)
{
    // A run of Latin letters or full-width katakana becomes one mark at the run's start; a single
    // space may lie inside it, digits may not. "John Smith" is one mark at 0, and after two spaces
    // "and" is another at 12.
    struct Case {
        std::string in;
        std::u32string want;
        std::vector<int> pos;
    } cases[] = {
        { "私はマイケル・ジョーダンです", U"私は\uE000です", { 0, 1, 2, 12, 13 } },
        { "iPhone 15 Pro", U"\uE0001" "5\uE000", { 0, 7, 8, 10 } },
        { "John Smith  and", U"\uE000\uE000", { 0, 12 } }, // two spaces end a run
        { "ＩＢＭ社", U"\uE000社", { 0, 3 } },
        { "ｶﾀｶﾅ", U"ｶﾀｶﾅ", { 0, 1, 2, 3 } },                  // half-width katakana is no name
        { "二十 Bob", U"20\uE000", { 0, 1, 3 } },
    };
    for (const auto& c : cases) {
        auto n = normalizeWithPosMode(r(c.in), true);
        EXPECT_EQ(n.runes, c.want) << c.in;
        EXPECT_EQ(n.pos, c.pos) << c.in;
    }
}

TEST(Normalize, RuneClasses)
{
    EXPECT_EQ(kanjiNumberString(U"二十三"), "23");
    EXPECT_EQ(kanjiNumberString(U"一九四九"), "1949");
    EXPECT_EQ(kanjiNumberString(U"一百"), "100");
    EXPECT_EQ(kanjiNumberString(U"十万"), "100000");
    // Each 万 without a digit adds 10000, and 200 of them make 2000000.
    EXPECT_EQ(kanjiNumberString(std::u32string(200, U'万')), "2000000"); // long runs stay defined
    for (char32_t c : std::u32string_view(U"零〇一二三四五六七八九十百千万"))
        EXPECT_TRUE(isKanjiNumeral(c));
    for (char32_t c : std::u32string_view(U"两亿萬1"))
        EXPECT_FALSE(isKanjiNumeral(c));

    // The katakana range is checked at its edges: ー (U+30FC) is in, the next code point is out.
    struct NameCase {
        char32_t rune;
        bool name;
    } names[] = {
        { U'ア', true }, { U'・', true }, { U'ー', true }, { 0x30A0, false }, { 0x30FD, false },
        { U'a', true }, { U'Ａ', true }, { U'ɏ', true }, { U'Ω', false }, { U'1', false }, { U'ｱ', false }, { U'中', false },
    };
    for (const auto& c : names)
        EXPECT_EQ(isNameRune(c.rune), c.name) << std::hex << uint32_t(c.rune);

    // A missing value means the rune is dropped from the plain form.
    EXPECT_EQ(normRune(U'Ｑ'), U'q');
    EXPECT_EQ(normRune(U'٣'), U'٣'); // a decimal digit of another script
    EXPECT_EQ(normRune(U'\u0E31'), U'\u0E31'); // Thai mark (Mn)
    EXPECT_EQ(normRune(U'\u20DD'), std::nullopt); // enclosing mark (Me)
    EXPECT_EQ(normRune(U'。'), std::nullopt);

    EXPECT_TRUE(isCJK(U'中'));
    EXPECT_TRUE(isCJK(U'한'));
    EXPECT_TRUE(isCJK(U'か'));
    EXPECT_FALSE(isCJK(NameMark));
    EXPECT_FALSE(isCJK(U'a'));
    // Half is enough: one CJK rune of two passes, one of three does not, and empty text passes.
    EXPECT_TRUE(mostlyCJKRunes(U""));
    EXPECT_TRUE(mostlyCJKRunes(U"中a"));
    EXPECT_FALSE(mostlyCJKRunes(U"中ab"));
}

} // namespace
} // namespace speechscript
