/*
 * Checks which terms are offered to the translator for one sentence. User terms, hot words and the
 * domain's term groups are matched against the sentence and sorted into required pairs, names,
 * reference pairs, or separate source and target terms. These lists share one budget of twenty
 * entries, and required pairs are served first. The last test covers the lines that show a scene's
 * terms to the user.
 */
#include <gtest/gtest.h>

#include "internal/meetingai/SentenceGlossarySource.h"

namespace {

using meetingai::SentenceGlossarySource;
using translate::GlossaryPair;
using Words = std::vector<std::string>;

meetingdomain::Domain domainWith(std::vector<meetingdomain::TermGroup> groups)
{
    meetingdomain::Domain d;
    d.Key = "custom";
    d.TermGroups = std::move(groups);
    return d;
}

TEST(SentenceGlossary, EmptyWithoutSourceOrSentence)
{
    meetingai::SentenceGlossarySources sources;
    // Nothing has been stored yet, so the lookup must give an empty glossary rather than fail.
    EXPECT_TRUE(sources.sentenceGlossaryFor("中文", "英语", "任何句子").empty());
    SentenceGlossarySource src;
    src.hotwords = { "句子" };
    // The hot word is set, so it is the blank sentence alone that empties the result.
    EXPECT_TRUE(meetingai::buildSentenceGlossary(&src, "中文", "英语", "  ").empty());
    sources.store(std::make_shared<const SentenceGlossarySource>(src));
    EXPECT_EQ(sources.sentenceGlossaryFor("中文", "英语", "任何句子").Names, Words { "句子" });
}

TEST(SentenceGlossary, RequiredNamesAndScenes)
{
    SentenceGlossarySource src;
    src.userSceneID = 5;
    src.userTerms = {
        { 7, "zh", "en", "公链", "public chain" }, // another scene: never required
        { 0, "zh", "en", "质押", "staking" },      // no scene: always qualifies
        { 5, "zh", "en", "空投", "airdrop" },
    };
    src.hotwords = { "空投", "以太坊", "公链" };
    // A group with no language tag supplies names, which is why 白皮书 appears among the hot words
    // below.
    src.domain = domainWith({ { "", { "白皮书" } } });
    auto g = meetingai::buildSentenceGlossary(&src, "中文", "英语", "公链上的空投和质押看白皮书和以太坊");
    // The order is that of the sentence, not of the list: 空投 is spoken before 质押 though it was
    // added after it. 公链 belongs to scene 7, so it is not required here and remains a plain hot
    // word.
    EXPECT_EQ(g.Required, (std::vector<GlossaryPair> { { "空投", "airdrop" }, { "质押", "staking" } }));
    // A hot word that is a required source is listed only there.
    EXPECT_EQ(g.Names, (Words { "公链", "白皮书", "以太坊" }));
    EXPECT_TRUE(g.Reference.empty());
}

TEST(SentenceGlossary, ReferencePairsWhenListsMatch)
{
    SentenceGlossarySource src;
    // Lists of equal length are paired by position: 显存 and VRAM are both third of five. The Thai
    // list has another length, but it is not the target language and does not disturb the pairing.
    src.domain = domainWith({
        { "中文", { "机器学习", "算力", "显存", "蒸馏", "幻觉" } },
        { "英语", { "machine learning", "compute", "VRAM", "distillation", "hallucination" } },
        { "泰语", { "x" } },
    });
    auto g = meetingai::buildSentenceGlossary(&src, "中文", "英语", "显存不够，机器学习会有幻觉");
    // Only pairs whose source term occurs in the sentence are kept, so 算力 and 蒸馏 are left out.
    EXPECT_EQ(g.Reference, (std::vector<GlossaryPair> { { "显存", "VRAM" }, { "机器学习", "machine learning" }, { "幻觉", "hallucination" } }));
    EXPECT_TRUE(g.SourceTerms.empty());
    EXPECT_TRUE(g.TargetTerms.empty());
}

TEST(SentenceGlossary, SourceAndTargetTermsWhenListsDiffer)
{
    SentenceGlossarySource src;
    // With five terms against four, position no longer says which belongs to which, so no pair may
    // be formed.
    src.domain = domainWith({
        { "中文", { "机器学习", "算力", "显存", "蒸馏", "幻觉" } },
        { "英语", { "machine learning", "compute", "VRAM", "distillation" } },
    });
    auto g = meetingai::buildSentenceGlossary(&src, "中文", "英语", "显存不够，机器学习会有幻觉");
    EXPECT_TRUE(g.Reference.empty());
    EXPECT_EQ(g.SourceTerms, (Words { "显存", "机器学习", "幻觉" }));
    // Target terms cannot be matched against a Chinese sentence, so the whole list is offered in
    // its own order.
    EXPECT_EQ(g.TargetTerms, (Words { "machine learning", "compute", "VRAM", "distillation" }));

    // Without terms in the source language nothing of the domain is used.
    SentenceGlossarySource noSource;
    noSource.domain = domainWith({ { "英语", { "VRAM", "compute" } } });
    auto h = meetingai::buildSentenceGlossary(&noSource, "中文", "英语", "VRAM 和 compute");
    EXPECT_TRUE(h.empty());
}

TEST(SentenceGlossary, BudgetOfTwenty)
{
    SentenceGlossarySource src;
    std::string sentence;
    // Twenty required terms, t100 to t119, use up the budget exactly. Their equal length keeps one
    // from being part of another.
    for (int i = 0; i < 20; ++i) {
        std::string word = "t" + std::to_string(100 + i);
        src.userTerms.push_back({ 0, "en", "zh", word, "译" + std::to_string(i) });
        sentence += word + " ";
    }
    src.hotwords = { "extra" };
    src.domain = domainWith({ { "en", { "more" } }, { "zh", { "更多" } } });
    // Both words occur in the sentence and would otherwise qualify, "extra" as a name and "more"
    // as a reference pair; only the spent budget keeps them out.
    sentence += "extra more";
    auto g = meetingai::buildSentenceGlossary(&src, "英语", "中文", sentence);
    EXPECT_EQ(g.Required.size(), 20u);
    EXPECT_TRUE(g.Names.empty());
    EXPECT_TRUE(g.Reference.empty());
}

TEST(SentenceGlossary, TargetTermsWithinBudget)
{
    SentenceGlossarySource src;
    std::string sentence;
    for (int i = 0; i < 18; ++i) {
        src.hotwords.push_back("n" + std::to_string(100 + i));
        sentence += "n" + std::to_string(100 + i) + " ";
    }
    // Three terms against four prevent pairing, so both sides are listed separately. Eighteen
    // names and "alpha" make nineteen, which leaves room for one target term, the first in the
    // list.
    src.domain = domainWith({ { "en", { "alpha", "beta", "gamma" } }, { "zh", { "甲", "乙", "丙", "丁" } } });
    sentence += "alpha";
    auto g = meetingai::buildSentenceGlossary(&src, "en", "zh", sentence);
    EXPECT_EQ(g.Names.size(), 18u);
    EXPECT_EQ(g.SourceTerms, Words { "alpha" });
    EXPECT_EQ(g.TargetTerms, Words { "甲" });
}

TEST(SceneTermLines, PairsMismatchAndUntagged)
{
    auto domain = domainWith({
        { "中文", { "大模型", "算力" } },
        { "英语", { "LLM", "compute" } },
        { "泰语", { "x" } },
        { "", { "Ketterlin" } },
    });
    // Each target language is judged by itself: English has two terms like Chinese and gets pairs,
    // while Thai has one and gets a single line about the mismatch. Untagged terms follow once,
    // whatever the targets.
    EXPECT_EQ(meetingai::meetingSceneTermLines("中文", { "英语", "泰语" }, domain), (Words {
        "大模型 → LLM（中文→英语）· 会议场景",
        "算力 → compute（中文→英语）· 会议场景",
        "会议场景里中文 2 个、泰语 1 个，数量对不上，翻译时只作参考",
        "Ketterlin · 会议场景专有名词",
    }));
    // With no target language the source terms are still shown, but without a translation.
    EXPECT_EQ(meetingai::meetingSceneTermLines("中文", {}, domain), (Words {
        "大模型（中文）· 会议场景",
        "算力（中文）· 会议场景",
        "Ketterlin · 会议场景专有名词",
    }));
    EXPECT_EQ(meetingai::meetingSceneTermLines("中文", { "日语" }, domainWith({})), Words {});
}

} // namespace
