/*
 * Runs translations against a scripted translator and a manual clock, first for one target and
 * then for a whole request. The single-target tests follow a call from the outcomes settled
 * beforehand, through answer trimming, to failures and the retry. The request tests check how
 * results from several targets are joined, reported through the callback and remembered. Where a
 * call has to wait on the clock, it runs on its own thread while the test waits for the sleeper
 * and then advances the time.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/translation/RoadFakes.h"
#include "internal/ui/translation/TargetTranslation.h"

using namespace roadtest;

TEST(TranslateSingleTarget, FixedOutcomesWithoutATranslatorCall)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withTimeout(12s);
    ScriptedTranslator t;
    struct Case {
        const char* src;
        const char* tgt;
        bool enabled;
        translate::Translator* translator;
        const char* text;
        const char* want;
        bool success;
    };
    // The rows fix which check wins when several apply. A missing target code is refused although
    // translation is on. Equal languages return the text even with translation off or no
    // translator, but blank text does not count as a success. The switch and then the missing
    // translator matter only for a real language pair.
    const Case cases[] = {
        { "zh", "", true, &t, "你好", "(语言不支持)", false },
        { "zh", "zh", false, &t, "你好", "你好", true },
        { "zh", "zh", true, nullptr, "  ", "  ", false },
        { "zh", "en", false, &t, "你好", "(翻译已关闭)", false },
        { "zh", "en", true, nullptr, "你好", "(翻译器未初始化)", false },
    };
    for (const auto& c : cases) {
        auto o = ui::translateSingleTarget(ctx, c.translator, c.src, c.tgt, c.enabled, c.text, {});
        EXPECT_EQ(o.text, c.want) << c.tgt;
        EXPECT_EQ(o.success, c.success) << c.tgt;
        EXPECT_FALSE(o.timeout);
        EXPECT_FALSE(o.cancelled);
    }
    EXPECT_TRUE(t.calls().empty());
}

TEST(TranslateSingleTarget, AnswersAreRepairedAndTrimmed)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withTimeout(12s);
    ScriptedTranslator t;
    // Answers are used up in order, so the first call below gets the padded "Hello" and the second
    // gets the blank one.
    t.script("en", { ScriptedTranslator::answer("  Hello  "), ScriptedTranslator::answer("   ") });
    auto o = ui::translateSingleTarget(ctx, &t, "zh", "en", true, "你好", {});
    EXPECT_EQ(o.text, "Hello");
    EXPECT_TRUE(o.success);
    EXPECT_FALSE(o.fixedText);
    o = ui::translateSingleTarget(ctx, &t, "zh", "en", true, "你好", {});
    EXPECT_EQ(o.text, "");
    EXPECT_FALSE(o.success) << "a blank answer is no translation";
}

TEST(TranslateSingleTarget, OnlyRetryableFailuresAreTriedAgain)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withTimeout(12s);
    ScriptedTranslator t;
    t.script("en", { ScriptedTranslator::failure("chat status=400 bad request") });
    auto o = ui::translateSingleTarget(ctx, &t, "zh", "en", true, "你好", {});
    EXPECT_EQ(o.text, "(翻译失败: chat status=400 bad request)");
    EXPECT_EQ(o.reason, "chat status=400 bad request");
    EXPECT_TRUE(o.fixedText);
    // Status 400 is not retryable, so the single scripted failure settles the outcome after one
    // call.
    EXPECT_EQ(t.callsFor("en").size(), 1u);

    // A cancelled context: never retried, not a time-out.
    auto cancelled = core::Context::background(clock).withCancel();
    cancelled.cancel();
    o = ui::translateSingleTarget(cancelled, &t, "zh", "en", true, "你好", {});
    EXPECT_TRUE(o.cancelled);
    EXPECT_FALSE(o.timeout);
    EXPECT_EQ(o.text, "(翻译失败: context canceled)");
    // The count runs over the whole test: one call from the 400 case and one here. A cancelled
    // context still reaches the translator once, but brings no second attempt.
    EXPECT_EQ(t.callsFor("en").size(), 2u);

    // A retryable failure after the request's context ended is not retried.
    auto ended = core::Context::background(clock).withTimeout(1s);
    t.script("en", { ScriptedTranslator::failure("connection refused") });
    // Moving the clock by the full second ends the context before the call starts. "connection
    // refused" would normally be retried, so the ended context is what prevents it, and the
    // outcome is reported as a time-out.
    clock.advance(1s);
    o = ui::translateSingleTarget(ended, &t, "zh", "en", true, "你好", {});
    EXPECT_EQ(t.callsFor("en").size(), 3u) << "one call, no retry";
    EXPECT_TRUE(o.timeout);
    EXPECT_EQ(o.reason, "请求超时");
}

TEST(TranslateSingleTarget, GlossaryTravelsWithBothAttempts)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withTimeout(12s);
    ScriptedTranslator t;
    t.script("ja", { ScriptedTranslator::failure("status=503"), ScriptedTranslator::answer("こんにちは") });
    std::vector<std::string> asked;
    ui::SentenceGlossaryFn glossary = [&](std::string_view s, std::string_view g, std::string_view text) {
        asked.push_back(std::string(s) + ">" + std::string(g) + ":" + std::string(text));
        translate::SentenceGlossary out;
        out.Names = { "Alice" };
        return out;
    };
    // The call blocks in its retry pause until the manual clock moves, so it needs a thread other
    // than the one that advances the clock.
    std::thread worker([&] {
        auto o = ui::translateSingleTarget(ctx, &t, "zh", "ja", true, "你好 Alice", glossary);
        EXPECT_EQ(o.text, "こんにちは");
    });
    // Advancing before the worker sleeps would start its pause from the later time, and nothing
    // would wake it again.
    ASSERT_TRUE(clock.waitForSleepers(1)); // the retry pause
    clock.advance(300ms);
    worker.join();
    // Reading asked without a lock is fine here because the worker that filled it has been joined.
    EXPECT_EQ(asked, std::vector<std::string> { "zh>ja:你好 Alice" }) << "the glossary is built once per target";
    auto calls = t.callsFor("ja");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].hadGlossary);
    EXPECT_TRUE(calls[1].hadGlossary);
    // An attempt gets a deadline of its own, 2700ms after it starts, well inside the 12s of the
    // request.
    EXPECT_EQ(*calls[0].deadline - calls[0].at, 1800ms + 900ms);
}

TEST(TranslateAllTargets, EmptyTextOrNoTargetsStartsNothing)
{
    RoadHarness h;
    int callbacks = 0;
    auto ctx = core::Context::background(h.clock).withTimeout(12s);
    // Blank text with a target and real text without one both end early: an empty string, no
    // callback and no translator call.
    EXPECT_EQ(h.road->targets.translateAllTargets(ctx, 1, "中文", "  ", { "英语" }, [&](auto&) { ++callbacks; }), "");
    EXPECT_EQ(h.road->targets.translateAllTargets(ctx, 1, "中文", "你好", {}, [&](auto&) { ++callbacks; }), "");
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(h.translator->calls().empty());
}

TEST(TranslateAllTargets, JoinedLinesInTargetOrder)
{
    RoadHarness h(true, nullptr, PoolTasks);
    // English answers after 2s of clock time and Japanese at once, so the finishing order differs
    // from the target order that the joined text must keep.
    h.translator->script("en", { ScriptedTranslator::answer("Hello", 2s) });
    h.translator->script("ja", { ScriptedTranslator::answer("こんにちは") });
    auto ctx = core::Context::background(h.clock).withTimeout(12s);
    std::mutex mu;
    std::vector<ui::TargetTranslationResult> results;
    std::string joined;
    std::thread request([&] {
        joined = h.road->targets.translateAllTargets(ctx, 1, "中文", "你好", { "英语", "火星语", "日语", " " },
            [&](const ui::TargetTranslationResult& r) {
                // Targets may finish on different pool threads, so the callback can run
                // concurrently and the vector needs the lock.
                std::lock_guard lk(mu);
                results.push_back(r);
            });
    });
    // The one sleeper is the delayed English answer; once it is waiting, advancing 2s releases it
    // and makes its cost exactly 2000ms.
    ASSERT_TRUE(h.clock.waitForSleepers(1));
    h.clock.advance(2s);
    request.join();
    EXPECT_EQ(joined, "[EN] Hello\n[火星语] (语言不支持)\n[JA] こんにちは");
    // Four targets went in and three results came out: the blank name is dropped, while the
    // unknown 火星语 still reports a soft failure.
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        EXPECT_EQ(r.SoftFailed, !r.Success);
        if (r.TargetLang == "英语") {
            EXPECT_EQ(r.CostMS, 2000);
            EXPECT_TRUE(r.Success);
        }
        if (r.TargetLang == "火星语") {
            EXPECT_EQ(r.Text, "(语言不支持)");
        }
    }
    auto history = h.history.entries();
    // History is written as targets finish, so it is sorted before comparing. The unsupported
    // target leaves no entry.
    std::sort(history.begin(), history.end());
    EXPECT_EQ(history, (std::vector<std::string> { "中文>日语:你好=こんにちは", "中文>英语:你好=Hello" }));
    // The translator is handed the successful pairs too, keyed by language codes where the history
    // uses display names.
    auto previous = h.translator->previous();
    EXPECT_EQ(previous.size(), 2u);
    EXPECT_NE(std::find(previous.begin(), previous.end(), "zh>en:你好=Hello"), previous.end());
}
