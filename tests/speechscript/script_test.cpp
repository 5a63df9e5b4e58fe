/*
 * Tests the script once it stands in memory: the labels of its units, the rules for languages,
 * headers and sentence ends, the terms taken from its text, the joining of two scripts, and its
 * JSON form. Most tests are tables of cases that compare whole results, so they pin the exact
 * output. termsScript builds a fresh script for the tests on terms and JSON, which may then change
 * it freely. The JSON tests go both ways, through encodeScript and decodeScript, and also hold the
 * streaming writer to the output of the tree.
 */
#include <gtest/gtest.h>

#include <limits>

#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/Script.h"
#include "internal/speechscript/ScriptJSON.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/speechscript/ScriptTables.h"

namespace speechscript {
namespace {

// Gives an empty string for n of 0 or less.
std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A label is the section's short name, the row and, when Part is not 0, the part in brackets:
// section 1, row 2, part 1 gives "09:00-09:30·第2行(1)". Without a section the name and its dot are
// left out.
TEST(ScriptLabel, UnitsAndSections)
{
    Script s;
    s.Sections = { "一、开场致辞", "09:00-09:30 签到", "Opening remarks" };
    s.Units = {
        { .Section = 0, .Row = 3, .Part = 0, .Text = {} },
        { .Section = 1, .Row = 2, .Part = 1, .Text = {} },
        { .Section = -1, .Row = 0, .Part = 0, .Text = {} },
        { .Section = 2, .Row = 1, .Part = 0, .Text = {} },
        { .Section = 7, .Row = 4, .Part = 2, .Text = {} },
    };
    EXPECT_EQ(s.Label(0), "一·第3行");
    EXPECT_EQ(s.Label(1), "09:00-09:30·第2行(1)");
    EXPECT_EQ(s.Label(2), "第0行");
    // "Opening remarks" yields no short name, so the section's number stands in: index 2 gives 3.
    EXPECT_EQ(s.Label(3), "3·第1行");
    EXPECT_EQ(s.Label(4), "第4行(2)"); // a section index outside Sections is left out
    // An index past the units or below 0 gives an empty label and no failure.
    EXPECT_EQ(s.Label(5), "");
    EXPECT_EQ(s.Label(-1), "");
    // The flag swaps the word after the number, 句 for 行; the number itself stays.
    s.ByParagraph = true;
    EXPECT_EQ(s.Label(2), "第0句");
}

// A time at the start wins, with full-width colons and long dashes made plain and the spaces
// inside it removed. Otherwise the text before a separator is used if it is short enough: the four
// characters of "第一部分" pass, the five of "Akt 2" do not. Failing both, the name is the index plus
// one.
TEST(ScriptLabel, SectionShortNames)
{
    struct Case {
        std::string title;
        std::size_t index;
        std::string want;
    } cases[] = {
        { "09：00 – 09：30 开场", 0, "09:00-09:30" },
        { "  9 : 05~10:00 茶歇", 0, "9:05~10:00" },
        { "10:00—10:30", 0, "10:00-10:30" },
        { "14:30 午后", 3, "14:30" },
        { "Introduction", 0, "1" },
        { "Opening remarks", 1, "2" },  // the prefix before the space is too long
        { "一、开场致辞", 0, "一" },
        { "第一部分、开场", 0, "第一部分" },
        { "第一部分 开场", 0, "第一部分" },
        { "1. Welcome", 0, "1" },
        { "、开场", 4, "5" },            // a separator at the very start counts for nothing
        { "第一个环节的内容、开场", 2, "3" },
        { "Akt 2. Ende", 0, "Akt" },      // "." comes first but its prefix is too long; the space wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(sectionShortName(c.title, c.index), c.want) << c.title;
}

TEST(ScriptRules, JoinAndSentenceEnd)
{
    // Chinese and Japanese pieces are joined without a gap. English gets a space, and so does a
    // column that has a mere number for a name.
    EXPECT_EQ(JoinText({ "你好", "世界" }, "中文"), "你好世界");
    EXPECT_EQ(JoinText({ "こん", "にちは" }, "日语"), "こんにちは");
    EXPECT_EQ(JoinText({ "Hello", "world" }, "英语"), "Hello world");
    EXPECT_EQ(JoinText({ "a", "b" }, "第2列"), "a b");

    // The text is trimmed, then gets the full stop of its language: "。" for Chinese and Cantonese,
    // "." for English and unnamed columns, U+104B for Burmese, and nothing for Thai or Khmer. Text
    // that already ends in a comma, a closing quote or a closing bracket is left alone, and blank
    // text stays empty.
    struct Case {
        std::string text, lang, want;
    } cases[] = {
        { "谢谢大家", "中文", "谢谢大家。" },
        { " 谢谢大家 ", "粤语", "谢谢大家。" },
        { "ขอบคุณครับ", "泰语", "ขอบคุณครับ" },
        { "Thank you,", "英语", "Thank you," },
        { "Thank you", "英语", "Thank you." },
        { "Thank you", "第3列", "Thank you." },
        { "Merci", "柬埔寨语", "Merci" },
        { "ကျေးဇူးတင်ပါတယ်", "缅甸语", "ကျေးဇူးတင်ပါတယ်\u104B" },
        { "他说：“好”", "中文", "他说：“好”" },
        { "（掌声）", "中文", "（掌声）" },
        { "   ", "中文", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithSentenceEnd(c.text, c.lang), c.want) << c.text;
}

// Letters are counted over all texts together, and digits and punctuation count for nothing. Latin
// letters must reach ten times the best other count: 30 against 3 is English, 29 is not, and the 5
// of "hello" lose to 6 Cyrillic ones.
TEST(ScriptRules, DetectLang)
{
    struct Case {
        std::vector<std::string> texts;
        std::string want;
    } cases[] = {
        { { repeat("a", 30) + "中文字" }, "英语" },   // ten times the best count
        { { repeat("a", 29), "中文字" }, "中文" },
        { { "中文字字", "かな" }, "日语" },           // kana count three times: 6 against 4
        { { "中文字", "か" }, "中文" },               // 3 against 3: the smaller label in byte order
        { { "12345", "!?。，" }, "" },
        { {}, "" },
        { { "Hello" }, "英语" },
        { { "안녕하세요" }, "韩语" },
        { { "ສະບາຍດີ" }, "老挝语" },
        { { "Привет", "hello" }, "俄语" },
        { { "ကျေးဇူး" }, "缅甸语" },
    };
    // The empty list is one of the cases, and it has no first text to print.
    for (const auto& c : cases)
        EXPECT_EQ(detectLang(c.texts), c.want) << (c.texts.empty() ? "" : c.texts[0]);
}

TEST(ScriptRules, HeaderCellsAndRows)
{
    // "中文（粤语）" names two languages and the narrower one must win. Case and outer spaces do not
    // matter.
    struct LangCase {
        std::string cell, want;
    } langs[] = {
        { "中文（粤语）", "粤语" },
        { "Bahasa Malay", "马来语" },   // "malay" before "lao"
        { " ENGLISH ", "英语" },
        { "Tiếng Việt", "越南语" },
        { "中文备注", "中文" },
        { "备注", "" },
        { "", "" },
        { repeat("中", 31), "" },
    };
    for (const auto& c : langs)
        EXPECT_EQ(headerLang(c.cell), c.want) << c.cell;

    // "中文备注" holds a word for notes but also names a language, so it heads a text column and not a
    // notes column.
    struct NoteCase {
        std::string cell;
        bool want;
    } notes[] = {
        { "说话人", true }, { "No.", true }, { "备注", true }, { "中文备注", false },
        { "", false }, { repeat("备", 21), false }, { "原文", false },
    };
    for (const auto& c : notes)
        EXPECT_EQ(isNoteHeader(c.cell), c.want) << c.cell;

    // Empty cells do not spoil a header, but a row with nothing but blanks is none. One telling
    // cell can be enough, as in "Language" beside "x".
    struct RowCase {
        std::vector<std::string> cells;
        bool want;
    } rows[] = {
        { { "中文", "English", "备注" }, true },
        { { "原文", repeat("字", 51) }, false },
        { { "序号", "泰语", "" }, true },
        { { "Language", "x" }, true },
        { { "你好", "Hello" }, false },
        { { "", " " }, false },
    };
    for (const auto& c : rows)
        EXPECT_EQ(looksLikeHeader(c.cells), c.want) << c.cells[0];
}

// Pins the number of entries in the rule tables, so adding or losing one shows up here and has to
// be confirmed by changing the count.
TEST(ScriptTables, Sizes)
{
    EXPECT_EQ(initialsA().size(), 8u);
    EXPECT_EQ(initialsB().size(), 6u);
    EXPECT_EQ(latinScriptLangs().size(), 11u);
    EXPECT_EQ(headerLangTable().size(), 22u);
    EXPECT_EQ(headerKeywords().size(), 16u);
    EXPECT_EQ(noteKeywords().size(), 22u);
    EXPECT_TRUE(isLatinScriptLang("菲律宾语"));
    EXPECT_FALSE(isLatinScriptLang("中文"));
}

// Three loose units, each with text in all three languages. The texts mix words that count as
// terms with near misses: a repeat in other case, a single letter, a number and a short katakana
// word.
Script termsScript()
{
    Script s;
    s.Langs = { "中文", "英语", "日语" };
    auto unit = [](std::string zh, std::string en, std::string ja) {
        return Unit { .Section = -1, .Row = 1, .Part = 0, .Text = { { "中文", zh }, { "英语", en }, { "日语", ja } } };
    };
    s.Units = {
        unit("我们发布了 AI 助手和 iPhone 15 Pro", "We launched the AI assistant", "マイク・ジョン です"),
        unit("ai 是未来，X 不算，Wi-Fi 和 e.g. 都算", "AI is the future", "テレビ と ペン"),
        unit("再谈 DeepSeek", "Then DeepSeek", "コンピューター"),
    };
    return s;
}

TEST(ScriptTerms, TakesEmbeddedWordsOnly)
{
    auto s = termsScript();
    // Terms come in the order they are met. "ai" repeats "AI" in other case and is skipped, "15"
    // and "X" are no terms, and "e.g." loses its last dot.
    EXPECT_EQ(s.Terms({ "中文" }, 60),
        (std::vector<std::string> { "AI", "iPhone", "Pro", "Wi-Fi", "e.g", "DeepSeek" }));
    // The second argument caps the list, which simply ends once it is full.
    EXPECT_EQ(s.Terms({ "中文" }, 2), (std::vector<std::string> { "AI", "iPhone" }));
    EXPECT_TRUE(s.Terms({ "英语" }, 60).empty()); // an English column yields nothing
    // Two-rune katakana (ペン) is no word.
    EXPECT_EQ(s.Terms({ "日语", "中文" }, 4),
        (std::vector<std::string> { "マイク・ジョン", "テレビ", "コンピューター", "AI" }));
    EXPECT_TRUE(s.Terms({ "中文" }, 0).empty());
}

TEST(AppendScript, RenumbersSectionsAndAddsOneForLooseUnits)
{
    Script a;
    a.Path = "/a/first.docx";
    a.Title = "A";
    a.Langs = { "中文", "英语" };
    a.Sections = { "一、开场", "二、致辞" };
    a.Units = { { .Section = 1, .Row = 1, .Part = 0, .Text = { { "中文", "甲" } } } };
    a.Spoken = { "中文" };

    Script b;
    b.Path = "C:\\docs\\second.part.docx";
    b.Langs = { "英语", "泰语" };
    b.Sections = { "三、结束" };
    b.Units = {
        { .Section = -1, .Row = 1, .Part = 0, .Text = { { "泰语", "ก" } } },
        { .Section = 0, .Row = 2, .Part = 1, .Text = { { "英语", "b" } } },
        { .Section = -1, .Row = 3, .Part = 0, .Text = { { "英语", "c" } } },
    };
    b.Spoken = { "英语", "中文" };
    // Copies to compare with afterwards, since joining must leave both scripts as they were.
    const Script aBefore = a, bBefore = b;

    // The first script has two sections, so the second's section 0 becomes 2. Its two loose units
    // share one new section behind that, index 3, which is named after the file without folder and
    // last extension because the title is empty. Languages are merged without repeats, in the
    // order they are met.
    auto r = AppendScript(&a, &b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Path, a.Path);
    EXPECT_EQ(r->Title, "A");
    EXPECT_EQ(r->Sections, (std::vector<std::string> { "一、开场", "二、致辞", "三、结束", "second.part" }));
    ASSERT_EQ(r->Units.size(), 4u);
    EXPECT_EQ(r->Units[1].Section, 3);
    EXPECT_EQ(r->Units[2].Section, 2);
    EXPECT_EQ(r->Units[2].Part, 1);
    EXPECT_EQ(r->Units[3].Section, 3);
    EXPECT_EQ(r->Langs, (std::vector<std::string> { "中文", "英语", "泰语" }));
    EXPECT_EQ(r->Spoken, (std::vector<std::string> { "中文", "英语" }));
    EXPECT_EQ(a, aBefore);
    EXPECT_EQ(b, bBefore);

    // A title goes before the file name as the name of that section, with its outer spaces
    // removed.
    b.Title = "  第二份  ";
    EXPECT_EQ(AppendScript(&a, &b)->Sections.back(), "第二份");
    // With one script missing, the result equals the other; with both missing, there is none.
    EXPECT_EQ(*AppendScript(nullptr, &b), b);
    EXPECT_EQ(*AppendScript(&a, nullptr), a);
    EXPECT_FALSE(AppendScript(nullptr, nullptr));
}

// A section index outside the script's sections, as a damaged state file
// may hold, is no section: read as -1, appended into the loose units' one.
TEST(AppendScript, SectionsOutsideTheListCountAsNone)
{
    // One section is listed, so 0 is the one valid index. The largest and smallest 64-bit values
    // must be read without failing.
    auto stored = decodeScript(R"({"Sections":["a"],"Units":[{"Section":9223372036854775807},{"Section":-9223372036854775808},
        {"Section":1},{"Section":0},{"Section":-1}]})");
    ASSERT_TRUE(stored) << stored.error().message();
    std::vector<std::int64_t> read;
    for (const auto& u : stored->Units)
        read.push_back(u.Section);
    EXPECT_EQ(read, (std::vector<std::int64_t> { -1, -1, -1, 0, -1 }));
    auto twice = AppendScript(&*stored, &*stored);
    ASSERT_TRUE(twice);
    // The last section takes the loose units and has an empty name, as the stored script has
    // neither title nor path to name it after.
    EXPECT_EQ(twice->Sections, (std::vector<std::string> { "a", "a", "" }));

    // Built in memory, not read: the same rule at the append.
    Script a;
    a.Sections = { "a" };
    // The range must be checked before the section count is added, as the largest value plus 1
    // would overflow.
    for (std::int64_t s : { std::numeric_limits<std::int64_t>::max(), std::int64_t(1), std::int64_t(0),
             std::numeric_limits<std::int64_t>::min() })
        a.Units.push_back({ .Section = s, .Row = 1, .Part = 0, .Text = {} });
    // The same script is given on both sides, so reading one must not disturb the other.
    auto r = AppendScript(&a, &a);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Sections.size(), 3u);
    std::vector<std::int64_t> appended;
    // Begins behind the first script's units, so just the appended ones are looked at.
    for (std::size_t i = a.Units.size(); i < r->Units.size(); ++i)
        appended.push_back(r->Units[i].Section);
    // Index 0 moves up by one section to 1; the three invalid ones all go to the added section, 2.
    EXPECT_EQ(appended, (std::vector<std::int64_t> { 2, 2, 1, 2 }));
}

TEST(ScriptJSON, RoundTripAndNullLists)
{
    auto s = termsScript();
    s.Path = "/tmp/讲稿.docx";
    s.Title = "年会";
    s.Sections = { "一、开场" };
    // The index must be valid: one outside Sections would be read back as -1 and the round trip
    // would not match.
    s.Units[0].Section = 0;
    s.ByParagraph = true;
    s.Spoken = { "中文" };
    auto back = decodeScript(encodeScript(s));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, s);

    // The order of the keys is part of the written form, so it is compared as a list.
    auto j = scriptToJSON(s);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string> { "Path", "Title", "Langs", "Sections", "Units", "ByParagraph", "Spoken" }));

    // A null list reads as empty, a null text is left out of the map, and a unit without "Section"
    // gets -1, which means no section.
    auto nulls = decodeScript(R"({"Path":"p","Title":null,"Langs":null,"Sections":null,
        "Units":[{"Section":-1,"Row":2,"Part":0,"Text":null},{"Row":1,"Text":{"中文":"好","英语":null}}],
        "Spoken":null})");
    ASSERT_TRUE(nulls) << nulls.error().message();
    EXPECT_EQ(nulls->Path, "p");
    EXPECT_TRUE(nulls->Langs.empty() && nulls->Sections.empty() && nulls->Spoken.empty());
    EXPECT_FALSE(nulls->ByParagraph);
    ASSERT_EQ(nulls->Units.size(), 2u);
    EXPECT_TRUE(nulls->Units[0].Text.empty());
    EXPECT_EQ(nulls->Units[1].Section, -1);
    EXPECT_EQ(nulls->Units[1].Text, (std::map<std::string, std::string> { { "中文", "好" } }));

    // A wrong type is an error and is not converted: a list at the top, a string for a list, a
    // fraction for a row, a number for a flag. The last one is JSON that breaks off.
    for (const char* bad : { "[]", "{\"Langs\":\"中文\"}", "{\"Units\":[{\"Row\":1.5}]}", "{\"ByParagraph\":1}", "{" })
        EXPECT_FALSE(decodeScript(bad)) << bad;
}

TEST(ScriptJSON, InvalidTextIsWrittenAsReplacement)
{
    Script s;
    // The byte 0xFF can stand nowhere in UTF-8. Writing replaces it and does not fail, so such a
    // text comes back changed.
    s.Title = "bad \xff title";
    auto back = decodeScript(encodeScript(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Title, "bad \uFFFD title");
}

// The writer that puts a large script down a value at a time writes what the
// library's tree would: the same bytes at any depth, odd texts included.
TEST(ScriptJSON, WrittenAsTheTreeIsDumped)
{
    auto s = termsScript();
    s.Path = "/tmp/讲稿 \"新\".docx";
    // Holds line breaks, a control character and a UTF-8 sequence that breaks off, so that both
    // the escapes and the replacement characters must match.
    s.Title = "年会\n\t\x01 \xff\xe4\xbd end";
    s.Sections = { "一、开场", "" };
    s.Units[0].Section = 1;
    s.Units.push_back(Unit { .Section = -1, .Row = std::numeric_limits<std::int64_t>::min(), .Part = 7, .Text = {} });
    s.Spoken = {};
    for (int level : { 0, 3 }) {
        // Two spaces a level, so level 3 starts with six. The first line's indent is put there by
        // the test; the writer adds it to the lines after.
        std::string written(static_cast<std::size_t>(2 * level), ' ');
        const std::string lead = written;
        core::JsonWriter w(written, level);
        writeScriptJSON(w, s);
        nlohmann::ordered_json wrapped = scriptToJSON(s);
        // Indent of two, non-ASCII text left as it is, and invalid bytes replaced; without the
        // last choice the library would throw on this title.
        std::string want = wrapped.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        // At depth `level` every line after the first is indented by it.
        std::string shifted = lead;
        // Line breaks inside a text are written as escapes, so each real one found here ends a
        // line of the layout.
        for (char c : want) {
            shifted += c;
            if (c == '\n')
                shifted += lead;
        }
        EXPECT_EQ(written, shifted) << level;
    }
    // Empty lists and maps have a layout of their own, so a bare script and one with a single
    // default unit are compared too.
    for (const Script& empty : { Script {}, Script { .Units = { Unit {} } } }) {
        std::string written;
        core::JsonWriter w(written);
        writeScriptJSON(w, empty);
        EXPECT_EQ(written, scriptToJSON(empty).dump(2));
    }
}

// A stored script of more units than a script file may give is refused, as
// the file would be.
TEST(ScriptJSON, MoreUnitsThanAScriptHasAreRefused)
{
    // units(2) gives {"Units":[{},{}]}. An empty object is a valid unit with default values, which
    // keeps the text small even at the cap.
    auto units = [](std::size_t n) {
        std::string text = "{\"Units\":[";
        for (std::size_t i = 0; i < n; ++i)
            text += i == 0 ? "{}" : ",{}";
        return text + "]}";
    };
    auto at = decodeScript(units(MaxScriptUnits));
    ASSERT_TRUE(at) << at.error().message();
    EXPECT_EQ(at->Units.size(), MaxScriptUnits);
    auto past = decodeScript(units(MaxScriptUnits + 1));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "讲稿太长（超过 100000 段），请确认选的是讲稿");
}

} // namespace
} // namespace speechscript
