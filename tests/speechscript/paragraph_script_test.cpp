/*
 * Checks the way from document paragraphs to a script whose units hold matching sentences. Text is
 * cut into sentences, the sentences of two languages are paired by an alignment that uses numbers
 * and names as anchors, and the pairs become units with sections and a title. The cut and the
 * alignment are also compared with plain reference forms on random input from fixed seeds, so a
 * failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <random>

#include <unicode/uchar.h>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

#include "internal/speechscript/ParagraphScript.h"
#include "tests/speechscript/AlignReference.h"
#include "tests/speechscript/ScriptBlocks.h"

namespace speechscript {
namespace {

using fixtures::leadIn;
using fixtures::paragraph;
using Lines = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

TEST(Sentences, Split)
{
    // A period ends a sentence at the end of the text, or before one space and a capital or
    // opening mark, unless the word before it is an abbreviation. So "3.5" and "dollars. next" are
    // not cut, nor is "2. 3", as a digit is no capital. The other end marks cut at once, even
    // inside brackets: "(really!)" ends a piece.
    struct Case {
        std::string text;
        Lines want;
    } cases[] = {
        { "Mr. Smith arrived. He sat down.", { "Mr. Smith arrived.", "He sat down." } },
        { "J. Smith arrived. He sat.", { "J. Smith arrived.", "He sat." } },
        { "(Dr. Who) came. “etc. Yes", { "(Dr. Who) came.", "“etc. Yes" } },
        { "It costs 3.5 dollars. next line", { "It costs 3.5 dollars. next line" } },
        { "Really?! Yes.", { "Really?!", "Yes." } },
        { "他说：“好。”我们走吧！", { "他说：“好。”", "我们走吧！" } },
        { "Call Dr.", { "Call Dr." } },
        { "Wait... “Go” now. (Applause) ok", { "Wait...", "“Go” now.", "(Applause) ok" } },
        { "Hi (really!) there. A", { "Hi (really!)", "there.", "A" } },
        { "End.A", { "End.A" } },
        { "Version 2. 3 left.", { "Version 2. 3 left." } },
        { "ကောင်း။ခ", { "ကောင်း။", "ခ" } },
        { "  \n ", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitSentences(c.text), c.want) << c.text;

    struct Word {
        std::u32string word;
        bool abbrev;
    } words[] = { { U"(Mr", true }, { U"“etc", true }, { U"CO", true }, { U"J", true }, { U"j", false },
        { U"AB", false }, { U"É", true }, { U"", false } };
    for (const auto& w : words)
        EXPECT_EQ(isAbbrev(w.word), w.abbrev);
    EXPECT_EQ(lastWord(U"Hello wor"), U"wor");
    EXPECT_EQ(lastWord(U"Hello "), U"");
}

// The sentence cut as it was first written, over the text's runes: the
// cut worked out on the UTF-8 text itself must give the very same pieces.
std::vector<std::string> runeSentences(std::string_view text)
{
    // More end marks also count as closing marks, so "?!" stays with one sentence. ။ is not in
    // this set, so two in a row end two sentences.
    auto closing = [](char32_t r) { return std::u32string_view(U"。！？!?.」』”’\"')）】…").find(r) != std::u32string_view::npos; };
    auto opening = [](char32_t r) { return std::u32string_view(U"\"“'‘(").find(r) != std::u32string_view::npos; };
    auto endMark = [](char32_t r) { return std::u32string_view(U"!?。！？။").find(r) != std::u32string_view::npos; };
    auto upper = [](char32_t r) { return u_isupper(static_cast<UChar32>(r)) != 0; };
    auto abbrev = [&](std::u32string_view word) {
        auto trimmed = word;
        auto trims = [](char32_t r) { return r == U'"' || r == U'“' || r == U'('; };
        while (!trimmed.empty() && trims(trimmed.front()))
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && trims(trimmed.back()))
            trimmed.remove_suffix(1);
        const std::string lower = core::toLower(core::utf8::fromRunes(trimmed));
        for (const char* a : { "mr", "mrs", "ms", "dr", "prof", "st", "vs", "etc", "inc", "ltd", "co", "no", "jr", "sr" })
            if (lower == a)
                return true;
        // The untrimmed word is measured, so J is an initial but "(J" is not.
        return word.size() == 1 && upper(word.front());
    };
    const std::u32string runes = core::utf8::runes(core::trimSpace(text));
    const std::u32string_view s = runes;
    std::vector<std::string> out;
    auto add = [&](std::u32string_view piece) {
        auto t = core::trimSpace(piece);
        if (!t.empty())
            out.push_back(core::utf8::fromRunes(t));
    };
    // start marks the sentence being built and i the rune looked at; after a cut both move to its
    // end, so no rune is used twice.
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        bool end = endMark(s[i]);
        // i + 2 looks past exactly one space: with two spaces after the period, s[i + 2] is a
        // space and the text is not cut. The word before the period is looked for only from start
        // on, within this sentence.
        if (!end && s[i] == U'.') {
            if (i + 1 == s.size())
                end = true;
            else if (i + 2 < s.size() && core::isSpace(s[i + 1]) && (upper(s[i + 2]) || opening(s[i + 2])))
                end = !abbrev(lastWord(s.substr(start, i - start)));
        }
        if (!end) {
            ++i;
            continue;
        }
        std::size_t cut = i + 1;
        while (cut < s.size() && closing(s[cut]))
            ++cut;
        add(s.substr(start, cut - start));
        start = cut;
        i = cut;
    }
    add(s.substr(start));
    return out;
}

TEST(Sentences, TheCutOverBytesIsTheCutOverRunes)
{
    // The fragments include a lone 0xFF byte and the first two bytes of 你, so both cuts also meet
    // invalid UTF-8 and must treat it alike.
    const std::vector<std::string> pieces { "Mr", "Dr", "etc", "J", "j", "É", "Ab", "x", "3", ".", ".", ". ", "?", "!",
        "。", "！", "။", "…", "“", "”", "\"", "'", "(", ")", "）", " ", "  ", "\n", "\t", "\u3000", "你好", "\xFF",
        "\xE4\xBD", "(Mr", "Hi" };
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k)
            text += pieces[rng() % pieces.size()];
        const auto want = runeSentences(text);
        ASSERT_EQ(splitSentences(text), want) << testing::PrintToString(text);
        ASSERT_EQ(countSentences(text, want.size()), want.size());
        // With a limit one below the true number the count still reaches it. An empty list is left
        // out because size() - 1 would wrap around.
        if (!want.empty())
            ASSERT_EQ(countSentences(text, want.size() - 1), want.size());
    }
    // The count stops one past its limit, however many more follow.
    EXPECT_EQ(countSentences("A b. C d. E f. G h.", 1), 2u);
}

TEST(Sentences, Anchors)
{
    // Anchors are numbers and capitalised words in lower case. A4 leaves only its 4, "Beijing's"
    // loses its ending, and iPhone, which starts in lower case, gives none.
    EXPECT_EQ(anchorTokens("In 2024 the Velmo A4 Summit met iPhone, Beijing's Éclair Ωmega"),
        (std::set<std::string> { "2024", "4", "summit", "beijing", "éclair" }));
    // Anchors on one side only cost 0.3. With anchors on both sides the values fit 0.8 - 1.6 *
    // shared / size of the smaller set: "Paris London" against "Paris Berlin Rome" shares 1 of 2,
    // so 0.8 - 0.8 = 0.
    struct Case {
        std::string a, b;
        double cost;
    } cases[] = {
        { "", "", 0 },
        { "the end", "We", 0 },
        { "2024", "", 0.3 },
        { "", "Paris", 0.3 },
        { "2024 Paris", "2024", -0.8 },
        { "Paris London", "Berlin", 0.8 },
        { "Paris London", "Paris Berlin Rome", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(anchorCost(c.a, c.b), c.cost) << c.a << " | " << c.b;
}

TEST(Alignment, Lists)
{
    // A step is a pair of half-open ranges, source from and to, then target from and to. { 0, 4,
    // 0, 1 } puts the four sentences against the one as a single step.
    Lines four { "一。", "二。", "三。", "四。" };
    EXPECT_EQ(alignSentenceLists(four, { "One two three four." }), (std::vector<AlignStep> { { 0, 4, 0, 1 } }));
    Lines seven { "A a.", "B b.", "C c.", "D d.", "E e.", "F f.", "G g." };
    EXPECT_EQ(alignSentenceLists({ "一。", "二。" }, seven), (std::vector<AlignStep> { { 0, 2, 0, 7 } }));
    EXPECT_TRUE(alignSentenceLists({}, seven).empty());

    Lines zh { "2024年我们在北京见面。", "这次会议非常成功，大家都很开心。" };
    Lines en { "In 2024 we met in Beijing.", "The meeting went very well." };
    EXPECT_EQ(alignSentenceLists(zh, en), (std::vector<AlignStep> { { 0, 1, 0, 1 }, { 1, 2, 1, 2 } }));
    EXPECT_EQ(alignParagraphGroup({ zh[0] + zh[1], en[0] + " " + en[1] }, { "中文", "英语" }),
        (std::vector<Map> { { { "中文", zh[0] }, { "英语", en[0] } }, { { "中文", zh[1] }, { "英语", en[1] } } }));
}

// Sentences from a small vocabulary that holds numbers, names, stop words,
// Chinese and kanji numerals, so that ties and anchors both occur.
Lines randomSentences(std::mt19937& rng, int count)
{
    static const char* words[] = { "the", "Paris", "2024", "we", "Summit", "apple", "会议", "成功", "三十",
        "Beijing", "A4", "one", "Thank", "river", "7", "大家", "London", "x" };
    Lines out;
    for (int i = 0; i < count; ++i) {
        int len = std::uniform_int_distribution<int>(0, 9)(rng);
        std::string s;
        for (int w = 0; w < len; ++w)
            s += std::string(w ? " " : "") + words[std::uniform_int_distribution<std::size_t>(0, std::size(words) - 1)(rng)];
        out.push_back(s + ".");
    }
    return out;
}

TEST(Alignment, SameStepsAsThePlainForm)
{
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 160; ++trial) {
        // Trials 0, 40, 80 and 120 allow up to 30 sentences a side, the others 10. Counts may be
        // 0, so empty lists can occur, and each seventh trial aligns a list with itself.
        int most = trial % 40 == 0 ? 30 : 10;
        int n = std::uniform_int_distribution<int>(0, most)(rng);
        int m = std::uniform_int_distribution<int>(0, most)(rng);
        auto src = randomSentences(rng, n);
        auto tgt = trial % 7 == 0 ? src : randomSentences(rng, m);
        ASSERT_EQ(alignSentenceLists(src, tgt), fixtures::alignSentenceListsPlain(src, tgt)) << "trial " << trial;
    }
}

// The cells of one reading's alignments are bounded: a pair whose table
// would pass what is left gets one step, as a pair the moves cannot align.
TEST(Alignment, ABudgetBoundsTheCellsOfAReading)
{
    std::mt19937 rng(7);
    const auto src = randomSentences(rng, 12);
    const std::vector<AlignStep> whole { { 0, 12, 0, 12 } };
    const auto aligned = alignSentenceLists(src, src);
    // The fallback is one step, so the real alignment must have more than one for the two to be
    // told apart.
    ASSERT_GT(aligned.size(), 1u);
    // Twelve sentences need 13 rows or columns, as the table also has a place for no sentence
    // taken: 169 cells.
    const std::uint64_t cells = 13 * 13;
    // The call takes its cells from the budget it is given, so the first run leaves 0 and the same
    // call then falls back to the whole step.
    AlignBudget exact(cells);
    EXPECT_EQ(alignSentenceLists(src, src, exact), aligned);
    EXPECT_EQ(alignSentenceLists(src, src, exact), whole) << "nothing is left";
    AlignBudget shortOfOne(cells - 1);
    EXPECT_EQ(alignSentenceLists(src, src, shortOfOne), whole);
}

TEST(Alignment, ParagraphGroups)
{
    // The first language leads: with one sentence there, the two English ones stay in one unit. A
    // language with empty text keeps its key in each unit, with an empty value.
    struct Case {
        const char* name;
        Lines texts, langs;
        std::vector<Map> want;
    } cases[] = {
        { "no languages", {}, {}, {} },
        { "one reference sentence", { " 你好。 ", "Hello. Welcome." }, { "中文", "英语" },
            { { { "中文", "你好。" }, { "英语", "Hello. Welcome." } } } },
        { "one language: one unit per sentence", { "Hello there. Welcome home." }, { "英语" },
            { { { "英语", "Hello there." } }, { { "英语", "Welcome home." } } } },
        { "4 against 1", { "一。二。三。四。", "One two three four." }, { "中文", "英语" },
            { { { "中文", "一。二。三。四。" }, { "英语", "One two three four." } } } },
        { "empty language", { "好。对。", "", "" }, { "中文", "英语", "泰语" },
            { { { "中文", "好。" }, { "英语", "" }, { "泰语", "" } }, { { "中文", "对。" }, { "英语", "" }, { "泰语", "" } } } },
        { "Thai joins with a space", { "Paris one. London two.", "Paris ก. London ข." }, { "英语", "泰语" },
            { { { "英语", "Paris one." }, { "泰语", "Paris ก." } }, { { "英语", "London two." }, { "泰语", "London ข." } } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(alignParagraphGroup(c.texts, c.langs), c.want) << c.name;
    EXPECT_EQ(joinSentences({ "好。", "对。" }, "中文"), "好。对。");
    EXPECT_EQ(joinSentences({ "ก.", "ข." }, "泰语"), "ก. ข.");
}

TEST(ParagraphScript, Documents)
{
    // Only the first thai paragraph groups get a Thai translation, so 3 gives equal counts per
    // language and 2 leaves Thai one short.
    auto three = [](int thai, bool lead = true) {
        std::vector<Block> blocks;
        const char* zh[] = { "大家好，欢迎光临。", "今天天气很好。", "谢谢大家。" };
        const char* en[] = { "Hello and welcome.", "The weather is fine today.", "Thank you all." };
        const char* th[] = { "สวัสดีครับ!", "วันนี้อากาศดี!", "ขอบคุณครับ!" };
        for (int k = 0; k < 3; ++k) {
            blocks.push_back(k == 0 && lead ? leadIn("开场：", zh[k]) : paragraph(zh[k]));
            blocks.push_back(paragraph(en[k]));
            if (k < thai)
                blocks.push_back(paragraph(th[k]));
        }
        return blocks;
    };
    auto equal = buildParagraphScript(three(3));
    ASSERT_TRUE(equal);
    EXPECT_EQ(equal->Langs, (Lines { "中文", "英语", "泰语" }));
    // With equal counts each paragraph group is a section, named by its lead-in or else by its
    // number from 1.
    EXPECT_EQ(equal->Sections, (Lines { "开场：", "第2段", "第3段" }));
    ASSERT_EQ(equal->Units.size(), 3u);
    EXPECT_EQ(equal->Units[2], (Unit { 2, 1, 0, { { "中文", "谢谢大家。" }, { "英语", "Thank you all." }, { "泰语", "ขอบคุณครับ!" } } }));
    EXPECT_TRUE(equal->ByParagraph);
    auto numbered = buildParagraphScript(three(3, false));
    ASSERT_TRUE(numbered);
    EXPECT_EQ(numbered->Sections, (Lines { "第1段", "第2段", "第3段" }));

    // Unequal counts give no sections, so Section is -1. Unit borders are not pinned, only that
    // the Chinese text comes back whole and in order.
    auto unequal = buildParagraphScript(three(2));
    ASSERT_TRUE(unequal);
    EXPECT_TRUE(unequal->Sections.empty());
    std::string zh;
    for (const auto& u : unequal->Units) {
        EXPECT_EQ(u.Section, -1);
        zh += u.Text.at("中文");
    }
    EXPECT_EQ(zh, "大家好，欢迎光临。今天天气很好。谢谢大家。");

    // The last heading line before the text names the section and the first one the script; the
    // bracketed cue between them is neither. The heading after the text opens no section.
    auto headings = buildParagraphScript({ paragraph("讲稿标题"), paragraph("（音乐起）"), paragraph("第一部分"),
        paragraph("大家好。欢迎。"), paragraph("Hello. Welcome."), paragraph("Part one", true) });
    ASSERT_TRUE(headings);
    EXPECT_EQ(headings->Title, "讲稿标题");
    EXPECT_EQ(headings->Sections, (Lines { "第一部分" }));
    EXPECT_EQ(headings->Units.front().Section, 0);

    // A bold lead-in of the paragraph wins over a pending heading line, which
    // then names the script.
    auto leadWins = buildParagraphScript({ paragraph("标题"), leadIn("开场：", "大家好。") });
    ASSERT_TRUE(leadWins);
    EXPECT_EQ(leadWins->Title, "标题");
    EXPECT_EQ(leadWins->Sections, (Lines { "开场：" }));

    for (const auto& blocks : { std::vector<Block> { paragraph("标题"), paragraph("Part one") },
             std::vector<Block> { paragraph("（掌声）"), paragraph("…"), paragraph("12345。") } }) {
        auto r = buildParagraphScript(blocks);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(ErrNoSpeechText));
        EXPECT_EQ(r.error().message(), "稿子里没有找到正文");
    }
}

// The whole speech and then its whole translation, thousands of sentences
// each: their table would pass what one reading may fill, so the group
// stays one unit instead of costing time and memory with the square of its
// length.
TEST(ParagraphScript, AGroupTooLargeToAlignStaysOneUnit)
{
    constexpr int n = 4100;
    // 4101 * 4101 is 16818201 cells; the check stops the test if the limit is raised to that or
    // beyond, since the group would then fit and be aligned.
    ASSERT_GT(static_cast<std::uint64_t>(n + 1) * (n + 1), MaxAlignCells);
    std::string zh, en;
    for (int i = 0; i < n; ++i) {
        zh += "第" + std::to_string(i) + "句。";
        en += "Sentence " + std::to_string(i) + ". ";
    }
    auto r = buildParagraphScript({ paragraph(zh), paragraph(en) });
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->Units.size(), 1u);
    EXPECT_EQ(r->Units[0].Text.at("中文"), zh);
}

} // namespace
} // namespace speechscript
