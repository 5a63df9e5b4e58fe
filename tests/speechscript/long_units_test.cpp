/*
 * Checks how spoken length is measured and how units that run too long are cut into parts. The
 * length rule picks the units to split; their sentence pieces are merged when short, compared with
 * the unit and numbered as parts. A unit holds one text per language, and lengths count
 * characters, not bytes.
 */
#include <gtest/gtest.h>

#include "internal/speechscript/LongUnits.h"

namespace speechscript {
namespace {

using Lines = std::vector<std::string>;

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(LongUnits, SpeechLength)
{
    // Three Latin letters or digits count as one Chinese character, rounded up; spaces and
    // punctuation count nothing. 27 times "abcde" is 135 letters and gives 45; one more z gives
    // 46, the first long value.
    struct Case {
        std::string text;
        int len;
        bool isLong;
    } cases[] = {
        { repeat("好", 45), 45, false },
        { repeat("好", 46), 46, true },
        { repeat("abcde, ", 27), 45, false },
        { repeat("abcde, ", 27) + "z", 46, true },
        { "3.5 km！ ——（）", 2, false },
        { "ab好", 2, false },
        { "", 0, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speechLen(c.text), c.len) << c.text;
        // One long text is enough: the 中文 beside it stays short.
        EXPECT_EQ(isLongUnit(Unit { -1, 1, 0, { { "中文", "短" }, { "英语", c.text } } }), c.isLong) << c.text;
    }
    Script s;
    s.Units = { { -1, 1, 0, { { "中文", "短" } } }, { -1, 2, 0, { { "中文", repeat("长", 46) } } } };
    EXPECT_EQ(LongUnits(&s), (std::vector<std::size_t> { 1 }));
    EXPECT_TRUE(LongUnits(nullptr).empty());
}

TEST(LongUnits, PiecesAndParts)
{
    Lines langs { "中文", "英语" };
    std::vector<Piece> pieces {
        { { "中文", repeat("一", 8) }, { "英语", "One." } },
        { { "中文", repeat("二", 30) }, { "英语", "Two." } },
        { { "中文", repeat("三", 9) }, { "英语", "Three." } },
    };
    // The leading 8 characters go into the next piece and the last 9 into the one before, 47 in
    // all, so the length limit does not stop a merge.
    EXPECT_EQ(mergeShortPieces(pieces, langs),
        (std::vector<Piece> { { { "中文", repeat("一", 8) + repeat("二", 30) + repeat("三", 9) }, { "英语", "One. Two. Three." } } }));
    std::vector<Piece> shortOnly { { { "中文", "一" } }, { { "中文", "二" } } };
    EXPECT_EQ(mergeShortPieces(shortOnly, { "中文" }), (std::vector<Piece> { { { "中文", "一二" } } }));
    std::vector<Piece> longShort { { { "中文", repeat("一", 12) } }, { { "中文", "二" } }, { { "中文", repeat("三", 12) } } };
    // A short middle piece joins the one after it.
    EXPECT_EQ(mergeShortPieces(longShort, { "中文" }),
        (std::vector<Piece> { { { "中文", repeat("一", 12) } }, { { "中文", "二" + repeat("三", 12) } } }));

    Unit unit { 0, 1, 0, { { "中文", "你好。 再见。" }, { "英语", "Hi. Bye." } } };
    // Whitespace is ignored even inside a word. In the last two rows the joined texts still equal
    // the unit's, but a piece without text in one of the languages is refused.
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        bool covers;
    } cases[] = {
        { "exact apart from space", { { { "中文", " 你好。" }, { "英语", "Hi." } }, { { "中文", "再见。" }, { "英语", "B ye." } } }, true },
        { "one character differs", { { { "中文", "你好。" }, { "英语", "Hi." } }, { { "中文", "再见！" }, { "英语", "Bye." } } }, false },
        { "language left out", { { { "中文", "你好。" } }, { { "中文", "再见。" }, { "英语", "Hi. Bye." } } }, false },
        { "empty piece", { { { "中文", "你好。再见。" }, { "英语", "Hi. Bye." } }, { { "中文", " " }, { "英语", "" } } }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(piecesCoverUnit(unit, langs, c.pieces), c.covers) << c.name;
    EXPECT_EQ(compactText(" a b\u3000c\n"), "abc");

    std::vector<Unit> units { { 0, 1, 0, {} }, { 0, 1, 0, {} }, { 0, 1, 0, {} }, { 0, 2, 1, {} }, { 0, 2, 2, {} },
        { 0, 2, 2, {} }, { 1, 2, 1, {} }, { 1, 3, 2, {} } };
    // Parts belong together when Section and Row agree: 1, 2, 2 becomes 1, 2, 3, and a unit alone
    // in its row gets 0.
    renumberParts(units);
    std::vector<std::int64_t> parts;
    for (const auto& u : units)
        parts.push_back(u.Part);
    EXPECT_EQ(parts, (std::vector<std::int64_t> { 1, 2, 3, 1, 2, 3, 0, 0 }));
}

TEST(LongUnits, RuleSplitter)
{
    Script script;
    script.Title = "年会";
    script.Langs = { "英语", "中文", "泰语" };
    script.Sections = { "开场" };
    // 137 letters and digits measure 46, just long; the Chinese measures 40, so the English alone
    // causes the split.
    std::string en = "In 2024 the company opened a large new office in Paris. We now have 300 people working in London "
                     "and Berlin. Every one of them works about 15 hours a week on the new project.";
    std::string zh = "2024年公司在巴黎开设了新办公室。我们在伦敦和柏林有300名员工。每人每周在项目上工作15小时。";
    script.Units = {
        { 0, 1, 0, { { "英语", "Short." }, { "中文", "短。" } } },
        { 0, 2, 0, { { "英语", en }, { "中文", zh }, { "泰语", " " } } },
        { 0, 3, 0, { { "中文", repeat("长", 50) } } },
    };
    // The count is of units split, not of parts made. The 50-character unit is long too but has
    // one sentence, so it stays whole.
    auto [split, count] = SplitLongUnitsBySentence(script);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(split.Units.size(), 5u);
    EXPECT_EQ(split.Units[0], script.Units[0]);
    EXPECT_EQ(split.Units[4], script.Units[2]);
    EXPECT_EQ(split.Units[1], (Unit { 0, 2, 1, { { "英语", "In 2024 the company opened a large new office in Paris." },
                                                  { "中文", "2024年公司在巴黎开设了新办公室。" } } }));
    EXPECT_EQ(split.Units[2].Part, 2);
    EXPECT_EQ(split.Units[3].Part, 3);
    EXPECT_EQ(split.Units[3].Text.at("中文"), "每人每周在项目上工作15小时。");
    EXPECT_EQ(split.Title, script.Title);
    EXPECT_EQ(split.Sections, script.Sections);

    // Splitting the result again changes nothing.
    auto [same, none] = SplitLongUnitsBySentence(split);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(same, split);
}

} // namespace
} // namespace speechscript
