/*
 * Drives the path from a committed utterance to its translations, with a fake translator,
 * displays, voice and labels, and a clock that the test moves by hand. A test commits text, pumps
 * the queue until a condition holds, settles what is left, then reads what the fakes recorded and
 * the road's counters. Tests built with PoolTasks hold requests in flight: they wait until the
 * expected number of sleepers is on the clock and only then advance it. An expectation that
 * nothing happened means something only once the queued work has drained.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "tests/ui/translation/RoadFakes.h"

using namespace roadtest;
using Strings = std::vector<std::string>;

namespace {

// Matches whole entries, not substrings, so an expected log or voice entry must be spelled out in
// full.
bool contains(const Strings& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

} // namespace

TEST(TranslationRoad, CommitReachesEveryTargetDisplayVoiceAndStatus)
{
    LogCapture logs;
    RoadHarness h;
    const auto id = h.commit("你好，欢迎大家。");
    // Both targets must have their update before going on, because the code below indexes en[0]
    // and the first Thai entry without checking the size again.
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updatesFor("泰语").size() == 1 && h.displays.updatesFor("英语").size() == 1; }));
    ASSERT_TRUE(h.settle());

    auto en = h.displays.updatesFor("英语");
    // The fake's default reply names the target code and the length in characters, not bytes: 你好，
    // is 3, 欢迎大家 is 4 and 。 is 1, which makes 8. The request log line at the end of this test
    // counts the same 8 as appendLen.
    EXPECT_EQ(en[0].text, "en translation of 8 chars");
    EXPECT_EQ(en[0].preview, en[0].text);
    EXPECT_EQ(en[0].id, id);
    EXPECT_TRUE(en[0].final);
    EXPECT_EQ(h.displays.updatesFor("泰语")[0].text, "th translation of 8 chars");
    // Exactly one of the two results counted as the request's first display.
    EXPECT_NE(h.displays.updatesFor("英语")[0].last, h.displays.updatesFor("泰语")[0].last);

    auto spoken = h.voice.spoken();
    EXPECT_EQ(spoken.size(), 2u);
    EXPECT_TRUE(contains(spoken, "英语:en translation of 8 chars"));
    EXPECT_EQ(h.arrivals.arrived.size(), 2u);
    EXPECT_TRUE(contains(h.arrivals.arrived, "英语"));
    EXPECT_TRUE(contains(h.arrivals.arrived, "泰语"));

    // The source language is the speaker's; both targets were asked once, in parallel.
    auto calls = h.translator->calls();
    // Asserted rather than expected, since calls[0] is read next. Only the source is checked
    // there, because it is the same for both targets and their order is not fixed.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].source, "zh");
    EXPECT_EQ(h.history.entries().size(), 2u);
    EXPECT_EQ(h.translator->previous().size(), 2u);

    // Both latencies read 0ms because nothing advances the clock between the commit and the
    // results.
    EXPECT_EQ(h.labels.lastDiagnostics(), "目标语言状态：英语 正常 0ms | 泰语 正常 0ms");
    EXPECT_TRUE(h.labels.lastStatus().starts_with("状态：")) << h.labels.lastStatus();
    bool summary = false;
    // The whole status history is searched, as a later status has already replaced the summary.
    // Only the start of the line is matched, up to the comma after the duration.
    for (auto& s : h.labels.status)
        summary = summary || s.starts_with("状态：已翻译 2 个目标语言，耗时 0ms，");
    EXPECT_TRUE(summary);
    // The summary comes before the scheduler's return to idle.
    EXPECT_EQ(h.labels.status.back(), "状态：等待输入");

    // The counters have two units: one request was made and completed, while the target counters
    // reach 2, one for each language. The first display is counted once per request, which is why
    // only one of the two updates differs in its last flag above.
    auto stats = h.road->stats.snapshot();
    EXPECT_EQ(stats.requested, 1u);
    EXPECT_EQ(stats.completed, 1u);
    EXPECT_EQ(stats.targetCompleted, 2u);
    EXPECT_EQ(stats.targetSuccess, 2u);
    EXPECT_EQ(stats.firstDisplayCount, 1u);
    EXPECT_EQ(h.road->samples.samples().size(), 1u);
    EXPECT_FALSE(logs.grep("[翻译请求] 发送请求: gen= 1 , segmentIsolated= true , utterance= 1 , appendLen= 8").empty());
}

// An utterance can be refused before it reaches the translator for being too short or for being
// filler. The length check comes first: the single 嗯 is reported as too short, while the two
// characters of 嗯嗯 pass it and are refused as filler.
TEST(TranslationRoad, ShortAndFillerUtterancesAreSkipped)
{
    LogCapture logs;
    RoadHarness h;
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        { "嗯", "[翻译请求] 句段过短，跳过" },
        { "嗯嗯", "[翻译请求] 口语填充，跳过" },
        { "好的嗯", "[翻译请求] 口语填充，跳过" },
        { "嗯，嗯，嗯，嗯，嗯", "[翻译请求] 口语填充，跳过" },
    };
    for (const auto& c : cases) {
        // Three cases share the filler line, so its count grows from case to case. Waiting for one
        // more than before ties the line to this commit instead of finding one left by an earlier
        // case.
        const auto before = logs.grep(c.line).size();
        h.commit(c.text);
        ASSERT_TRUE(h.pumpUntil([&] { return logs.grep(c.line).size() == before + 1; })) << c.text;
    }
    // Sensitive words cut before the length check.
    h.protection.setSensitiveWords({ "机密" });
    const auto shortBefore = logs.grep("[翻译请求] 句段过短，跳过").size();
    // With 机密 removed only 了 is left, one character, so the short-text line appears although three
    // characters were committed.
    h.commit("机密了");
    ASSERT_TRUE(h.pumpUntil([&] { return logs.grep("[翻译请求] 句段过短，跳过").size() == shortBefore + 1; }));
    // Lets queued work finish first; a call still on its way would otherwise be missed by the
    // check for no calls.
    h.settle();
    EXPECT_TRUE(h.translator->calls().empty());

    // 29 characters are never filler.
    std::string longText;
    for (int i = 0; i < 29; ++i)
        longText += "嗯";
    h.commit(longText);
    // The same character that was refused above now goes out, once to each of the two selected
    // targets.
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 2; }));
    h.settle();
}

// A dispatch is recognised as a repeat by a signature that covers the utterance and the selected
// targets. Debouncing again with both unchanged sends nothing, while changing the selection makes
// it a new request.
TEST(TranslationRoad, SameUtteranceAndTargetsAreSentOnce)
{
    LogCapture logs;
    RoadHarness h;
    h.commit("今天的会议现在开始。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 2; }));
    ASSERT_TRUE(h.settle());

    h.road->dispatch.debounceTranslation();
    h.road->dispatch.debounceTranslation();
    // The two debounces above share one timer, so moving the clock by 30ms gives a single
    // dispatch, and that one is refused as a repeat. The call count therefore stays at 2 and the
    // log line appears once.
    h.clock.advance(30ms);
    ASSERT_TRUE(h.pumpUntil([&] { return !logs.grep("[翻译请求] 重复请求，跳过: signature重复").empty(); }));
    h.settle();
    EXPECT_EQ(h.translator->calls().size(), 2u);
    EXPECT_EQ(logs.grep("重复请求").size(), 1u) << "a burst of debounces ends in one dispatch";

    // A new target translates the latest utterance again into every target.
    h.road->languages.replaceSelection({ "英语", "泰语", "日语" });
    h.road->dispatch.debounceTranslation();
    h.clock.advance(30ms);
    // The 2 calls from the first request plus 3 for the new selection make 5. Asking only for the
    // added Japanese would stop at 3.
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 5; }));
    h.settle();
}

// Korean is added before the debounce so that the dispatch would not be a repeat. Without that
// change the duplicate check would keep the call count at 3 even if the timer still fired, and the
// test would prove nothing about stopDebounce().
TEST(TranslationRoad, AStoppedDebounceNeverDispatches)
{
    RoadHarness h;
    h.road->languages.replaceSelection({ "英语", "泰语", "日语" });
    h.commit("今天的会议现在开始。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 3; }));
    ASSERT_TRUE(h.settle());
    // Quit stops the pending timer: nothing is posted when its time comes.
    h.road->languages.replaceSelection({ "英语", "泰语", "日语", "韩语" });
    h.road->dispatch.debounceTranslation();
    h.road->dispatch.stopDebounce();
    h.clock.advance(30ms);
    h.settle();
    EXPECT_EQ(h.translator->calls().size(), 3u);
}

// Only one request is in flight at a time; utterances that arrive meanwhile wait and go out one by
// one in the order spoken. Each answer takes 1s on the manual clock, so the test decides when a
// flight ends and the next may start.
TEST(TranslationRoad, UtterancesWaitingDuringAFlightKeepSpeechOrder)
{
    LogCapture logs;
    // inflightMS is 0 because the clock has not moved since the first request began, and appendLen
    // is 8 for the fifth and the sixth sentence alike. Both refusals therefore log this same line,
    // and it is their count that tells them apart.
    const std::string deferred = "[翻译请求] 在飞请求存在，挂起最新快照: appendLen= 8 , inflightMS= 0";
    RoadHarness h(true, nullptr, PoolTasks);
    h.translator->setDefaultDelay(1s);
    h.commit("第一句话在这里。");
    // Two sleepers mean that the English and the Thai call are both waiting on the clock.
    // Advancing before that could let a call begin its 1s wait late and still be asleep when the
    // test expects its answer.
    ASSERT_TRUE(h.waitSleepers(2));

    const auto five = h.commit("第五句话在这里。");
    ASSERT_TRUE(h.pumpUntil([&] { return logs.grep(deferred).size() == 1; }));
    const auto six = h.commit("第六句话在这里。");
    // The trigger path for six takes five, is refused and puts five back in front.
    ASSERT_TRUE(h.pumpUntil([&] { return logs.grep(deferred).size() == 2; }));
    EXPECT_EQ(h.road->dispatch.pendingCount(), 2u);
    // A deferred utterance is not counted as a request until it is really sent.
    EXPECT_EQ(h.road->stats.snapshot().requested, 1u);

    h.clock.advance(1s); // the first request ends; five is dispatched next
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 4; }));
    ASSERT_TRUE(h.waitSleepers(2));
    // With two targets per request, calls 0 and 1 belong to the first sentence, 2 and 3 to the
    // fifth and 4 and 5 to the sixth. The second index of a pair is not needed, as both carry the
    // same text.
    EXPECT_EQ(h.translator->calls()[2].text, "第五句话在这里。");
    h.clock.advance(1s);
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 6; }));
    EXPECT_EQ(h.translator->calls()[4].text, "第六句话在这里。");
    ASSERT_TRUE(h.waitSleepers(2));
    h.clock.advance(1s);
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updatesFor("英语").size() == 3; }));
    h.settle();

    auto en = h.displays.updatesFor("英语");
    EXPECT_EQ(en[1].id, five);
    EXPECT_EQ(en[2].id, six);
}

// A target gets at most two attempts with a 300ms pause between them, and each attempt has its own
// deadline, which depends on the target. The targets run independently: English is shown while
// Thai is still inside its first attempt.
TEST(TranslationRoad, RetryAfterServiceErrorAndTimeoutsPerAttempt)
{
    RoadHarness h(true, nullptr, PoolTasks);
    // English: 503, then an answer after the 300 ms pause. Thai: hangs twice.
    h.translator->script("en", { ScriptedTranslator::failure("chat status=503 busy"), ScriptedTranslator::answer("Retried") });
    // A hanging call gives no answer of its own and ends only when its deadline passes on the
    // clock.
    h.translator->script("th", { ScriptedTranslator::hang(), ScriptedTranslator::hang() });
    h.commit("这是一个用于测试的句子。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 2; }));
    ASSERT_TRUE(h.waitSleepers(2)); // the English pause and the first Thai attempt

    h.clock.advance(300ms);
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updatesFor("英语").size() == 1; }));
    auto enCalls = h.translator->callsFor("en");
    ASSERT_EQ(enCalls.size(), 2u);
    // The failure came back at once, so the gap between the two attempts is the pause alone.
    EXPECT_EQ(enCalls[1].at - enCalls[0].at, 300ms);
    EXPECT_EQ(*enCalls[0].deadline - enCalls[0].at, 2300ms) << "12 characters zh->en: 1.8 s + 0.5 s";
    EXPECT_EQ(h.displays.updatesFor("英语")[0].text, "Retried");

    // Thai: 1.8 + 0.9 s per attempt; a time-out is retried once after the pause.
    ASSERT_TRUE(h.advanceThenWaitSleeps(2400ms, 1));
    // The clock now stands 2700ms after the commit (300 + 2400), just where Thai's first deadline
    // ends, and the one sleeper is the pause. These 300ms bring it to 3000ms, where the sleeper is
    // the second attempt.
    ASSERT_TRUE(h.advanceThenWaitSleeps(300ms, 1));
    auto thCalls = h.translator->callsFor("th");
    ASSERT_EQ(thCalls.size(), 2u);
    EXPECT_EQ(thCalls[1].at - thCalls[0].at, 3000ms);
    EXPECT_EQ(*thCalls[0].deadline - thCalls[0].at, 2700ms);
    // The second attempt began at 3000ms with a fresh 2700ms, so it ends at 5700ms. A deadline
    // shared by both attempts would already have run out.
    h.clock.advance(2700ms);
    ASSERT_TRUE(h.settle());

    EXPECT_EQ(h.translator->callsFor("th").size(), 2u) << "one retry only";
    EXPECT_TRUE(h.displays.updatesFor("泰语").empty()) << "a failure never reaches the window";
    EXPECT_EQ(h.voice.spoken().size(), 1u);
    // English shows 300ms although its second call answered at once: the latency covers the whole
    // target, including the failed attempt and the pause.
    EXPECT_EQ(h.labels.lastDiagnostics(), "目标语言状态：英语 正常 300ms | 泰语 异常 请求超时");
    EXPECT_TRUE(contains(h.displays.log(), "refresh_after_failure 泰语 1"));
    auto stats = h.road->stats.snapshot();
    // The one Thai target raises both counters; a timeout is counted as a failure as well, and its
    // two attempts count as one target.
    EXPECT_EQ(stats.targetFailed, 1u);
    EXPECT_EQ(stats.targetTimeout, 1u);
}

// Pairs a service error with the reason shown to the operator and the number of calls it leads to.
// Of these errors only the 502 is tried again; the lookup failure, the 401 and the 400 end the
// target after one call. The 400 is shown in the service's own words, the others as fixed texts.
TEST(TranslationRoad, FailureReasonsOnTheStatusLine)
{
    struct Case {
        std::string error;
        std::string shown;
        std::size_t calls;
    };
    const Case cases[] = {
        { "dial tcp: lookup x: no such host", "域名解析失败", 1 },
        { "chat status=401", "接口鉴权失败或需要 API Key", 1 },
        { "chat status=400 bad request", "chat status=400 bad request", 1 },
        { "chat status=502 bad gateway", "翻译服务异常", 2 },
    };
    for (const auto& c : cases) {
        // A new harness for each case, so that call counts, diagnostics and the script start
        // empty.
        RoadHarness h(true, nullptr, PoolTasks);
        h.road->languages.replaceSelection({ "英语" });
        // The second failure is used only by the case that retries, so that its retry fails too
        // and the reason reaches the status line.
        h.translator->script("en", { ScriptedTranslator::failure(c.error), ScriptedTranslator::failure(c.error) });
        h.commit("这是一个用于测试的句子。");
        // The one sleeper is the pause before the retry. Without advancing the clock the second
        // call would never start and the wait for diagnostics below would fail.
        if (c.calls == 2) {
            ASSERT_TRUE(h.pumpUntil([&] { return h.clock.sleepers() == 1; }));
            h.clock.advance(300ms);
        }
        ASSERT_TRUE(h.pumpUntil([&] { return !h.labels.diagnostics.empty(); })) << c.error;
        h.settle();
        EXPECT_EQ(h.labels.lastDiagnostics(), "目标语言状态：英语 异常 " + c.shown) << c.error;
        EXPECT_EQ(h.translator->callsFor("en").size(), c.calls) << c.error;
        EXPECT_TRUE(h.displays.updates().empty());
        EXPECT_TRUE(h.voice.spoken().empty());
    }
}

TEST(TranslationRoad, AFailingTargetHoldsTheStatusLineUntilASuccess)
{
    RoadHarness h;
    h.road->languages.replaceSelection({ "英语" });
    // A 400 is not retried, so each commit takes exactly one entry of this script: two failing
    // requests, then a successful one.
    h.translator->script("en", { ScriptedTranslator::failure("chat status=400 bad request"),
                                     ScriptedTranslator::failure("chat status=400 bad request"),
                                     ScriptedTranslator::answer("Second") });
    // Puts the labels on the test's clock, so that the time a status stays readable passes only
    // when the test advances it.
    h.labels.useClock(h.clock);
    // The service's own words go to the log.
    const std::string failing = "目标语言状态：英语 异常 （原因已写入诊断日志）";
    h.commit("这是一个用于测试的句子。");
    ASSERT_TRUE(h.settle());
    // Neither the request's end nor the return to idle hides the failure.
    EXPECT_EQ(h.labels.lastStatus(), failing);

    // An answer shows for its time, failing again or not; then the failure
    // is back.
    h.labels.setStatusText("状态：Qwen3 ASR 已自动重连 12:00:00");
    // This request fails as well, but the clock has not moved since the status text was set, so
    // that text is still within its time and stays on the line.
    h.commit("这是第二个用于测试的句子。");
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.labels.lastStatus(), "状态：Qwen3 ASR 已自动重连 12:00:00");
    // No new request or result is needed: once the readable time is over, the held failure shows
    // again by itself.
    h.clock.advance(ui::operatorStatusReadable);
    EXPECT_EQ(h.labels.lastStatus(), failing);

    // A success lets it go: the summary, then idle, as for any request.
    h.commit("这是第三个用于测试的句子。");
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.displays.updatesFor("英语").size(), 1u);
    EXPECT_EQ(h.labels.lastDiagnostics(), "目标语言状态：英语 正常 0ms");
    EXPECT_EQ(h.labels.lastStatus(), "状态：等待输入");
    bool summary = false;
    // Walks back from the newest status and stops at the latest failure line. A summary found on
    // the way was therefore posted after the failure was let go, not before it.
    for (auto it = h.labels.status.rbegin(); it != h.labels.status.rend() && *it != failing; ++it)
        summary = summary || it->starts_with("状态：已翻译 1 个目标语言");
    EXPECT_TRUE(summary);
}

// A cancel reports a state only when it changes it: from idle it posts
// nothing, so nothing comes after what the operator's action said.
TEST(TranslationRoad, ACancelReportsOnlyARealChangeOfState)
{
    RoadHarness h;
    h.clock.advance(1h);
    // Copies the whole history, so the comparison below also notices a line that was added and
    // then replaced by the same final text.
    const auto before = h.labels.status;
    h.road->dispatch.forceClearTranslation();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.labels.status, before);

    h.road->scheduler.SetState(ui::TranslationStateRecognizing);
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.labels.lastStatus(), "状态：识别中");
    const std::size_t shown = h.labels.status.size();
    h.road->dispatch.forceClearTranslation();
    ASSERT_TRUE(h.settle());
    // The size is checked as well as the text: going from recognising to idle must add exactly one
    // line, with no passing state in between.
    ASSERT_EQ(h.labels.status.size(), shown + 1) << h.labels.status.back();
    EXPECT_EQ(h.labels.lastStatus(), "状态：等待输入");
}

// Stopping recognition cancels the request in flight: its targets did not
// fail, and the status the stop's cause holds (a refused key) stays.
TEST(TranslationRoad, ACancelledRequestIsNoFailureOfItsTargets)
{
    RoadHarness h(true, nullptr, PoolTasks);
    h.road->languages.replaceSelection({ "英语" });
    // Only the first call hangs. The stop cancels it and translates the sentence once more; that
    // second call finds the script used up and gets a normal answer, which makes the 2 calls and
    // the single update checked below.
    h.translator->script("en", { ScriptedTranslator::hang() });
    h.commit("这是一个用于测试的句子。");
    ASSERT_TRUE(h.waitSleepers(1));

    h.road->dispatch.translateAfterRecognitionStop();
    const std::string refused = "状态：Qwen3 ASR 鉴权失败（区域：新加坡）——该区域的 API Key 无效或未开通所用模型，已停止重连。";
    // The failure is held under the source "recognition". The translation that succeeds afterwards
    // does not release it, although a success does release a failure of translation itself.
    h.labels.fail(ui::StatusSource { "recognition" }, refused);
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updatesFor("英语").size() == 1; })) << "the stop's last translation";
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.labels.lastStatus(), refused);
    // Checks each diagnostics line ever posted, since the later success would cover up a failure
    // reported for the cancelled request.
    for (const auto& d : h.labels.diagnostics)
        EXPECT_EQ(d.find("异常"), std::string::npos) << d;
    EXPECT_EQ(h.translator->callsFor("en").size(), 2u);
}

// The translator returns no error here, yet a reply that asks for the text and a reply of blanks
// both count as failed targets. They get a fixed text in the diagnostics and leave no trace in
// displays, voice, history or the translator's previous results.
TEST(TranslationRoad, EmptiedAndMetaRepliesAreSoftFailures)
{
    RoadHarness h;
    h.translator->script("en", { ScriptedTranslator::answer("Please provide the text you want translated.") });
    h.translator->script("th", { ScriptedTranslator::answer("   ") });
    h.commit("这是一个用于测试的句子。");
    // The wait is on the counter because no display update will come for either target.
    ASSERT_TRUE(h.pumpUntil([&] { return h.road->stats.snapshot().targetCompleted == 2; }));
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.displays.updates().empty());
    EXPECT_TRUE(h.voice.spoken().empty());
    EXPECT_TRUE(h.history.entries().empty()) << "fixed texts never reach the history";
    EXPECT_TRUE(h.translator->previous().empty());
    EXPECT_EQ(h.labels.lastDiagnostics(), "目标语言状态：英语 异常 (暂无结果) | 泰语 异常 (暂无结果)");
    EXPECT_EQ(h.road->stats.snapshot().targetFailed, 2u);
}

// The reply consists of nothing but a sensitive word, so nothing is left to show or speak. The
// target still counts as a success, whereas a blank reply from the service counts as a failure.
TEST(TranslationRoad, SensitiveWordThatEmptiesATranslationShowsNothing)
{
    RoadHarness h;
    h.road->languages.replaceSelection({ "英语" });
    h.protection.setSensitiveWords({ "Secret" });
    h.translator->script("en", { ScriptedTranslator::answer("Secret") });
    h.commit("这是一个用于测试的句子。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.road->stats.snapshot().targetCompleted == 1; }));
    h.settle();
    EXPECT_TRUE(h.displays.updates().empty());
    EXPECT_TRUE(h.voice.spoken().empty());
    EXPECT_EQ(h.road->stats.snapshot().targetSuccess, 1u);
}

// The two sentences differ, so the second is a real request and not refused as a repeat; only the
// answers are the same. Updates grow to 4, two targets times two commits, while voice and arrivals
// stay at the 2 from the first commit.
TEST(TranslationRoad, UnchangedTranslationRefreshesWithoutSpeaking)
{
    RoadHarness h;
    h.translator->script("en", { ScriptedTranslator::answer("Same"), ScriptedTranslator::answer("Same") });
    h.translator->script("th", { ScriptedTranslator::answer("เหมือน"), ScriptedTranslator::answer("เหมือน") });
    h.commit("第一句话在这里。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.voice.spoken().size() == 2; }));
    h.settle();
    h.commit("第二句话在这里。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updates().size() == 4; }));
    h.settle();
    EXPECT_EQ(h.voice.spoken().size(), 2u);
    EXPECT_EQ(h.arrivals.arrived.size(), 2u) << "an unchanged text does not reach the windows again";
}

TEST(TranslationRoad, TranslationSwitchedOff)
{
    RoadHarness h;
    h.road->languages.setTranslationEnabled(false);
    h.commit("这是一个用于测试的句子。");
    // The trigger path does nothing while translation is off.
    h.pumpUntil([&] { return h.queue.depth() == 0; });
    // Nothing was sent for this utterance, so the debounced dispatch below is not refused as a
    // repeat.
    EXPECT_EQ(h.road->stats.snapshot().requested, 0u);

    // A debounced dispatch still runs; every target then fails with the fixed text.
    h.road->dispatch.debounceTranslation();
    h.clock.advance(30ms);
    ASSERT_TRUE(h.pumpUntil([&] { return h.road->stats.snapshot().targetCompleted == 2; }));
    h.settle();
    // The targets fail before the translator is asked, so being switched off costs no service
    // call.
    EXPECT_TRUE(h.translator->calls().empty());
    EXPECT_EQ(h.labels.lastDiagnostics(), "目标语言状态：英语 异常 (翻译已关闭) | 泰语 异常 (翻译已关闭)");
    EXPECT_TRUE(h.displays.updates().empty());
    EXPECT_TRUE(h.voice.spoken().empty());
}

// The first harness argument set to false leaves the road without a translator. Both targets are
// still counted as completed, with a fixed reason in place of a service error.
TEST(TranslationRoad, NoTranslatorFailsEveryTarget)
{
    RoadHarness h(false);
    h.commit("这是一个用于测试的句子。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.road->stats.snapshot().targetCompleted == 2; }));
    h.settle();
    EXPECT_EQ(h.labels.lastDiagnostics(), "目标语言状态：英语 异常 (翻译器未初始化) | 泰语 异常 (翻译器未初始化)");
}

TEST(TranslationRoad, ProviderSwitchMidFlightAffectsOnlyLaterTargets)
{
    RoadHarness h(true, nullptr, PoolTasks);
    h.translator->setDefaultDelay(1s);
    h.commit("第一句话在这里。");
    // Both calls must already be asleep inside the first translator before the provider changes. A
    // target that had not yet started could pick up the new one and make the outcome depend on
    // timing.
    ASSERT_TRUE(h.waitSleepers(2));
    ASSERT_TRUE(h.road->provider.setTranslatorProvider("other"));
    EXPECT_EQ(h.road->provider.translatorName(), "other");
    h.clock.advance(1s);
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updates().size() == 2; }));
    h.settle();
    EXPECT_EQ(h.translator->calls().size(), 2u);
    EXPECT_TRUE(h.other->calls().empty());

    // The 1s delay was set on the first translator only, so the other one answers this commit
    // without the clock being moved.
    h.commit("第二句话在这里。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updates().size() == 4; }));
    h.settle();
    EXPECT_EQ(h.other->calls().size(), 2u);
}

TEST(TranslationRoad, CancelWithoutResetKeepsTargetResultsOfShownUtterance)
{
    RoadHarness h(true, nullptr, PoolTasks);
    h.translator->script("en", { ScriptedTranslator::answer("Late", 1s) });
    h.translator->script("th", { ScriptedTranslator::answer("ช้า", 1s) });
    h.commit("第一句话在这里。");
    ASSERT_TRUE(h.waitSleepers(2));
    // Stopping recognition cancels without a reset: the attempts end as
    // cancelled, the request result is dropped as stale.
    h.road->dispatch.cancelTranslationPipeline(false, false, false, "stop_asr");
    ASSERT_TRUE(h.settle());
    auto stats = h.road->stats.snapshot();
    // Both attempts were ended by the cancel, so two are superseded. Only the request result is
    // stale here; after a reset the two target results are dropped as well and the count is 3.
    EXPECT_EQ(stats.superseded, 2u);
    EXPECT_EQ(stats.dropStale, 1u) << "the request result of a cancelled request is always dropped";
    // A cancel is no outcome of the targets: nothing says they failed.
    EXPECT_TRUE(h.labels.diagnostics.empty()) << h.labels.lastDiagnostics();
    // Looks through all statuses, not just the last, because a failure shown briefly would be
    // replaced by a later line.
    for (const auto& s : h.labels.status)
        EXPECT_EQ(s.find("异常"), std::string::npos) << s;
}

// A target result and the request result are judged by different rules. When both arrive after the
// grace, the target's is still displayed as long as the cue store holds its utterance, while the
// request's is dropped.
TEST(TranslationRoad, LateTargetResultKeptWhileUtteranceShown)
{
    RoadHarness h(true, nullptr, PoolTasks);
    h.road->languages.replaceSelection({ "英语" });
    h.translator->setDefaultDelay(1s);
    h.commit("第一句话在这里。");
    ASSERT_TRUE(h.waitSleepers(1));
    // Let the request run to its end without applying its results.
    h.clock.advance(1s);
    // Waits without applying results. Pumping here would apply them while the request is still
    // within its grace, and the late case would not arise.
    ASSERT_TRUE(h.waitUntil([&] { return h.road->dispatch.runningRequests() == 0; }));
    // Exactly 4s after completion still counts as active, so the extra 1ms is what makes the
    // results late.
    h.clock.advance(4s + 1ms); // past the display grace
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.displays.updatesFor("英语").size(), 1u) << "kept: the cue store still holds the utterance";
    EXPECT_EQ(h.road->stats.snapshot().dropStale, 1u) << "the request result itself is dropped";
}

TEST(TranslationRoad, ResultsOfACancelledRequestAreDroppedAfterReset)
{
    RoadHarness h(true, nullptr, PoolTasks);
    h.translator->setDefaultDelay(1s);
    h.commit("第一句话在这里。");
    ASSERT_TRUE(h.waitSleepers(2));
    // Unlike a cancel without a reset, this also clears the cue store, so the target results no
    // longer have a shown utterance to belong to and are dropped too.
    h.road->dispatch.forceClearTranslation();
    ASSERT_TRUE(h.settle());
    auto stats = h.road->stats.snapshot();
    EXPECT_EQ(stats.dropStale, 3u) << "two target results and the request result";
    EXPECT_EQ(stats.superseded, 2u);
    EXPECT_TRUE(h.labels.diagnostics.empty());
    EXPECT_TRUE(contains(h.displays.log(), "clear_subtitles"));
}

TEST(TranslationRoad, DeselectedTargetIsIgnoredWithoutCounting)
{
    RoadHarness h(true, nullptr, PoolTasks);
    h.translator->setDefaultDelay(1s);
    h.commit("第一句话在这里。");
    ASSERT_TRUE(h.waitSleepers(2));
    // Thai is deselected after its call has started. The call still runs to its end, but its
    // result is neither shown nor spoken, and it does not raise the stale counter, which is kept
    // for results of outdated requests.
    h.road->languages.replaceSelection({ "英语" });
    h.clock.advance(1s);
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updatesFor("英语").size() == 1; }));
    h.settle();
    EXPECT_TRUE(h.displays.updatesFor("泰语").empty());
    EXPECT_EQ(h.road->stats.snapshot().dropStale, 0u);
    EXPECT_EQ(h.voice.spoken().size(), 1u);
}

TEST(TranslationRoad, NoTargetsShowsStatusAndBlanksDisplays)
{
    RoadHarness h;
    h.road->languages.replaceSelection({});
    h.commit("第一句话在这里。");
    ASSERT_TRUE(h.pumpUntil([&] { return h.labels.lastStatus() == "状态：请至少勾选一个目标语言"; }));
    h.settle();
    EXPECT_TRUE(h.translator->calls().empty());
    // The empty brackets stand for an empty text. The displays of both languages are blanked
    // although neither is selected any more, so no old translation stays on screen.
    auto log = h.displays.log();
    EXPECT_TRUE(contains(log, "invalidate 英语"));
    EXPECT_TRUE(contains(log, "immediate 泰语 []"));
    EXPECT_TRUE(contains(log, "forget_latencies"));
    EXPECT_EQ(h.cues->LatestID(), 0u) << "the cue store was reset";
}

TEST(TranslationRoad, ResetForgetsUtteranceLanguagesWithTheCueStore)
{
    RoadHarness h;
    h.cues->OnSourceCommit("Good morning everyone.", true, "英语");
    // The first utterance of a new cue store has id 1; LatestID() is back at 0 after the reset.
    EXPECT_EQ(h.cues->UtteranceLanguage(1), "英语");
    h.road->dispatch.resetTranslationDisplayState();
    EXPECT_EQ(h.cues->UtteranceLanguage(1), "");
    EXPECT_EQ(h.cues->LatestID(), 0u);
    EXPECT_TRUE(contains(h.displays.log(), "reset_stream_preview"));
    EXPECT_TRUE(contains(h.displays.log(), "reset_fingerprints"));
}

// The language given with an utterance decides the source code sent to the translator. Without
// one, as in the first test, the speaker's language is used and the source is zh.
TEST(TranslationRoad, UtteranceLanguageOverridesSpeakerAsSource)
{
    RoadHarness h;
    h.road->languages.replaceSelection({ "日语" });
    h.commit("Good morning everyone.", "英语");
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 1; }));
    h.settle();
    EXPECT_EQ(h.translator->calls()[0].source, "en");
    EXPECT_EQ(h.translator->calls()[0].target, "ja");
}

// translationSourceText() prefers the text meant for translation and falls back to the entry box
// when that is empty. The box keeps its text throughout, so the second check also proves the order
// of preference.
TEST(TranslationRoad, SourceTextAccessorsAndTheSourceBox)
{
    RoadHarness h;
    auto& d = h.road->dispatch;
    EXPECT_EQ(d.committedSourceText(), "");
    h.source.entry = "  typed text  ";
    EXPECT_EQ(d.translationSourceText(), "typed text") << "falls back to the box";
    // Zero-width spaces are mixed with ordinary blanks at both ends; both kinds must be trimmed.
    h.source.forTranslation = "\u200B 用于翻译 \u200B";
    EXPECT_EQ(d.translationSourceText(), "用于翻译");
    // Here the zero-width space stands between two sentences, so trimming the ends would not be
    // enough: it has to be removed from the middle.
    h.source.committed = "第一句。\u200B第二句。";
    EXPECT_EQ(d.committedSourceText(), "第一句。第二句。");

}

TEST(TranslationRoad, TriggerPathNeedsCommittedText)
{
    LogCapture logs;
    RoadHarness h;
    h.road->languages.replaceSelection({ "英语" });
    // A commit whose committed text is blank does nothing on the trigger path.
    h.cues->OnSourceCommit("第一句话在这里。", true);
    // The utterance is stored and queued by hand instead of through commit(), which leaves the
    // committed source text blank.
    h.road->dispatch.pushPendingUtterance(1);
    h.road->trigger.OnASRCommit(8, true);
    // An empty queue alone would already be true before the trigger's task has posted anything, so
    // the condition also asks for at least one post.
    ASSERT_TRUE(h.pumpUntil([&] { return h.queue.posted() >= 1 && h.queue.depth() == 0; }));
    EXPECT_TRUE(h.translator->calls().empty());

    h.source.committed = "第一句话在这里。";
    // The utterance is not pushed a second time, so the earlier refused pass must have left it
    // available.
    h.road->trigger.OnASRCommit(8, true);
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 1; }));
    h.settle();
    // The counts retell the test: the trigger fired twice, but only the second firing led to a
    // dispatch. That gave one target result, one request result and two state changes.
    const std::string names = h.queue.sourceStats().topSummary(20);
    for (const char* name : { "translation_trigger_pause e=2", "translation_trigger_dispatch_pause e=1",
             "translation_target_result e=1", "translation_result e=1", "translation_state e=2" })
        EXPECT_NE(names.find(name), std::string::npos) << name << " in " << names;
}

TEST(TranslationRoad, RecognitionStopDispatchesOnlyWhatIsNotLocked)
{
    RoadHarness h;
    h.road->languages.replaceSelection({ "英语" });
    const auto id = h.cues->OnSourceCommit("最后一句话在这里。", true);
    h.source.committed = "最后一句话在这里。";
    // Locks an English cue for the latest utterance, which leaves the only selected target with
    // nothing to translate.
    h.cues->PromoteCue("英语", id, "The last sentence.");
    h.road->dispatch.translateAfterRecognitionStop();
    h.settle();
    EXPECT_TRUE(h.translator->calls().empty()) << "every target holds a locked cue of the latest utterance";

    h.road->languages.replaceSelection({ "英语", "泰语" });
    h.road->dispatch.translateAfterRecognitionStop();
    // One target without a locked cue is enough to send the utterance again. The 2 calls match the
    // two selected targets, so English is asked as well and not Thai alone.
    ASSERT_TRUE(h.pumpUntil([&] { return h.translator->calls().size() == 2; }));
    h.settle();
}
