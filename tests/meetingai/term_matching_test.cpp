/*
 * Checks the matching rules beneath the glossary: language names are reduced to keys, words are
 * found in a sentence, and term pairs and recognition terms are filtered by scene and language. A
 * match claims its bytes so that a shorter word cannot reuse them, and a Latin word or number must
 * stand free of neighbouring letters and digits. Results of sentence matching follow the order of
 * the sentence.
 */
#include <gtest/gtest.h>

#include "internal/meetingai/TermMatching.h"

namespace {

using meetingai::TermPair;
using Words = std::vector<std::string>;

TEST(LangKey, CodesAndFallback)
{
    EXPECT_EQ(meetingai::LangKey("中文"), "zh");
    EXPECT_EQ(meetingai::LangKey(" English "), "en");
    // An unknown name is not refused; trimmed and lower-cased, it serves as its own key.
    EXPECT_EQ(meetingai::LangKey(" Klingon "), "klingon");
    EXPECT_EQ(meetingai::LangKey(""), "");
}

TEST(MatchSentenceWords, Table)
{
    // In the table, 学习 inside 机器学习 is already claimed by the longer word and counts only when it
    // occurs again outside it. Words are trimmed and compared without regard to case, and the
    // first spelling in the list is the one returned, so " Foo " and "foo" give one Foo.
    struct Case {
        Words words;
        const char* sentence;
        int limit;
        Words want;
    } const cases[] = {
        { { "AI" }, "OpenAI is here", 0, {} },
        { { "AI" }, "AI芯片", 0, { "AI" } },
        { { "5G" }, "15G network", 0, {} },
        { { "5G" }, "5G network", 0, { "5G" } },
        { { "学习", "机器学习" }, "机器学习很重要", 0, { "机器学习" } },
        { { "学习", "机器学习" }, "机器学习很重要，要学习", 0, { "机器学习", "学习" } },
        { { "openai" }, "We use OpenAI.", 0, { "openai" } },
        { { " Foo ", "foo", "", "  " }, "a FOO b", 0, { "Foo" } },
        { { "b", "a", "c" }, "a b c", 2, { "a", "b" } },
        { { "x" }, "   ", 0, {} },
        // The earliest matches are kept, not the longest.
        { { "longer", "s" }, "s then longer", 1, { "s" } },
        // An occurrence inside a word is skipped for a later free one.
        { { "ai" }, "said ai", 0, { "ai" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(meetingai::MatchSentenceWords(c.words, c.sentence, c.limit), c.want) << c.sentence;

    Words many;
    std::string sentence;
    for (int i = 0; i < 30; ++i) {
        many.push_back("w" + std::to_string(100 + i));
        sentence += "w" + std::to_string(100 + i) + " ";
    }
    // A limit of 0 means the default of twenty, not unlimited: thirty words match and twenty are
    // kept.
    EXPECT_EQ(meetingai::MatchSentenceWords(many, sentence, 0).size(), 20u);
}

TEST(MatchSentenceTerms, SceneLanguageAndPrecedence)
{
    const std::vector<TermPair> pairs {
        { 5, "中文", "英语", "大模型", "LLM" },
        { 0, "zh", "en", "大模型", "large model" }, // general pair after a scene pair: does not displace it
        { 0, "zh", "en", " 智能体 ", " agent " },
        { 0, "zh", "en", "智能体", "AI agent" },     // later general pair wins
        { 7, "zh", "en", "区块链", "blockchain" },   // another scene
        { 0, "zh", "ja", "算力", "計算力" },         // another target
        { 0, "zh", "en", "空", " " },                // blank target
    };
    const char* sentence = "区块链和智能体都要用大模型";
    using P = std::vector<TermPair>;
    // 智能体 comes first because the sentence has it first. Pairs come back with the language names
    // they were stored with, although 中文 and zh compare as equal.
    EXPECT_EQ(meetingai::MatchSentenceTerms(pairs, 5, "中文", "英语", 20, sentence),
        (P { { 0, "zh", "en", "智能体", "AI agent" }, { 5, "中文", "英语", "大模型", "LLM" } }));
    // Scene id 0: general pairs only.
    EXPECT_EQ(meetingai::MatchSentenceTerms(pairs, 0, "zh", "en", 20, sentence),
        (P { { 0, "zh", "en", "智能体", "AI agent" }, { 0, "zh", "en", "大模型", "large model" } }));
    // 区块链, 智能体 and 大模型 all qualify for scene 7; the limit of 1 keeps the earliest in the sentence.
    EXPECT_EQ(meetingai::MatchSentenceTerms(pairs, 7, "zh", "en", 1, sentence), (P { { 7, "zh", "en", "区块链", "blockchain" } }));
    EXPECT_EQ(meetingai::MatchSentenceTerms(pairs, 5, "zh", "en", 20, " "), P {});
    EXPECT_EQ(meetingai::MatchSentenceTerms({}, 5, "zh", "en", 20, sentence), P {});
}

TEST(RecognitionTerms, SceneFirstThenGeneral)
{
    const std::vector<meetingai::ASRTerm> terms {
        { 0, "zh", "Token" }, { 3, "中文", "token" }, { 3, "zh", "公链" }, { 0, "en", "chain" }, { 0, "zh", " 挖矿 " }, { 4, "zh", "别的" },
    };
    // The scene's "token" is taken first, so the general "Token" is a duplicate despite its
    // capital and its earlier place in the list.
    EXPECT_EQ(meetingai::RecognitionTerms(terms, 3, "中文", 0), (Words { "token", "公链", "挖矿" }));
    EXPECT_EQ(meetingai::RecognitionTerms(terms, 0, "zh", 0), (Words { "Token", "挖矿" }));
    // The limit cuts from the end, so general terms give way before those of the scene.
    EXPECT_EQ(meetingai::RecognitionTerms(terms, 3, "zh", 2), (Words { "token", "公链" }));
}

TEST(FindUnclaimed, ClaimsAndBoundaries)
{
    std::string s = "ai said ai";
    // One flag per byte of the sentence, not per character; the two sizes must agree.
    std::vector<bool> claims(s.size(), false);
    EXPECT_EQ(meetingai::findUnclaimed(s, "ai", claims), 0u);
    claims[0] = claims[1] = true;
    // With bytes 0 and 1 claimed, the next "ai" is at 4 inside "said" and is passed over, which
    // leaves the one at 8.
    EXPECT_EQ(meetingai::findUnclaimed(s, "ai", claims), 8u);
    EXPECT_EQ(meetingai::findUnclaimed(s, "", claims), std::string::npos);
    EXPECT_EQ(meetingai::findUnclaimed("a", "abc", std::vector<bool>(1)), std::string::npos);
}

} // namespace
