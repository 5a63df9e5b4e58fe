#include <gtest/gtest.h>

#include "toolkit/text/Bidi.h"

using namespace toolkit;

namespace {

// Class letters of the tables: L R AL EN AN ES CS ET WS ON B S NSM.
char32_t sample(std::string_view cls)
{
    if (cls == "L") return U'a';
    if (cls == "R") return U'\u05D0'; // Hebrew alef
    if (cls == "AL") return U'\u0628'; // Arabic beh
    if (cls == "EN") return U'1';
    if (cls == "AN") return U'\u0661'; // Arabic-Indic one
    if (cls == "ES") return U'+';
    if (cls == "CS") return U',';
    if (cls == "ET") return U'$';
    if (cls == "WS") return U' ';
    if (cls == "ON") return U'!';
    if (cls == "B") return U'\u2029';
    if (cls == "S") return U'\t';
    if (cls == "NSM") return U'\u064E'; // Arabic fatha
    return U'?';
}

std::u32string textOf(const std::vector<std::string_view>& classes)
{
    std::u32string s;
    for (auto c : classes)
        s.push_back(sample(c));
    return s;
}

std::vector<uint8_t> levelsOf(const std::u32string& t)
{
    std::vector<uint8_t> levels;
    bidiLevels(t, levels);
    return levels;
}

} // namespace

TEST(Bidi, ClassifiesEachUnicodeClass)
{
    struct Case {
        std::string_view cls;
        BidiClass want;
    };
    const Case cases[] = {
        { "L", kBidiLTR }, { "R", kBidiRTL }, { "AL", kBidiRTL }, { "EN", kBidiNumber }, { "AN", kBidiNumber },
        { "ES", kBidiNumberSeparator }, { "CS", kBidiNumberSeparator }, { "ET", kBidiNumberTerminator },
        { "WS", kBidiWhitespace }, { "B", kBidiWhitespace }, { "S", kBidiWhitespace }, { "ON", kBidiNeutral },
    };
    for (auto& c : cases) {
        BidiClass got = 99;
        char32_t ch = sample(c.cls);
        classifyBidi(std::u32string_view(&ch, 1), &got);
        EXPECT_EQ(got, c.want) << c.cls;
    }
}

TEST(Bidi, NonSpacingMarkTakesThePreviousClassExceptAfterWhitespaceOrAtStart)
{
    BidiClass out[3];
    auto t = textOf({ "AL", "NSM", "NSM" });
    EXPECT_TRUE(classifyBidi(t, out));
    EXPECT_EQ(out[1], kBidiRTL);
    EXPECT_EQ(out[2], kBidiRTL);
    t = textOf({ "NSM", "WS", "NSM" });
    classifyBidi(t, out);
    EXPECT_EQ(out[0], kBidiNeutral);
    EXPECT_EQ(out[2], kBidiNeutral);
}

TEST(Bidi, TextWithoutRightToLeftHasNoLevels)
{
    std::vector<uint8_t> levels { 9 };
    EXPECT_FALSE(bidiLevels(U"abc 123, $5 !", levels));
    EXPECT_TRUE(levels.empty());
}

struct LevelCase {
    const char* name;
    std::vector<std::string_view> classes;
    std::vector<uint8_t> levels;
    std::vector<LevelRun> visual;
};

// Keeps the test names readable in ctest's listing.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class BidiLevels : public ::testing::TestWithParam<LevelCase> { };

TEST_P(BidiLevels, LevelsAndVisualOrder)
{
    auto& c = GetParam();
    auto text = textOf(c.classes);
    auto levels = levelsOf(text);
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(visualRuns(levels), c.visual);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, BidiLevels,
    ::testing::Values(
        // Latin, a space, Arabic, "!": left-to-right paragraph; the Arabic
        // word is one right-to-left run between the Latin and the mark.
        LevelCase { "LatinThenArabic", { "L", "L", "L", "WS", "AL", "AL", "AL", "ON" }, { 0, 0, 0, 0, 1, 1, 1, 0 },
            { { 0, 4, 0 }, { 4, 7, 1 }, { 7, 8, 0 } } },
        // Arabic, a space, digits: right-to-left paragraph; digits leftmost.
        LevelCase { "ArabicThenDigits", { "AL", "AL", "AL", "WS", "EN", "EN", "EN" }, { 1, 1, 1, 1, 2, 2, 2 },
            { { 4, 7, 2 }, { 0, 4, 1 } } },
        // "$1,234.56 אבג": the sign and separators join the number.
        LevelCase { "CurrencyNumberThenHebrew",
            { "ET", "EN", "CS", "EN", "EN", "EN", "CS", "EN", "EN", "WS", "R", "R", "R" },
            { 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1 }, { { 9, 13, 1 }, { 0, 9, 2 } } },
        // Trailing spaces after right-to-left text in a left-to-right
        // paragraph keep level 0 and stay at the right end.
        LevelCase { "TrailingSpaces", { "L", "WS", "AL", "AL", "WS", "WS" }, { 0, 0, 1, 1, 0, 0 },
            { { 0, 2, 0 }, { 2, 4, 1 }, { 4, 6, 0 } } },
        // A number after Latin context reads left to right; the space
        // between it and the Arabic word keeps the paragraph's direction.
        LevelCase { "NumberAfterLatin", { "L", "WS", "EN", "WS", "AL" }, { 0, 0, 0, 0, 1 },
            { { 0, 4, 0 }, { 4, 5, 1 } } },
        // Neutrals between Arabic and a number side with the Arabic.
        LevelCase { "NeutralBetweenArabicAndNumber", { "L", "WS", "AL", "ON", "EN" }, { 0, 0, 1, 1, 2 },
            { { 0, 2, 0 }, { 4, 5, 2 }, { 2, 4, 1 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bidi, VisualRunsReverseNestedLevels)
{
    std::vector<uint8_t> levels { 0, 1, 1, 2, 2, 1, 0 };
    std::vector<LevelRun> want { { 0, 1, 0 }, { 5, 6, 1 }, { 3, 5, 2 }, { 1, 3, 1 }, { 6, 7, 0 } };
    EXPECT_EQ(visualRuns(levels), want);
}
