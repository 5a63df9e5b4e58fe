/*
 * Checks what happens to the model's units after parsing: they are sorted into a script with
 * sections and aligned languages, measured against the file for languages left out, relabelled to
 * the languages the customer expects, and compared with the file's text. Lines and units are built
 * by hand, so no model takes part. The line index ties the steps together, since headings, table
 * rows and sentence order are all found through it. The last test runs the line reader, coverage
 * and comparison on a text file written to disk.
 */
#include <gtest/gtest.h>

#include "internal/speechscript/Analyze.h"
#include "internal/speechscript/AnalyzedScript.h"
#include "internal/speechscript/LangCheck.h"

#include "tests/speechscript/DocxFixture.h"
#include "tests/speechscript/ScriptFixture.h"

namespace {

using namespace speechscript;

using speechscript::fixtures::repeated;

// Builds a unit that rests on one line, so that first and lineIdx agree. The index is 0-based.
AnalyzedUnit unitAt(int first, std::map<std::string, std::string> texts, std::string section = {})
{
    return AnalyzedUnit { .first = first, .lineIdx = { first }, .section = std::move(section), .texts = std::move(texts) };
}

// Filler whose texts all differ and don't read as headings, although they begin with 第 and a
// number as 第10章 does. A test then overwrites the lines it wants as headings.
std::vector<AnalyzeLine> plainLines(int n)
{
    std::vector<AnalyzeLine> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back({ "第" + std::to_string(i) + "行的话。", "" });
    return lines;
}

TEST(SectionHeadings, Patterns)
{
    struct Case {
        std::string text;
        bool heading;
    };
    // A heading opens with a clock time, a numbered mark or a 第… part. After Latin letters such as
    // IV the dot needs a space, so "IV.Outlook" fails. Length counts too: 一、 with 60 more
    // characters is taken as running text. A number alone, as in 2024年, is not enough.
    const Case cases[] = {
        { "19:30 晚宴开始", true }, { "9 ： 05", true }, { "一、开场", true }, { "十二．结束", true },
        { "第三部分 致辞", true }, { "第10章", true }, { "Ⅳ 展望", true }, { "IV. Outlook", true },
        { "IV.Outlook", false }, { "大家好", false }, { "", false }, { "一、" + repeated("长", 60), false },
        { "（掌声）", false }, { "2024年", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSectionHeading(c.text), c.heading) << c.text;
    // The title ends at "--", which drops the time after it. A text that starts with "--" stays
    // whole, because the cut would leave nothing.
    EXPECT_EQ(sectionTitleText(" 三、晚宴--19:00 "), "三、晚宴");
    EXPECT_EQ(sectionTitleText("--开头"), "--开头");
    // Dropping the column gives all cells of one row the same key. A place without a table number
    // has no key.
    EXPECT_EQ(tableRowKey("表2 第3行第1列"), "表2 第3行");
    EXPECT_EQ(tableRowKey("第3行"), std::nullopt);
    EXPECT_EQ(alignOrder({ { "英语", "a" }, { "中文", "b" }, { "日语", "c" } }), (std::vector<std::string> { "中文", "日语", "英语" }));
}

TEST(BuildAnalyzedScript, DuplicatesAndSectionsFromHeadings)
{
    auto lines = plainLines(50);
    lines[0].Text = "一、开场";
    lines[30].Text = "二、致辞--10:00";
    std::vector<AnalyzedUnit> units = {
        unitAt(40, { { "中文", "第四十句。" } }),
        unitAt(0, { { "中文", "一、开场" } }, "模型的标题"),
        unitAt(1, { { "中文", "第一句。" } }),
        unitAt(30, { { "中文", "第三十句。" } }),
        unitAt(31, { { "中文", "第三十一句。" } }),
        unitAt(40, { { "中文", "第四十句。" } }),
        unitAt(40, { { "中文", "第四十句！" } }),
    };
    auto s = buildAnalyzedScript(lines, units);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_TRUE(s->ByParagraph);
    EXPECT_EQ(s->Title, "一、开场");
    // Headings found in the file win over the section name the model gave, so 模型的标题 doesn't
    // appear.
    EXPECT_EQ(s->Sections, (std::vector<std::string> { "一、开场", "二、致辞" }));
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> got;
    for (const auto& u : s->Units)
        got.emplace_back(u.Section, u.Row, u.Text.at("中文"));
    using T = std::tuple<std::int64_t, std::int64_t, std::string>;
    EXPECT_EQ(got, (std::vector<T> { { -1, 1, "一、开场" }, { 0, 1, "第一句。" }, { 0, 2, "第三十句。" },
                       { 1, 1, "第三十一句。" }, { 1, 2, "第四十句。" }, { 1, 3, "第四十句！" } }));
}

TEST(BuildAnalyzedScript, ModelSectionsSentencesSpeakersAndLanguages)
{
    // None of these lines is a heading, so the sections have to come from the names in the units.
    std::vector<AnalyzeLine> lines = {
        { "主持人（中英）", "表1 第1行第1列" },
        { "Good evening.", "表1 第1行第2列" },
        { "晚上好。", "表1 第1行第3列" },
        { "主持人说中文和英文，并且这一格很长很长很长", "表1 第2行第1列" },
        { "こんばんは。", "表1 第2行第2列" },
        { "第一句。第二句。第三句。", "" },
        { "First. Second. Third.", "" },
    };
    std::vector<AnalyzedUnit> units = {
        AnalyzedUnit { .first = 1, .lineIdx = { 1 }, .section = "A", .texts = { { "英语", "Good evening." }, { "日语", "こんばんは。" } } },
        AnalyzedUnit { .first = 2, .lineIdx = { 2 }, .section = "A", .texts = { { "中文", "晚上好。" } } },
        AnalyzedUnit { .first = 4, .lineIdx = { 4 }, .section = "B", .texts = { { "日语", "こんばんは。" } } },
        AnalyzedUnit { .first = 5, .lineIdx = { 5, 6 }, .section = "A",
            .texts = { { "中文", "第一句。第二句。第三句。" }, { "英语", "First. Second. Third." } } },
    };
    auto s = buildAnalyzedScript(lines, units);
    ASSERT_TRUE(s) << s.error().message();
    // Neighbours with the same name share a section, but A after B opens a new one. The last unit
    // therefore has section index 2, not 0.
    EXPECT_EQ(s->Sections, (std::vector<std::string> { "A", "B", "A" }));
    EXPECT_EQ(s->Langs, (std::vector<std::string> { "中文", "日语", "英语" }));
    // The short cell of row 1 names the speakers; the long one of row 2 does not.
    EXPECT_EQ(s->Spoken, (std::vector<std::string> { "中文", "英语" }));
    // Three units pass through whole. The last holds three sentences in both languages and is
    // split into three aligned rows, which makes six.
    ASSERT_EQ(s->Units.size(), 6u);
    // Each unit carries a key for every language of the script, also where it has no text, so
    // readers can call at() without checking first.
    for (const auto& u : s->Units)
        EXPECT_EQ(u.Text.size(), 3u);
    EXPECT_EQ(s->Units[0].Text.at("中文"), "");
    EXPECT_EQ(s->Units[3].Section, 2);
    std::vector<std::int64_t> rows;
    for (std::size_t i = 3; i < 6; ++i)
        rows.push_back(s->Units[i].Row);
    EXPECT_EQ(rows, (std::vector<std::int64_t> { 1, 2, 3 }));
    EXPECT_EQ(s->Units[4].Text.at("英语"), "Second.");

    // No units at all is an error and not an empty script.
    auto none = buildAnalyzedScript(lines, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), ErrNoSentencesFound);
}

TEST(CoverageOfLines, SizeAndShareRules)
{
    // Builds zh Chinese characters in lines of 100 and en English letters in lines of 10, since
    // the space in "hello world" isn't counted. Use multiples of 100 and 10, or the division drops
    // the rest.
    auto file = [](int zh, int en) {
        std::vector<AnalyzeLine> lines;
        for (int i = 0; i < zh / 100; ++i)
            lines.push_back({ repeated("中", 100), "" });
        for (int i = 0; i < en / 10; ++i)
            lines.push_back({ "hello world", "" });
        lines.push_back({ "中文", "表1 第1行第1列" }); // a column header counts nothing
        return lines;
    };
    // Each "hello " adds five letters, so en = 55 repeats it 11 times.
    auto script = [](int zh, int en) {
        Script s;
        s.Langs = { "中文", "英语" };
        s.Units.push_back(Unit { .Text = { { "中文", repeated("中", zh) }, { "英语", repeated("hello ", en / 5) } } });
        return s;
    };
    // 60 English letters are 5.7 % of 1060, above the share limit, but too few in number to be
    // reported.
    EXPECT_TRUE(coverageOfLines(file(1000, 60), nullptr).missing == std::vector<std::string> { "中文" });
    auto big = coverageOfLines(file(2900, 100), nullptr);
    EXPECT_EQ(big.missing, std::vector<std::string> { "中文" }); // 100 of 3000 English is under 5 %
    EXPECT_EQ(big.ratio, 0);

    // 55 of the file's 200 English letters are 27.5 % and count as left out. The 60 below are
    // exactly 30 % and are enough.
    auto s29 = script(1000, 55);
    auto r29 = coverageOfLines(file(1000, 200), &s29);
    EXPECT_EQ(r29.missing, std::vector<std::string> { "英语" });
    auto s30 = script(1000, 60);
    auto r30 = coverageOfLines(file(1000, 200), &s30);
    EXPECT_TRUE(r30.missing.empty());
    // The ratio is taken over both languages together: 1000 + 60 covered out of 1000 + 200.
    EXPECT_DOUBLE_EQ(r30.ratio, 1060.0 / 1200.0);
    // With nothing to cover the ratio is 1, which also avoids dividing by zero.
    auto nothing = coverageOfLines({}, nullptr);
    EXPECT_TRUE(nothing.missing.empty());
    EXPECT_EQ(nothing.ratio, 1);
}

// The second column is labelled 英语 whatever text is passed in. Five rows repeat that text, which
// gives short samples enough words to be judged.
Script frenchColumn(std::string english)
{
    Script s;
    s.Langs = { "中文", "英语" };
    s.Spoken = { "英语" };
    for (int i = 0; i < 5; ++i)
        s.Units.push_back(Unit { .Row = i + 1, .Text = { { "中文", "欢迎各位。" }, { "英语", english } } });
    return s;
}

TEST(ExpectedLangs, EnglishColumnRelabelled)
{
    const std::string french = "Bonjour à tous, mesdames et messieurs, bienvenue ce soir";
    Script s = frenchColumn(french);
    // French is the one expected language in Latin letters and English isn't expected, so the 英语
    // column must be French. The new label has to reach Langs, Spoken and the key in each unit, or
    // lookups by language would fail.
    auto r = ApplyExpectedLangs(&s, { "中文", "法语" });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Langs, (std::vector<std::string> { "中文", "法语" }));
    EXPECT_EQ(r->Spoken, std::vector<std::string> { "法语" });
    for (const auto& u : r->Units)
        EXPECT_EQ(u.Text.at("法语"), french);
    EXPECT_EQ(s.Langs[1], "英语"); // the given script is untouched

    struct Case {
        std::string name;
        std::vector<std::string> expected;
    };
    // Nothing is relabelled when English itself is expected, when two Latin languages make the
    // choice unclear, or when there is none to choose.
    const Case unchanged[] = { { "english expected", { "中文", "法语", "英语" } }, { "two latin", { "法语", "德语" } },
        { "none latin", { "中文", "日语" } } };
    for (const auto& c : unchanged)
        EXPECT_EQ(*ApplyExpectedLangs(&s, c.expected), s) << c.name;
    // A French column is already there, and relabelling would give two columns the same name.
    Script withFrench = s;
    withFrench.Langs.push_back("法语");
    EXPECT_EQ(*ApplyExpectedLangs(&withFrench, { "法语" }), withFrench);
    EXPECT_FALSE(ApplyExpectedLangs(nullptr, { "法语" }));

    // Vietnamese counts as a Latin language as well, despite its many accents.
    Script vietnamese = frenchColumn("Xin chào tất cả các bạn, chào mừng đến với buổi tối hôm nay");
    EXPECT_EQ(ApplyExpectedLangs(&vietnamese, { "中文", "越南语" })->Langs, (std::vector<std::string> { "中文", "越南语" }));
}

TEST(ExpectedLangs, LooksEnglish)
{
    std::vector<std::string> english(3, "Ladies and gentlemen, welcome to the annual gala of our company");
    EXPECT_TRUE(looksEnglish(english));
    EXPECT_TRUE(looksEnglish({ "Bonjour à tous mesdames" })); // fewer than 20 words
    std::vector<std::string> mostlyOther(1, repeated("bonjour ", 19) + "the");
    EXPECT_TRUE(looksEnglish(mostlyOther)); // 1 of 20 is 5 %
    // 21 words with one English word make 4.8 %, just under the limit that 1 of 20 still meets.
    std::vector<std::string> under(1, repeated("bonjour ", 20) + "the");
    EXPECT_FALSE(looksEnglish(under));
}

TEST(VerifyAgainstLines, Texts)
{
    std::vector<AnalyzeLine> lines;
    for (int i = 0; i < 11; ++i)
        lines.push_back({ "填充第" + std::to_string(i) + "行。", "" });
    lines.push_back({ "We are glad to", "" });          // 12 (index 11)
    lines.push_back({ "我们很高兴", "" });               // 13
    lines.push_back({ "welcome you tonight.", "" });    // 14
    lines.push_back({ "主持人中英（5s*2=10s）：今晚的节目正式开始", "" });
    lines.push_back({ "Co\u00ADoperation is key.", "" });
    Script s;
    s.Langs = { "中文", "英语" };
    s.Units = {
        Unit { .Text = { { "中文", "我们很 高兴" }, { "英语", "We are glad to welcome you tonight." } } },
        Unit { .Text = { { "中文", "今晚的节目正式开始" }, { "英语", "Cooperation\nis key." } } },
        Unit { .Text = { { "中文", "填充第1行。多余" }, { "英语", "" } } },
    };
    auto m = verifyAgainstLines(s, lines);
    // The number is the 0-based index of the unit. Its blank English text is not reported, and
    // LangCounts leaves it out too, hence 3 and 2.
    EXPECT_EQ(m, (std::vector<TextMismatch> { { 2, "中文", "填充第1行。多余" } }));
    EXPECT_EQ(LangCounts(&s), (std::map<std::string, int> { { "中文", 3 }, { "英语", 2 } }));
    EXPECT_TRUE(LangCounts(nullptr).empty());
}

} // namespace

namespace {

using speechscript::fixtures::TempDir;

TEST(ScriptFileLines, NumberedLinesCoverageAndVerification)
{
    TempDir dir;
    auto path = dir.path("稿.txt");
    speechscript::fixtures::writeBytes(path,
        "欢迎词\n\n| 中文 | 英语 |\n|---|---|\n| 大家好 | Hello everyone |\n\n谢谢大家。\n");
    auto lines = DocxLines(path.string());
    ASSERT_TRUE(lines) << lines.error().message();
    // Blank lines and the |---| rule give no line, and the rule doesn't count as a row, so 大家好 is
    // in row 2.
    EXPECT_EQ(*lines, (std::vector<AnalyzeLine> { { "欢迎词", "" }, { "中文", "表1 第1行第1列" }, { "英语", "表1 第1行第2列" },
                          { "大家好", "表1 第2行第1列" }, { "Hello everyone", "表1 第2行第2列" }, { "谢谢大家。", "" } }));

    Script s;
    s.Langs = { "中文", "英语" };
    s.Units = { Unit { .Text = { { "中文", "大家好" }, { "英语", "Hello  everyone" } } },
        Unit { .Text = { { "中文", "谢谢各位。" }, { "英语", "" } } } };
    auto m = VerifyAgainstOriginal(&s, path.string());
    ASSERT_TRUE(m);
    // The double space in "Hello  everyone" is forgiven, but 谢谢各位。 is not what the file says.
    EXPECT_EQ(*m, (std::vector<TextMismatch> { { 1, "中文", "谢谢各位。" } }));
    auto c = Coverage(path.string(), &s);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->missing.empty()); // every language is under 80 characters

    auto gone = dir.path("没有.txt").string();
    EXPECT_FALSE(DocxLines(gone));
    EXPECT_FALSE(Coverage(gone, &s));
    EXPECT_FALSE(VerifyAgainstOriginal(&s, gone));
    // Without a script there is nothing to compare, so this succeeds even though the file can't be
    // read.
    EXPECT_TRUE(VerifyAgainstOriginal(nullptr, gone));
}

} // namespace
