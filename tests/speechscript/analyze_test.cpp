/*
 * Checks the path from numbered script lines to a finished script: lines are cut into chunks, each
 * chunk becomes a prompt, and the model's JSON reply is turned back into units that point at those
 * lines. The early tests call these steps directly with fixed input. The later ones run the whole
 * job against a fake chat service whose reply function reads the asked range out of the prompt,
 * because chunks run side by side and can arrive in any order. They then compare the calls, errors
 * and partial results with what the job returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>

#include <nlohmann/json.hpp>

#include "internal/speechscript/Analyze.h"
#include "tests/speechscript/ModelFixture.h"

#include "tests/speechscript/ScriptFixture.h"

namespace {

using namespace speechscript;
using namespace std::chrono_literals;
using speechscript::testing::answer;
using speechscript::testing::held;
using AnalyzeTest = speechscript::testing::ModelTest;

using speechscript::fixtures::repeated;

// The 1-based first and last line a request asks for.
std::pair<int, int> askedRange(const fakes::ChatCall& c)
{
    // Has to match the wording that analyzeChunkMessage puts in the prompt. If it isn't found, the
    // range is { 0, 0 } and referenceEachLine answers with line number 0, which lies outside the
    // lines.
    constexpr std::string_view marker = "只输出第一行编号在 [";
    auto p = c.user.find(marker);
    if (p == std::string::npos)
        return { 0, 0 };
    int a = 0, b = 0;
    // Reading starts just after the opening bracket, so "3] 到 [12]" gives a = 3 and b = 12.
    std::sscanf(c.user.c_str() + p + marker.size(), "%d] 到 [%d]", &a, &b);
    return { a, b };
}

// Every asked line referenced as one Chinese unit.
fakes::ChatReply referenceEachLine(const fakes::ChatCall& c)
{
    // Both ends of the range are included, as in the prompt: a request for 3 to 5 gets three units
    // holding the numbers 3, 4 and 5.
    auto [a, b] = askedRange(c);
    nlohmann::json units = nlohmann::json::array();
    for (int n = a; n <= b; ++n)
        units.push_back({ { "section", "" }, { "texts", { { "中文", { n } } } } });
    return answer(nlohmann::json { { "units", units } }.dump());
}

TEST(AnalyzeHintText, Sentences)
{
    // 中文 stands in both lists but is named once, in the sentence about what is spoken. The
    // sentence about translations keeps just 英语 and 泰语.
    EXPECT_EQ((AnalyzeHint { { "中文" }, { "中文", "英语", "泰语" } }.text()),
        "客户说讲者会说：中文，稿子里应该有这几种语言，每种都要找出来。"
        "稿子里可能还有这几种语言的译文：英语、泰语（稿子里没有就算了，不要自己翻译）。\n");
    EXPECT_EQ((AnalyzeHint { {}, { "英语" } }.text()), "稿子里可能还有这几种语言的译文：英语（稿子里没有就算了，不要自己翻译）。\n");
    EXPECT_EQ(AnalyzeHint {}.text(), "");
    std::vector<AnalyzeLine> lines = { { "第一行", "" }, { "Cell", "表1 第2行第3列" } };
    EXPECT_EQ(analyzeChunkMessage(lines, AnalyzeHint {}, 0, 1),
        "只输出第一行编号在 [1] 到 [1] 之间的句子；[2] 以后的行只是上下文（这些句子的译文可能在那里，可以引用）。\n\n"
        "[1] 第一行\n[2]（表1 第2行第3列）Cell\n");
}

TEST(AnalyzeChunks, SizeAndBounds)
{
    // Both lists have 200 lines and differ in layout. Languages that alternate line by line get
    // the small chunk size, while long stretches of one language get the large one, and an empty
    // list falls back to the small one.
    std::vector<AnalyzeLine> alternating, stretches;
    for (int i = 0; i < 200; ++i)
        alternating.push_back({ i % 2 ? "Good morning to you all." : "大家早上好。", "" });
    for (int i = 0; i < 100; ++i)
        stretches.push_back({ "皆さん、おはようございます。", "" });
    for (int i = 0; i < 100; ++i)
        stretches.push_back({ "Good morning to you all.", "" });
    EXPECT_EQ(analyzeChunkSize(alternating), 6000);
    EXPECT_EQ(analyzeChunkSize(stretches), 20000);
    EXPECT_EQ(analyzeChunkSize({}), 6000);

    // Sizes count characters, not bytes. Two lines make 5000, and the third brings the chunk to
    // 7500: it stays in the chunk although that passes 6000, since a chunk is a range of whole
    // lines. A fourth line then opens a new chunk.
    std::vector<AnalyzeLine> three = { { repeated("中", 2500), "" }, { repeated("a", 2500), "" }, { repeated("中", 2500), "" } };
    ASSERT_EQ(analyzeChunkSize(three), 6000);
    EXPECT_EQ(analyzeChunks(three, 6000), (std::vector<std::pair<int, int>> { { 0, 3 } }));
    auto four = three;
    four.push_back({ repeated("a", 2500), "" });
    EXPECT_EQ(analyzeChunks(four, 6000), (std::vector<std::pair<int, int>> { { 0, 3 }, { 3, 4 } }));
}

TEST(AnalyzeReply, References)
{
    const std::vector<AnalyzeLine> lines = {
        { "一、开场", "" },                       // [1] a heading
        { "大家好，欢迎各位。", "" },              // [2]
        { "Hello, welcome everyone.", "" },       // [3]
        { "สวัสดีครับ ยินดีต้อนรับ", "" },          // [4] Thai
        { "Thank you, everyone.", "" },           // [5]
        { "谢谢大家。", "表1 第1行第1列" },       // [6]
        { "我们开始吧。", "" },                    // [7] context
    };
    struct Case {
        std::string name;
        std::string reply;
        // End of the asked range as a 0-based exclusive index, which equals the 1-based number of
        // the last line a unit may start on.
        int to;
        // One map for each unit that survives. An empty list means the reply was readable but all
        // its units were dropped, which is not an error.
        std::vector<std::map<std::string, std::string>> want;
    };
    using M = std::map<std::string, std::string>;
    const Case cases[] = {
        { "line numbers", R"({"units":[{"section":"开场","texts":{"中文":[2],"英语":[3]}}]})", 6,
            { M { { "中文", "大家好，欢迎各位。" }, { "英语", "Hello, welcome everyone." } } } },
        { "heading by number refused", R"({"units":[{"texts":{"中文":[1]}}]})", 6, {} },
        { "heading by quote accepted", R"({"units":[{"texts":{"中文":[{"line":1,"text":"一、开场"}]}}]})", 6,
            { M { { "中文", "一、开场" } } } },
        { "quote without the space", R"({"units":[{"texts":{"英语":[{"line":5,"text":"Thank you,everyone."}]}}]})", 6,
            { M { { "英语", "Thank you, everyone." } } } },
        { "quote not in the line", R"({"units":[{"texts":{"英语":[{"line":5,"text":"Thanks"}]}}]})", 6, {} },
        { "starts in the context", R"({"units":[{"texts":{"中文":[7]}},{"texts":{"中文":[6,7]}}]})", 6,
            { M { { "中文", "谢谢大家。我们开始吧。" } } } },
        { "wrong script removed", R"({"units":[{"texts":{"中文":[4],"泰语":[4]}}]})", 6,
            { M { { "泰语", "สวัสดีครับ ยินดีต้อนรับ" } } } },
        { "cantonese keeps chinese", R"({"units":[{"texts":{"粤语":[2]}}]})", 6, { M { { "粤语", "大家好，欢迎各位。" } } } },
        { "english joined with a space", R"({"units":[{"texts":{"英语":[3,5]}}]})", 6,
            { M { { "英语", "Hello, welcome everyone. Thank you, everyone." } } } },
        { "unknown key, fraction, quoted number", R"({"units":[{"texts":{"火星语":[2],"中文":[2.0,"2"],"English":3}}]})", 6,
            { M { { "英语", "Hello, welcome everyone." } } } },
        { "outside the lines", R"({"units":[{"texts":{"中文":[0,99,-1]}}]})", 6, {} },
        { "text around the object", "好的：\n```json\n{\"units\":[{\"texts\":{\"中文\":[6]}}]}\n```", 6,
            { M { { "中文", "谢谢大家。" } } } },
    };
    for (const auto& c : cases) {
        auto r = parseAnalyzeOutput(c.reply, lines, 0, c.to, 7);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        std::vector<M> got;
        for (const auto& u : *r)
            got.push_back(u.texts);
        EXPECT_EQ(got, c.want) << c.name;
    }
    auto first = parseAnalyzeOutput(R"({"units":[{"section":" 开场 ","texts":{"英语":[5,3]}}]})", lines, 0, 6, 7);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].first, 2);
    EXPECT_EQ((*first)[0].lineIdx, (std::vector<int> { 4, 2 }));
    EXPECT_EQ((*first)[0].section, "开场");

    LogHook log;
    std::vector<std::string> logged;
    log.set([&](std::string_view l) { logged.emplace_back(l); });
    // Three ways to miss the format: no JSON, a string where the list of units belongs, and an
    // array at the top. Each gives errBadOutput and one log line.
    for (std::string bad : { "不是 JSON", R"({"units":"x"})", "[1,2]" }) {
        auto r = parseAnalyzeOutput(bad, lines, 0, 6, 7, &log);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().is(errBadOutput));
    }
    ASSERT_EQ(logged.size(), 3u);
    // Only the two ends of the line are compared, so the wording of the parser's own error in the
    // middle is free to change.
    EXPECT_TRUE(logged[0].starts_with("analyze_bad_output err=")) << logged[0];
    EXPECT_TRUE(logged[0].ends_with(" content=不是 JSON")) << logged[0];
}

TEST(AnalyzeText, Helpers)
{
    // Aliases and outer spaces are settled here, so that later steps can compare language names as
    // plain strings.
    EXPECT_EQ(canonicalAnalyzeLang(" 英文 "), "英语");
    EXPECT_EQ(canonicalAnalyzeLang("老挝语"), "老挝语");
    EXPECT_EQ(canonicalAnalyzeLang("克林贡语"), "");
    // The result is the stretch as it stands in the first text, with that text's spaces: "b, cd"
    // finds "b,c d". A search text made of spaces has nothing to match and gives no result.
    EXPECT_EQ(findIgnoringSpaces("A  b,c d", "b, cd"), "b,c d");
    EXPECT_EQ(findIgnoringSpaces("abc", "  "), std::nullopt);
    EXPECT_EQ(cleanAnalyzedText("（掌声）"), "");
    EXPECT_TRUE(langMatchesText("法语", "Bonjour à tous"));
    EXPECT_FALSE(langMatchesText("中文", "สวัสดีครับ"));
}

TEST_F(AnalyzeTest, ThirdChunkHalvedThenFails)
{
    // Five chunks of 20000: lines 1, 2, 3-12, 13, 14.
    std::vector<AnalyzeLine> lines;
    lines.push_back({ repeated("甲", 20000), "" });
    lines.push_back({ repeated("乙", 20000), "" });
    for (int i = 0; i < 10; ++i)
        lines.push_back({ repeated("丙", 2000), "" });
    lines.push_back({ repeated("丁", 20000), "" });
    lines.push_back({ "戊。", "" });
    ASSERT_EQ(analyzeChunks(lines, analyzeChunkSize(lines)).size(), 5u);
    fake.setReplyFunction([](const fakes::ChatCall& c) {
        auto [a, b] = askedRange(c);
        if (a >= 3 && b <= 12)
            return answer("这不是 JSON");
        return referenceEachLine(c);
    });
    std::mutex pm;
    std::vector<std::pair<int, int>> progress;
    // The callback takes a lock because chunks are worked on in parallel and may report from
    // different threads.
    auto r = AnalyzeLines(bg, service(), lines, {}, {}, [&](int d, int t) {
        std::lock_guard g(pm);
        progress.emplace_back(d, t);
    });
    EXPECT_FALSE(r.script);
    EXPECT_TRUE(r.err.is(errBadOutput));
    // The message names the chunk by its 1-based place among the five, not the half that failed
    // last.
    EXPECT_EQ(r.err.message(), "第 3/5 部分分析失败：模型没有按格式返回");
    std::map<std::pair<int, int>, int> asked;
    for (const auto& c : fake.calls())
        ++asked[askedRange(c)];
    // Each failing range is asked twice: 3-12, then the halves 3-7 and 8-12, which makes six
    // requests. The other four chunks are asked once each, so the failure of one doesn't stop the
    // rest.
    EXPECT_EQ(asked, (std::map<std::pair<int, int>, int> { { { 1, 1 }, 1 }, { { 2, 2 }, 1 }, { { 3, 12 }, 2 },
                         { { 3, 7 }, 2 }, { { 8, 12 }, 2 }, { { 13, 13 }, 1 }, { { 14, 14 }, 1 } }));
    // The failed chunk counts as done too, so progress still reaches 5 of 5.
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.back(), std::make_pair(5, 5));
}

TEST_F(AnalyzeTest, AtMostThreeRequestsAtOnce)
{
    std::vector<AnalyzeLine> lines;
    for (const char* c : { "甲", "乙", "丙", "丁", "戊", "己", "庚" })
        lines.push_back({ repeated(c, 20000), "" });
    std::mutex m;
    std::condition_variable cv;
    int open = 0, most = 0, finished = 0;
    // Holds requests open until three overlap. Without the wait, quick replies might finish one by
    // one and the peak would say nothing about the limit.
    fake.setReplyFunction([&](const fakes::ChatCall& c) {
        std::unique_lock g(m);
        most = std::max(most, ++open);
        cv.notify_all();
        // The second condition lets the handlers go once all seven requests have come in, as no
        // further one could raise the peak. The 60s bound ends the wait if neither happens.
        cv.wait_for(g, 60s, [&] { return most >= 3 || finished + open == 7; });
        // Moving a request from open to finished under the lock keeps their sum equal to the
        // number of requests received, which the wait above relies on.
        --open;
        ++finished;
        cv.notify_all();
        g.unlock();
        return referenceEachLine(c);
    });
    auto r = AnalyzeLines(bg, service(), lines, { "中文" }, {});
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    ASSERT_TRUE(r.script);
    EXPECT_EQ(r.script->Units.size(), 7u);
    EXPECT_EQ(r.script->Langs, std::vector<std::string> { "中文" });
    {
        // The last handler may still be on its way out: read under its lock.
        std::lock_guard g(m);
        EXPECT_EQ(most, 3);
    }
    EXPECT_EQ(fake.maxInFlight(), 3);
    EXPECT_EQ(fake.callCount(), 7u);
    // Seven chunks have to share at most three threads, not start one each.
    EXPECT_LE(runner.threadsStarted(), 3u);
}

TEST_F(AnalyzeTest, CancelReturnsWhatArrived)
{
    std::vector<AnalyzeLine> lines;
    for (const char* c : { "甲", "乙", "丙", "丁", "戊", "己" })
        lines.push_back({ repeated(c, 20000), "" });
    // Atomic because handlers may run at the same time. Exactly one request sees 0 and is
    // answered.
    std::atomic<int> n { 0 };
    fake.setReplyFunction([&](const fakes::ChatCall& c) {
        if (n++ == 0)
            return referenceEachLine(c);
        return held();
    });
    core::Context ctx = bg.withCancel();
    auto f = std::async(std::launch::async, [&] { return AnalyzeLines(ctx, service(), lines, {}, {}); });
    // The answered chunk's loop takes the fourth: three held, two left.
    ASSERT_TRUE(fake.waitForCalls(4, 60s));
    // Cancelling any earlier could leave fewer than four calls. The fourth call shows that the
    // first answer has come back and freed its place.
    ASSERT_TRUE(fake.waitForInFlight(3, 60s));
    ctx.cancel();
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto r = f.get();
    EXPECT_TRUE(r.err.is(core::ErrCanceled)) << r.err.message();
    // Of six chunks one was answered and three were held, so the last two must not be sent after
    // the cancel. The answered one still comes back as a script next to the error.
    EXPECT_EQ(fake.callCount(), 4u);
    ASSERT_TRUE(r.script);
    EXPECT_EQ(r.script->Units.size(), 1u);
}

TEST_F(AnalyzeTest, EndedBeforeItStartedSendsNothingAndSaysSo)
{
    core::Context ctx = bg.withCancel();
    ctx.cancel();
    std::vector<AnalyzeLine> lines = { { "大家好。", "" } };
    auto r = AnalyzeLines(ctx, service(), lines, {}, {});
    EXPECT_TRUE(r.err.is(core::ErrCanceled)) << r.err.message();
    EXPECT_FALSE(r.script);
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(AnalyzeTest, DeadlineEndsTheJob)
{
    // The deadline runs on a clock that the test moves by hand, so the full AnalyzeTimeout passes
    // without waiting for it.
    core::ManualClock clock;
    core::Context ctx = core::Context::background(clock).withTimeout(AnalyzeTimeout);
    fake.setDefaultReply(held());
    std::vector<AnalyzeLine> lines = { { "大家好。", "" } };
    auto f = std::async(std::launch::async, [&] { return AnalyzeLines(ctx, service(), lines, {}, {}); });
    // The request has to be out before the clock moves, or the job could end with no call made and
    // the count of 1 below would not hold.
    ASSERT_TRUE(fake.waitForCalls(1, 60s));
    clock.advance(AnalyzeTimeout);
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto r = f.get();
    EXPECT_TRUE(r.err.is(core::ErrDeadlineExceeded)) << r.err.message();
    EXPECT_FALSE(r.script);
    EXPECT_EQ(fake.callCount(), 1u);
}

TEST_F(AnalyzeTest, RefusedWithoutService)
{
    auto svc = service();
    svc.endpoint = "";
    // The path names no file, yet the error is about the service, so that check comes before the
    // file is opened.
    auto r = AnalyzeDocx(bg, svc, "/nonexistent.docx", {}, {});
    EXPECT_EQ(r.err, ErrNoModelService);
    EXPECT_EQ(AnalyzeLines(bg, service(), {}, {}, {}).err, ErrNoBodyText);
}

} // namespace
