/*
 * Checks the text rules for meeting terms and the domains built on them, with no server and no
 * files. Raw text is split into terms or labelled groups, each term is cleaned and measured, and
 * groups are then merged, capped and turned into a custom scene. A scene becomes a domain of the
 * same type as the builtin ones, from which the recognition terms for one language are picked.
 * Languages are compared through a function passed in; where none is given, labels must be equal
 * as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "internal/meetingdomain/Builtin.h"
#include "internal/meetingdomain/Terms.h"
#include "internal/translate/Languages.h"

namespace {

using namespace meetingdomain;
using Strings = std::vector<std::string>;

// Appends the whole unit n times, so a character of several bytes stays intact; std::string's own
// fill constructor repeats a single char.
std::string repeat(std::string_view unit, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

TEST(CleanTerm, MarksNumberingBracketsAndQuotes)
{
    // A number is cut only when a separator and more text follow: "12" and "1x" stay. In "(1) 术语"
    // the bracket goes, but the "1)" behind it is not then taken as numbering. Closing brackets
    // stay, and a term made of marks alone becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "- 1. 靶点", "靶点" },
        { "3、高血压", "高血压" },
        { "12", "12" },
        { "1x", "1x" },
        { "(1) 术语", "1) 术语" },
        { "“免疫治疗”", "免疫治疗" },
        { "  * • · > 2） 抗体  ", "抗体" },
        { "4：PCR", "PCR" },
        { "（单抗）", "单抗）" },
        { "`mRNA'", "mRNA" },
        { " - ", "" },
        { "\"\"", "" },
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(cleanTerm(in), want) << in;
}

TEST(ValidTermText, WordsForASCIIAndCharactersForTheRest)
{
    // Ten words are the limit for pure ASCII text, so adding "k" as the eleventh fails.
    const std::string ten = "a b c d e f g h i j";
    EXPECT_TRUE(validTermText(ten));
    EXPECT_FALSE(validTermText(ten + " k"));
    EXPECT_TRUE(validTermText("state of charge"));
    // Thirty characters pass although they take 90 bytes in UTF-8; the limit counts characters.
    EXPECT_TRUE(validTermText(repeat("药", 30)));
    EXPECT_FALSE(validTermText(repeat("药", 31)));
    // One non-ASCII character: judged by characters, not words.
    EXPECT_TRUE(validTermText(repeat("a ", 14) + "é"));
    // The line above has 15 words but 29 characters and passes. This one is a single word of 15 ×
    // 2 + 1 = 31 characters and fails.
    EXPECT_FALSE(validTermText(repeat("ab", 15) + "é"));
}

TEST(ParseTerms, SeparatorsAndLabels)
{
    // A line that ends in a colon is a label, not a term, and is left out; both the Chinese and
    // the ASCII colon count.
    EXPECT_EQ(ParseTerms("术语：\n靶点，适应症；禁忌症、PCR"), (Strings { "靶点", "适应症", "禁忌症", "PCR" }));
    // Blank pieces go, but the second "a" stays: parsing does not remove duplicates, that is left
    // to later steps.
    EXPECT_EQ(ParseTerms("a,b;;c\r\nd:\n e ,a"), (Strings { "a", "b", "c", "e", "a" }));
    EXPECT_TRUE(ParseTerms("").empty());
}

TEST(ParseTermGroups, HeadingsOrderAndEmptyGroups)
{
    // Terms before the first heading form a group with an empty label.
    EXPECT_EQ(ParseTermGroups("A\n【英语】\nB\n[日语]\nC"),
        (std::vector<TermGroup> { { "", { "A" } }, { "英语", { "B" } }, { "日语", { "C" } } }));
    // A heading without terms gives no group; bare brackets are a term.
    EXPECT_EQ(ParseTermGroups("【英语】\n【泰语】\nx\n【】\n[ ]"),
        (std::vector<TermGroup> { { "泰语", { "x", "【】", "[ ]" } } }));
    // The same heading twice stays two groups.
    EXPECT_EQ(ParseTermGroups("【 英语 】\na\n【英语】\nb"),
        (std::vector<TermGroup> { { "英语", { "a" } }, { "英语", { "b" } } }));
}

TEST(FormatTermGroups, ReadsBack)
{
    const std::vector<TermGroup> groups { { "", { "A" } }, { "英语", { "B", "C" } } };
    // The group without a label is written without a heading. It has to come first to read back,
    // since that is where the parser expects such terms.
    EXPECT_EQ(FormatTermGroups(groups), "A\n【英语】\nB\nC");
    EXPECT_EQ(ParseTermGroups(FormatTermGroups(groups)), groups);
    const std::vector<TermGroup> two { { "中文", { "靶点" } }, { "英语", { "target", "cell line" } } };
    EXPECT_EQ(ParseTermGroups(FormatTermGroups(two)), two);
    EXPECT_EQ(FormatTermGroups({}), "");
}

TEST(NewCustomScene, DescriptionMergeCleanAndCap)
{
    EXPECT_EQ(NewCustomScene("a   b\n c", {}).Description, "a b c");
    const std::string long250 = repeat("医", 250);
    // The cut is at 200 characters, not bytes, so it cannot split a character.
    EXPECT_EQ(NewCustomScene(long250, {}).Description, repeat("医", 200));

    // " 英语" is trimmed before comparing, so the third group joins the first and keeps its place in
    // the order; the repeated "x" is dropped.
    auto merged = NewCustomScene("", { { " 英语", { "x" } }, { "中文", { "甲" } }, { "英语", { "y", "x" } } });
    EXPECT_EQ(merged.Groups, (std::vector<TermGroup> { { "英语", { "x", "y" } }, { "中文", { "甲" } } }));

    Strings many;
    for (int i = 0; i < 45; ++i)
        many.push_back("term" + std::to_string(i));
    auto capped = NewCustomScene("", { { "英语", many } });
    ASSERT_EQ(capped.Groups.size(), 1u);
    EXPECT_EQ(capped.Groups[0].Terms.size(), 40u);
    // Of term0 to term44 the first 40 stay, so the last one is term39.
    EXPECT_EQ(capped.Groups[0].Terms.back(), "term39");

    // A duplicate within one language goes, the same term elsewhere stays;
    // invalid and empty terms go; a term skipped for the cap blocks nothing.
    auto cleaned = NewCustomScene("", { { "", { "A", "- A", "", repeat("长", 31), "B" } }, { "日语", { "A" } } });
    // "- A" cleans to "A" and is then a duplicate, so duplicates are looked for after cleaning.
    EXPECT_EQ(cleaned.Groups, (std::vector<TermGroup> { { "", { "A", "B" } }, { "日语", { "A" } } }));
    // A group that loses all its terms is removed as well.
    EXPECT_TRUE(NewCustomScene("", { { "英语", { " ", "-" } } }).Groups.empty());
}

TEST(MergeTermGroups, SameLanguageJoinsAndCleans)
{
    const std::vector<TermGroup> base { { "英语", { "target" } }, { "", { "甲" } } };
    const std::vector<TermGroup> extra { { "English", { "target", "biomarker" } }, { "", { "乙" } }, { "泰语", { "x" } } };
    EXPECT_EQ(MergeTermGroups(base, extra, translate::sameLanguage),
        (std::vector<TermGroup> { { "英语", { "target", "biomarker" } }, { "", { "甲", "乙" } }, { "泰语", { "x" } } }));
    // Without a test only equal texts join.
    EXPECT_EQ(MergeTermGroups(base, extra).size(), 4u);
}

TEST(RecognitionTermsFor, BuiltinForChineseGroupsForTheLanguage)
{
    const Domain medical = ByKey("medical").first;
    // The builtin list is meant for Chinese and Cantonese alike; asking for English gives nothing,
    // since this domain has no groups of its own.
    EXPECT_EQ(RecognitionTermsFor(medical, "粤语", translate::sameLanguage).size(), 28u);
    EXPECT_TRUE(RecognitionTermsFor(medical, "英语", translate::sameLanguage).empty());

    Domain scene = medical;
    // One group per case: no label, which applies to both languages asked for below, then English
    // and Chinese.
    scene.TermGroups = { { "", { "共用" } }, { "英语", { "target" } }, { "中文", { "靶标" } } };
    EXPECT_EQ(RecognitionTermsFor(scene, "English", translate::sameLanguage), (Strings { "共用", "target" }));
    auto zh = RecognitionTermsFor(scene, "中文", translate::sameLanguage);
    // 28 builtin terms come first, then "共用" and "靶标" from the groups. The size is asserted
    // because zh[28] and zh[29] are read next.
    ASSERT_EQ(zh.size(), 30u);
    EXPECT_EQ(zh.front(), "临床试验");
    EXPECT_EQ((Strings { zh[28], zh[29] }), (Strings { "共用", "靶标" }));
    // Without a test, trimmed labels compare.
    EXPECT_EQ(RecognitionTermsFor(scene, " 英语 "), (Strings { "共用", "target" }));
}

TEST(MergeHotwords, TrimsAndKeepsFirst)
{
    // " A" is trimmed and so makes the later "A" a duplicate, while "a" stays because case counts.
    // The empty word is dropped.
    EXPECT_EQ(MergeHotwords({ " A", "B" }, { "A", "a", "" }), (Strings { "A", "B", "a" }));
}

TEST(Domains, ByKeyResolveAndKnownKeys)
{
    struct Case {
        std::string key;
        std::string domain;
        bool found;
    };
    // A failed lookup still gives the general domain, so the flag is the one way to tell it from a
    // real match. The empty key counts as found. Keys are trimmed but compared with case, and
    // "custom" is not in the table.
    const std::vector<Case> cases {
        { "", "general", true },
        { "Medical", "general", false },
        { "  medical ", "medical", true },
        { "ai_blockchain", "ai_blockchain", true },
        { "custom", "general", false },
        { "scene:3", "general", false },
    };
    for (const auto& c : cases) {
        auto [d, found] = ByKey(c.key);
        EXPECT_EQ(d.Key, c.domain) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    const CustomScene custom = NewCustomScene("药企发布会", { { "英语", { "target" } } });
    // Resolve handles the custom key itself, after trimming, and otherwise acts like the lookup:
    // "custom-x" is no custom scene and falls back to general.
    EXPECT_EQ(Resolve(" custom ", custom), custom.Domain());
    EXPECT_EQ(Resolve("custom-x", custom).Key, "general");
    EXPECT_EQ(Resolve("finance", custom).Key, "finance");
    EXPECT_TRUE(IsKnownKey(""));
    EXPECT_TRUE(IsKnownKey(" custom"));
    EXPECT_TRUE(IsKnownKey("government"));
    EXPECT_FALSE(IsKnownKey("foo"));
    EXPECT_FALSE(IsKnownKey("scene:1"));
}

TEST(Domains, BuiltinTable)
{
    const auto& table = builtinMeetingDomains();
    // Key, label, number of terms, first term and last term. The two ends together with the count
    // show a list that was cut or reordered at its edges without repeating it in full.
    const std::vector<std::tuple<std::string, std::string, std::size_t, std::string, std::string>> rows {
        { "general", "通用", 0, "", "" },
        { "academic", "学术教育", 25, "论文", "预印本" },
        { "medical", "医学", 28, "临床试验", "病例" },
        { "finance", "金融投资", 28, "估值", "仓位" },
        { "ai_blockchain", "AI区块链", 48, "大模型", "分叉" },
        { "corporate", "企业活动", 21, "年度总结", "ESG" },
        { "government", "政府交流", 20, "双边合作", "领土完整" },
    };
    // Asserted because the loop uses the same index for both tables.
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [key, label, count, first, last] = rows[i];
        const Domain& d = table[i];
        EXPECT_EQ(d.Key, key);
        EXPECT_EQ(d.Label, label);
        ASSERT_EQ(d.RecognitionTerms.size(), count) << key;
        EXPECT_TRUE(d.RecognitionContext.empty());
        EXPECT_TRUE(d.TermGroups.empty());
        // The general domain has neither terms nor a hint, and calling front() on its empty list
        // would be undefined.
        if (count == 0) {
            EXPECT_TRUE(d.TranslationHint.empty());
            continue;
        }
        EXPECT_EQ(d.RecognitionTerms.front(), first);
        EXPECT_EQ(d.RecognitionTerms.back(), last);
        // The hint's build: heading, pairs, kept abbreviations, disambiguation.
        EXPECT_TRUE(d.TranslationHint.starts_with("【当前会议领域：" + label + "】")) << key;
        EXPECT_NE(d.TranslationHint.find("\n- "), std::string::npos) << key;
        EXPECT_NE(d.TranslationHint.find(" → "), std::string::npos) << key;
        EXPECT_NE(d.TranslationHint.find("不翻译、不展开、不音译"), std::string::npos) << key;
        EXPECT_NE(d.TranslationHint.find("\n易混淆词消歧"), std::string::npos) << key;
        EXPECT_NE(d.TranslationHint.find("Doctor / Dr."), std::string::npos) << key;
    }
    EXPECT_EQ(builtinRecognitionTermLanguages(), (Strings { "中文", "粤语" }));
    // Every call gives the same terms, whatever a caller did to its copy.
    Domain copy = ByKey("medical").first;
    copy.RecognitionTerms.clear();
    EXPECT_EQ(ByKey("medical").first.RecognitionTerms.size(), 28u);
}

TEST(Domains, CustomSceneAndItsHint)
{
    EXPECT_EQ(customTranslationHint("", {}), "");
    const std::string onlyGroups = customTranslationHint("", { { "英语", { "x" } } });
    ASSERT_TRUE(onlyGroups.starts_with("【当前会议场景（用户自定义）】\n"));
    // What follows the heading is fixed text. size() gives the heading's length in bytes, which is
    // the unit substr counts in.
    const std::string block = onlyGroups.substr(std::string_view("【当前会议场景（用户自定义）】").size());
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 4);
    // A description goes right behind the heading, in front of the same fixed block.
    EXPECT_EQ(customTranslationHint("心脏外科年会", {}), "【当前会议场景（用户自定义）】心脏外科年会" + block);
    // The terms are no part of the hint.
    EXPECT_EQ(onlyGroups.find("x"), std::string::npos);

    const CustomScene scene = NewCustomScene("  心脏  外科 ", { { "英语", { "stent" } } });
    const Domain d = scene.Domain();
    EXPECT_EQ(d.Key, "custom");
    EXPECT_EQ(d.Label, "自定义");
    EXPECT_EQ(d.RecognitionContext, "心脏 外科");
    EXPECT_EQ(d.TranslationHint, customTranslationHint("心脏 外科", scene.Groups));
    // The scene's terms travel in TermGroups, where they keep their language; RecognitionTerms
    // would apply them without one.
    EXPECT_TRUE(d.RecognitionTerms.empty());
    EXPECT_EQ(d.TermGroups, scene.Groups);
    const Domain empty = CustomScene {}.Domain();
    EXPECT_TRUE(empty.TranslationHint.empty());
    EXPECT_TRUE(empty.RecognitionContext.empty());
}

} // namespace
