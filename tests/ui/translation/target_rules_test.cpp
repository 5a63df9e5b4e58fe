/*
 * Checks the rules around translating one target: the time allowed by text length and language
 * pair, which error texts deserve a second attempt, and how an error becomes a short status text.
 * It then drives the pending-utterance queue through push, pushFront, pop and reset, and the
 * status board through recorded results and changing selections. No translator or thread takes
 * part, so a result depends on the arguments and, for the queue and the board, on the calls made
 * before it.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/translation/PendingUtterances.h"
#include "internal/ui/translation/TargetStatus.h"
#include "internal/ui/translation/TargetTranslationRules.h"

using namespace std::chrono_literals;

TEST(TargetTranslationRules, TimeoutByLengthAndLanguage)
{
    const std::string s50(50, 'a'), s60(60, 'a'), s79(79, 'a'), s80(80, 'a'), s100(100, 'a'), s120(120, 'a'),
        s130(130, 'a');
    struct Case {
        const char* src;
        const char* tgt;
        const std::string* text;
        core::Duration want;
    };
    // The time is a base by length plus an extra for some pairs. Here zh to ko shows the base
    // alone: 1800ms at 50 characters, 2500ms at 60, 3000ms at 120. Zh to en adds 500ms at 50 and
    // 79 but 900ms at 80 and 100, so 100 characters give 2500 + 900 = 3400ms. Codes match despite
    // case and outer spaces, as " EN " and "AR" show.
    const Case cases[] = {
        { "zh", "en", &s50, 2300ms },
        { "zh", "en", &s100, 3400ms },
        { "th", "ja", &s130, 4400ms },
        { "zh", "ko", &s50, 1800ms },
        { "zh", "ko", &s60, 2500ms },
        { "zh", "ko", &s120, 3000ms },
        { "zh", " EN ", &s79, 2500ms + 500ms },
        { "zh", "en", &s80, 2500ms + 900ms },
        { "AR", "vi", &s50, 2300ms },
        { "ar", "ar", &s130, 4400ms },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::targetTranslationTimeout(c.src, c.tgt, *c.text), c.want) << c.src << "->" << c.tgt << " n=" << c.text->size();

    // Characters, not bytes: 59 Chinese characters stay in the shortest band.
    std::string zh;
    // 59 characters take 177 bytes in UTF-8, so counting bytes would give the 3000ms base instead
    // of 1800ms.
    for (int i = 0; i < 59; ++i)
        zh += "字";
    EXPECT_EQ(ui::targetTranslationTimeout("zh", "ko", zh), 1800ms);
}

TEST(TargetTranslationRules, RetryableErrors)
{
    for (const char* e : { "status=429", "chat status=503 body", "connection reset by peer", "connection refused",
             "server closed the connection", "unexpected eof", "temporary failure", "i/o timeout",
             "context deadline exceeded", "status=500", "status=502", "status=504" })
        EXPECT_TRUE(ui::isRetryableSingleTargetErr(e)) << e;
    // A cancelled context is final, while the passed deadline in the list above may be tried
    // again.
    for (const char* e : { "", "status=400", "status=401", "context canceled", "bad json" })
        EXPECT_FALSE(ui::isRetryableSingleTargetErr(e)) << e;
}

TEST(TargetTranslationRules, ErrorReasons)
{
    struct Case {
        std::string err;
        std::string want;
    };
    const std::string sixty = "xxxxxxxxxxyyyyyyyyyyzzzzzzzzzzwwwwwwwwwwvvvvvvvvvvuuuuuuuuuu";
    // Known causes are recognised inside longer messages and replaced by a fixed text. Anything
    // else is trimmed and shown as it stands, cut to 40 bytes plus "..." when longer, which is
    // what happens to the sixty-character case.
    const Case cases[] = {
        { "dial tcp: lookup api.example: no such host", "域名解析失败" },
        { "Could not resolve host: x", "域名解析失败" },
        { "NXDOMAIN", "域名解析失败" },
        { "chat status=401 unauthorized", "接口鉴权失败或需要 API Key" },
        { "status=403", "接口鉴权失败或需要 API Key" },
        { "missing API key", "接口鉴权失败或需要 API Key" },
        { "baidu error 54003: access limit", "请求过快被限流" },
        { "status=429 too many", "请求频率受限" },
        { "status=502 bad gateway", "翻译服务异常" },
        { "context deadline exceeded", "请求超时" },
        { "read timeout", "请求超时" },
        { "  short failure  ", "short failure" },
        { sixty, sixty.substr(0, 40) + "..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::formatTranslateErr(core::Error(c.err)), c.want) << c.err;
    EXPECT_EQ(ui::formatTranslateErr(core::Error()), "未知错误");
    EXPECT_EQ(ui::formatTranslateErr(core::Error("   ")), "未知错误");

    // A long Chinese error body is cut on a character boundary.
    std::string zh;
    // Forty characters make 120 bytes; a plain cut at byte 40 would leave one stray byte of the
    // fourteenth character and break the UTF-8.
    for (int i = 0; i < 20; ++i)
        zh += "错误";
    std::string got = ui::formatTranslateErr(core::Error(zh));
    EXPECT_EQ(got, zh.substr(0, 39) + "...") << "13 characters of 3 bytes fit in 40 bytes";
}

TEST(PendingUtterances, FifoWithoutRepeats)
{
    ui::PendingUtteranceQueue q;
    // Id 0 means "no utterance" and is not queued, which is why the size below is 2 and not 3.
    q.push(0);
    q.push(3);
    q.push(4);
    // Id 3 is still waiting, so this push changes nothing and 3 keeps its place ahead of 4.
    q.push(3);
    EXPECT_EQ(q.size(), 2u);
    std::uint64_t id = 0;
    ASSERT_TRUE(q.pop(id));
    EXPECT_EQ(id, 3u);
    q.push(3); // popped ids may come again
    ASSERT_TRUE(q.pop(id));
    EXPECT_EQ(id, 4u);
    ASSERT_TRUE(q.pop(id));
    EXPECT_EQ(id, 3u);
    // A pop from an empty queue also clears the output: id held 3 before this call and reads 0
    // after it.
    EXPECT_FALSE(q.pop(id));
    EXPECT_EQ(id, 0u);
}

TEST(PendingUtterances, PushFrontKeepsSpeechOrder)
{
    ui::PendingUtteranceQueue q;
    q.push(6);
    q.pushFront(5);
    q.pushFront(0);
    std::uint64_t id = 0;
    ASSERT_TRUE(q.pop(id));
    EXPECT_EQ(id, 5u);
    q.push(7);
    q.pushFront(7); // a queued id moves to the front, still once
    EXPECT_EQ(q.size(), 2u);
    ASSERT_TRUE(q.pop(id));
    EXPECT_EQ(id, 7u);
    ASSERT_TRUE(q.pop(id));
    EXPECT_EQ(id, 6u);
    q.push(1);
    q.reset();
    EXPECT_FALSE(q.pop(id));
}

TEST(TargetStatus, LineFollowsSpeakerTargets)
{
    core::ManualClock clock;
    ui::LanguageState langs;
    langs.ensureSourceInTargets();
    ui::TargetStatusBoard board(clock);
    EXPECT_EQ(board.targetStatusText(langs), "目标语言状态：等待翻译");

    // The padded name must still match the target 英语, so the board trims it before storing.
    board.recordTargetStatus({ .TargetLang = " 英语 ", .Text = "Hello", .CostMS = 850, .Success = true });
    // When both are given, ErrorText is shown rather than the bracketed Text.
    board.recordTargetStatus({ .TargetLang = "泰语", .Text = "(翻译失败: 请求超时)", .CostMS = 4400, .Timeout = true,
        .ErrorText = "请求超时", .SoftFailed = true });
    EXPECT_EQ(board.targetStatusText(langs), "目标语言状态：英语 正常 850ms | 泰语 异常 请求超时");

    // A failure without a reason shows its fixed text; an empty one "未返回".
    board.recordTargetStatus({ .TargetLang = "泰语", .Text = "(翻译已关闭)", .SoftFailed = true });
    EXPECT_EQ(board.targetStatusText(langs), "目标语言状态：英语 正常 850ms | 泰语 异常 (翻译已关闭)");
    board.recordTargetStatus({ .TargetLang = "泰语", .Text = " ", .SoftFailed = true });
    EXPECT_EQ(board.targetStatusText(langs), "目标语言状态：英语 正常 850ms | 泰语 异常 未返回");

    // A language that is no longer a target keeps its entry but is not shown.
    langs.replaceSelection({ "泰语" });
    EXPECT_EQ(board.targetStatusText(langs), "目标语言状态：泰语 异常 未返回");
    langs.replaceSelection({ "日语" });
    EXPECT_EQ(board.targetStatusText(langs), "目标语言状态：等待翻译");

    board.recordTargetStatus({ .TargetLang = "", .Text = "x" });
    // Without the reset, selecting 泰语 again would bring back its old failure, because entries
    // outlive a change of selection.
    board.reset();
    langs.replaceSelection({ "泰语" });
    EXPECT_EQ(board.targetStatusText(langs), "目标语言状态：等待翻译");
}
