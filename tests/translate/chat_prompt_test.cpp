/*
 * Pins the exact prompt text and JSON body built for a chat completion, and the clean-up of text
 * on its way in and out. The functions are called directly, without network or clock, so a failure
 * points at the wording or the joining of blocks. Language labels are normalised to English names,
 * those names fill the system prompt, and glossary and history blocks are added to the system and
 * user messages. Most checks compare whole strings or block edges, so a changed newline fails here
 * too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/translate/ChatPrompt.h"

namespace {

using namespace translate;

// Codes, Chinese labels and English names in any of the tested spellings lead to one canonical
// name; an unsupported or empty input gives "", which callers can test for.
TEST(ChatPromptNames, ExactNamesCodesAndLabels)
{
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        { "Chinese (Simplified)", "Chinese (Simplified)" },
        { "中文", "Chinese (Simplified)" },
        { "zh-CN", "Chinese (Simplified)" },
        { "粤语", "Chinese (Cantonese)" },
        { "english", "English" },
        { "菲律宾语", "Filipino" },
        { "缅甸语", "Burmese" },
        { "Klingon", "" },
        { "nl", "" },
        { "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ(normalizeChatCompletionsLanguage(c.in), c.want) << c.in;
    // The key joins the two names with an arrow. An empty source does not give "->Thai" but one
    // fixed key for entries without a language pair.
    EXPECT_EQ(contextPairKey("English", "Thai"), "English->Thai");
    EXPECT_EQ(contextPairKey("", "Thai"), "__legacy__");
}

TEST(ChatPromptSystem, BlocksAreFilledAndRuleThirteenOnlyForSimplifiedChinese)
{
    std::string en = buildSystemPromptText("English", "Thai", "");
    EXPECT_TRUE(en.starts_with("你是一个实时语音同声传译引擎，尤其擅长人工智能（AI）、软件与科技领域。将口语 English 翻译为 Thai。\n\n规则（严格执行）：\n1. 只输出翻译后的 Thai 文本本体"));
    // These searches span the end of one rule and the number of the next, so they also fail when a
    // block is missing or joined with the wrong number of newlines.
    EXPECT_NE(en.find("也不要生造字面直译。\n11. 输出语言约束："), std::string::npos);
    EXPECT_NE(en.find("禁止混入第三语言或原文句子。\n12. 同声传译的双向理解与自然度"), std::string::npos);
    EXPECT_NE(en.find("\n\ta) 理解原文时，把 English 当成"), std::string::npos);
    EXPECT_NE(en.find("在 English 里可能带有"), std::string::npos);
    EXPECT_NE(en.find("如果为了让 Thai 听起来更生动"), std::string::npos);
    // A "%s" left in the text would mean a language name was not filled in.
    EXPECT_EQ(en.find("%s"), std::string::npos);
    EXPECT_EQ(en.find("13. 人名规则"), std::string::npos);
    EXPECT_TRUE(en.ends_with("必须回退到更朴素但准确的表达。"));

    std::string zh = buildSystemPromptText("Chinese (Simplified)", "English", "");
    // Both sub-items are searched from the position of rule 13 onwards, so similar text in an
    // earlier rule cannot satisfy them.
    auto c = zh.find("\n13. 人名规则（最高优先级）");
    ASSERT_NE(c, std::string::npos);
    EXPECT_NE(zh.find("\n\t- 拼音格式：", c), std::string::npos);
    EXPECT_NE(zh.find("\n\t- 示例：", c), std::string::npos);
    EXPECT_TRUE(zh.ends_with("等错误变体。"));
    // Cantonese gets no rule 13: the full canonical name decides, not the "Chinese" at its start.
    EXPECT_EQ(buildSystemPromptText("Chinese (Cantonese)", "English", "").find("13. 人名规则"), std::string::npos);

    // The hint follows the last rule after a blank line, and a closing sentence gives it priority
    // over the general rules.
    std::string hinted = buildSystemPromptText("English", "Thai", "医疗术语：implant → 种植体");
    EXPECT_TRUE(hinted.ends_with("表达。\n\n医疗术语：implant → 种植体\n\n如本节术语对照/消歧规则与前面的通用规则存在冲突，以本节为准。"));
}

TEST(ChatPromptGlossary, BlockListsOnlyWhatTheSentenceHas)
{
    // Null and an empty glossary both give "", so the result can be appended to a prompt without a
    // check.
    EXPECT_EQ(sentenceGlossaryBlock(nullptr), "");
    SentenceGlossary none;
    EXPECT_EQ(sentenceGlossaryBlock(&none), "");

    SentenceGlossary g;
    g.Required = { { "算力", "Computility" } };
    g.Reference = { { "基台", "abutment" }, { "种植体", "implant" } };
    g.Names = { "OpenClaw", "Notion" };
    // The whole block is compared, which fixes the order: required terms, reference terms, names,
    // the note on letter case, then the shared rule. The leading blank line separates it from the
    // prompt before it.
    EXPECT_EQ(sentenceGlossaryBlock(&g),
        "\n\n【本句术语】以下只列出这句话里出现的词："
        "\n用户指定的译法（必须使用，优先于前面的所有规则）：\n- 算力 → Computility"
        "\n本场景术语对照（参考）：\n- 基台 → abutment\n- 种植体 → implant"
        "\n本句出现的专有名词（公司名、产品名、人名、地名等）：OpenClaw、Notion。写法和译法必须前后一致，不得随意音译、意译或变体拼写；拿不准时原样保留。"
        "\n列表里的大小写只是词条写法：放进译文时大小写、单复数和词形按目标语言在句中的正常语法来写（专有名词、缩写保持原样）。"
        "\n"
        + std::string(prompt::ReferenceTermsRule));

    // Source terms open the block without any term pairs; target terms are then listed on the line
    // below them.
    SentenceGlossary terms;
    terms.SourceTerms = { "基台", "愈合基台" };
    terms.TargetTerms = { "abutment" };
    std::string t = sentenceGlossaryBlock(&terms);
    EXPECT_NE(t.find("\n本句涉及的本场景术语：基台、愈合基台\n目标语言里本场景术语的规范说法（参考）：abutment"), std::string::npos);
    EXPECT_NE(t.find("列表里的大小写"), std::string::npos);
    EXPECT_TRUE(t.ends_with(prompt::ReferenceTermsRule));

    // Target terms alone are never listed, and only names add no term rules.
    SentenceGlossary namesOnly;
    namesOnly.Names = { "Cursor" };
    namesOnly.TargetTerms = { "x" };
    std::string n = sentenceGlossaryBlock(&namesOnly);
    EXPECT_EQ(n.find("目标语言里本场景术语"), std::string::npos);
    EXPECT_EQ(n.find(prompt::ReferenceTermsRule), std::string::npos);
}

TEST(ChatPromptUser, HistoryPreviousTranslationAndBareText)
{
    // The invalid byte has to go before the end is trimmed: trimming first would stop at \xff and
    // leave "hello " with its space.
    EXPECT_EQ(formatUserPrompt({}, std::nullopt, "  hello \xff "), "hello");
    // The previous translation of the same text adds nothing.
    EXPECT_EQ(formatUserPrompt({}, ContextSnapshot { "hello", "你好" }, " hello "), "hello");

    // The second entry has no source text, so it adds a translation line without a source line
    // above it.
    std::vector<ContextSnapshot> history { { "a", "甲" }, { "", "乙" } };
    EXPECT_EQ(formatUserPrompt(history, ContextSnapshot { "b", "丙" }, "c"),
        "【近期对话上下文】\n原：a\n译：甲\n译：乙\n\n"
        "【上次识别纠错参考】\n原：b\n译：丙\n\n"
        "以上历史内容仅供参考术语和语气风格，禁止在输出中重复、翻译或提及。\n\n"
        "待翻译文本：\nc");
    // Without history its heading disappears as well, while the reminder and the label before the
    // text stay.
    EXPECT_EQ(formatUserPrompt({}, ContextSnapshot { "b", "丙" }, "c"),
        "【上次识别纠错参考】\n原：b\n译：丙\n\n以上历史内容仅供参考术语和语气风格，禁止在输出中重复、翻译或提及。\n\n待翻译文本：\nc");
}

TEST(ChatPromptBody, ThinkingSwitchAndKeyOrder)
{
    // The model name is matched without regard to case or surrounding spaces, and the family alone
    // is not enough: qwen3.5-flash matches, qwen3.5-plus does not.
    EXPECT_TRUE(requiresThinkingDisabled("qwen3.5-flash"));
    EXPECT_TRUE(requiresThinkingDisabled(" Qwen3.6-Flash "));
    EXPECT_FALSE(requiresThinkingDisabled("qwen-turbo"));
    EXPECT_FALSE(requiresThinkingDisabled("gpt-4o-mini"));
    EXPECT_FALSE(requiresThinkingDisabled("qwen3.5-plus"));

    std::string body = chatRequestBody("qwen3.5-flash", "SYS", "USER");
    EXPECT_EQ(body,
        R"({"enable_thinking":false,"messages":[{"content":"SYS","role":"system"},{"content":"USER","role":"user"}],"model":"qwen3.5-flash","stream":true,"temperature":0.1})");
    // For other models the key is left out altogether, not sent as true.
    auto j = nlohmann::json::parse(chatRequestBody("gpt-4o-mini", "s", "u"));
    EXPECT_FALSE(j.contains("enable_thinking"));
}

TEST(ChatPromptClean, InvalidBytesAndReplacementCharacters)
{
    // \xc3 lacks its continuation byte and \xe2\x82 is a three-byte character cut short, so both
    // are dropped. The "(" after \xc3 is a character of its own and stays.
    EXPECT_EQ(validTrimmed(" a\xc3(b\xe2\x82 "), "a(b");
    // The replacement character is itself valid UTF-8, so this function keeps it;
    // cleanStreamOutput below removes it too.
    EXPECT_EQ(validTrimmed("\xef\xbf\xbd"), "\xef\xbf\xbd");
    EXPECT_EQ(cleanStreamOutput(" \xef\xbf\xbd \xef\xbf\xbd\xff "), "");
    // Removal leaves no gap between the neighbours. The "y" also ends the hex escape; a letter
    // from a to f there would be read as part of it.
    EXPECT_EQ(cleanStreamOutput("x\xef\xbf\xbdy"), "xy");
}

} // namespace
