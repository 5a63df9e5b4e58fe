/*
 * Checks the cleaning of recognised text: white space and broken encoding, filler words, and
 * echoes, where the recogniser returns its own headings, scene or hotwords as if they had been
 * spoken. Most tests are tables of input and expected text; the helpers for splitting and offsets
 * are tested on their own. The interim flag lets unfinished echoes be removed, since an interim
 * text may stop in the middle of one. The Qwen filter applies the echo cleaning to both parts of a
 * result and tells whether anything is left to keep.
 */
#include <gtest/gtest.h>

#include "internal/asr/ContextEcho.h"
#include "internal/asr/TextCleaning.h"

namespace {

TEST(NormalizeRecognized, WhiteSpaceAndLineBreaks)
{
    // A run of white space becomes one blank, so a carriage return with line feed does not give
    // two, and the ends are trimmed. The ideographic space U+3000 counts as white space too.
    EXPECT_EQ(asr::normalizeASRRecognizedText("  Hello\r\nworld\tok  "), "Hello world ok");
    EXPECT_EQ(asr::normalizeASRRecognizedText("a\rb\nc\u3000d"), "a b c d");
    EXPECT_EQ(asr::normalizeASRRecognizedText(" \r\n "), "");
    // Code-page damage is repaired: UTF-8 of 你好 read as Latin-1.
    EXPECT_EQ(asr::normalizeASRRecognizedText("\u00E4\u00BD\u00A0\u00E5\u00A5\u00BD"), "你好");
}

// Um goes even when speech follows, while Oh and えーと go only when they are the whole text. Inside
// a clause 呃 is cut out unless it belongs to a word such as 打呃 or 呃逆, and 额外 is kept for the same
// reason. A lone full stop holds no filler and stays.
TEST(Fillers, Table)
{
    struct Case {
        const char* text;
        const char* want;
    } const cases[] = {
        { "嗯", "" },
        { "嗯嗯。", "" },
        { "。", "。" },
        { "  ", "" },
        { "Um, I think so.", "I think so." },
        { "Oh, I see.", "Oh, I see." },
        { "Oh.", "" },
        { "我们呃去北京", "我们去北京" },
        { "打呃了", "打呃了" },
        { "呃逆", "呃逆" },
        { "嗯，好的，嗯。", "好的。" },
        { "额额", "" },
        { "额外", "额外" },
        { "UM", "" },
        { "UM, yes", "yes" },
        { "えーと、そうです", "えーと、そうです" },
        { "えーと。", "" },
        { "好的，额，走吧", "好的，走吧" },
        // The dropped clause's sentence end replaces a comma, not a full stop.
        { "好的。嗯？", "好的。" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(asr::stripASRFillers(c.text), c.want) << c.text;
}

TEST(Fillers, Clauses)
{
    using C = asr::ASRClause;
    // Each clause carries the punctuation and blanks that follow it, so joining all the pairs
    // gives the input again. Leading punctuation therefore needs a clause with empty text.
    EXPECT_EQ(asr::splitASRClauses("，你好。 world"), (std::vector<C> { { "", "，" }, { "你好", "。 " }, { "world", "" } }));
    EXPECT_EQ(asr::splitASRClauses("a b"), (std::vector<C> { { "a", " " }, { "b", "" } }));
    EXPECT_TRUE(asr::isASRSentenceFillerClause(""));
    EXPECT_TRUE(asr::isASRSentenceFillerClause("Mhm"));
    EXPECT_TRUE(asr::isASRSentenceFillerClause("嗯啊"));
    EXPECT_FALSE(asr::isASRSentenceFillerClause("好"));
    // The first 嗯 and the last 呃 are removed; the two in the middle belong to 打呃 and 呃逆.
    EXPECT_EQ(asr::removeASRInnerFillerRunes("嗯打呃呃逆呃"), "打呃呃逆");
}

TEST(PartialCommitSource, Names)
{
    EXPECT_TRUE(asr::isASRPartialCommitSource("azure_asr_result_interim_commit"));
    EXPECT_TRUE(asr::isASRPartialCommitSource("qwen_interim_timeout_commit"));
    EXPECT_TRUE(asr::isASRPartialCommitSource("FunASR（标点强制断句）"));
    EXPECT_FALSE(asr::isASRPartialCommitSource("qwen_asr_result_final"));
}

// With interim set, the text may still grow, so the beginning of an echo at its end can be
// removed.
struct EchoCase {
    const char* text;
    bool interim;
    const char* want;
};

TEST(ContextEcho, HeadingsWithoutContext)
{
    // Headings are known without any context. One is removed together with its list up to the
    // sentence end, or to the end of the text. The interim ending in 热词 keeps it: two characters
    // are too little to take for a heading.
    const EchoCase cases[] = {
        { "热词/专有名词参考：华为、小米。我们开始吧", false, "我们开始吧" },
        { "本场会议的专有名词：A、B. 好的", false, "好的" },
        { "本场会议的专有名词：华为、小米", false, "" },
        { "我们开始吧", false, "我们开始吧" },
        // A heading being read back as the interim grows.
        { "我们开始吧本场会议", true, "我们开始吧" },
        { "我们开始吧本场会议", false, "我们开始吧本场会议" },
        { "我们开始吧热词", true, "我们开始吧热词" },
        { "", true, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(asr::stripASRContextEcho(c.text, nullptr, c.interim), c.want) << c.text;
}

TEST(ContextEcho, Scene)
{
    // The blanks around the scene are ignored in matching. A scene this long is removed even
    // without its label and in mid-sentence, but a label followed by another scene stays.
    asr::ASREchoContext ctx { {}, " 智能制造与工业互联网 " };
    const EchoCase cases[] = {
        { "会议场景：智能制造与工业互联网。今天", false, "今天" },
        { "我们讨论会议场景：智能", true, "我们讨论" },
        { "我们讨论会议场景：", true, "我们讨论" },
        { "我们讨论会议场景：智能", false, "我们讨论会议场景：智能" },
        { "好的。场景：智能制造与工业互联网。下面", false, "好的。下面" },
        { "今天谈智能制造与工业互联网的未来", false, "今天谈的未来" },
        { "会议场景：别的。好", false, "会议场景：别的。好" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(asr::stripASRContextEcho(c.text, &ctx, c.interim), c.want) << c.text;

    // A short scene is only removed after its label.
    asr::ASREchoContext shortScene { {}, "医学" };
    EXPECT_EQ(asr::stripASRContextEcho("医学很重要", &shortScene, false), "医学很重要");
}

TEST(ContextEcho, HotwordRuns)
{
    // Three hotwords in list order are removed from a final text, but out of order only from an
    // interim. An interim may also end within a word, as in 华为，小. With 我说 in front the words count
    // as speech and stay.
    asr::ASREchoContext ctx { { "华为", "小米", "苹果", "三星" }, "" };
    const EchoCase cases[] = {
        { "华为，小米，苹果，三星", false, "" },
        { "华为，小米，苹果", false, "" },
        { "小米，华为，苹果", false, "小米，华为，苹果" },
        { "小米，华为，苹果", true, "" },
        { "我用华为手机", false, "我用华为手机" },
        { "华为，小", true, "" },
        { "华为，小", false, "华为，小" },
        { "好的。华为，小米，苹果，三星。我们开始", false, "好的。我们开始" },
        { "我说华为，小米", true, "我说华为，小米" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(asr::stripASRContextEcho(c.text, &ctx, c.interim), c.want) << c.text << " interim=" << c.interim;

    auto [text, changed] = asr::stripHotwordRuns("我用华为手机", ctx.hotwords, false);
    EXPECT_FALSE(changed);
    EXPECT_EQ(text, "我用华为手机");
    // The longest word at a position wins.
    auto [t2, c2] = asr::stripHotwordRuns("华为云，A，B，C", { "华为", "华为云", "A", "B", "C" }, false);
    // Had 华为 been matched first, the leftover 云 would have broken the run.
    EXPECT_TRUE(c2);
    EXPECT_EQ(t2, "");
}

TEST(ContextEcho, OffsetHelpers)
{
    // Offsets are bytes: two letters and the three-byte full stop end at 5. Without a sentence end
    // the result is the text's length.
    EXPECT_EQ(asr::echoSentenceEnd("ab。cd.e", 0), 5u);
    EXPECT_EQ(asr::echoSentenceEnd("ab。cd.e", 5), 8u);
    EXPECT_EQ(asr::echoSentenceEnd("abc", 1), 3u);
    EXPECT_EQ(asr::echoClauseStart("a！b\nc?d", 8), 8u);
    // Byte 7 is the question mark, and its clause starts at 6, just after the line feed.
    EXPECT_EQ(asr::echoClauseStart("a！b\nc?d", 7), 6u);
    EXPECT_EQ(asr::echoClauseStart("abc", 2), 0u);
}

TEST(QwenEcho, Filter)
{
    asr::ASREchoContext ctx { { "华为", "小米", "苹果", "三星" }, "" };
    asr::QwenRealtimeResult onlyEcho { "华为，小米，苹果，三星", "", "zh", "neutral", true, 7 };
    // Nothing is left after cleaning, so the whole result is to be dropped.
    EXPECT_FALSE(asr::filterQwenResultEcho(&ctx, onlyEcho).first);

    asr::QwenRealtimeResult clean { "你好", "世界", "zh", "", false, 3 };
    auto [keep, same] = asr::filterQwenResultEcho(&ctx, clean);
    EXPECT_TRUE(keep);
    EXPECT_EQ(same, clean);

    asr::QwenRealtimeResult fin { "热词/专有名词参考：华为。我们开始", "", "zh", "happy", true, 9 };
    auto [k2, r2] = asr::filterQwenResultEcho(&ctx, fin);
    EXPECT_TRUE(k2);
    EXPECT_EQ(r2, (asr::QwenRealtimeResult { "我们开始", "", "zh", "happy", true, 9 }));

    // An interim: the stable text cleaned alone still leads the cleaned
    // whole, so the rest stays the unstable tail.
    asr::QwenRealtimeResult interim { "热词/专有名词参考：华为。我们", "开始吧本场会议", "zh", "", false, 4 };
    auto [k3, r3] = asr::filterQwenResultEcho(&ctx, interim);
    EXPECT_TRUE(k3);
    // The whole text cleans to 我们开始吧 and the stable part alone to 我们, which leaves 开始吧 as the
    // tail.
    EXPECT_EQ(r3.Text, "我们");
    EXPECT_EQ(r3.Stash, "开始吧");
    EXPECT_EQ(r3.SentenceID, 4);
    EXPECT_FALSE(r3.IsFinal);

    EXPECT_TRUE(asr::filterQwenResultEcho(nullptr, clean).first);
}

} // namespace
