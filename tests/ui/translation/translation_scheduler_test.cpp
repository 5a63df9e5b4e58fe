/*
 * Checks the two parts that decide when a translation runs and whether its result still counts.
 * The scheduler numbers each request with a generation, gives it a context with a deadline, allows
 * one flight at a time and keeps a completed generation active for a short grace. The trigger
 * turns each recognition commit into a callback on a task of its own. Time comes from a manual
 * clock, so limits can be tested to the nanosecond; only waits for pool threads use real time.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "internal/core/Clock.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "internal/ui/translation/TranslationScheduler.h"
#include "internal/ui/translation/TranslationTrigger.h"

using namespace std::chrono_literals;

namespace {

// Keeps the reported states in order. The callback holds a pointer to the recorder, so the
// recorder must be declared before the scheduler and outlive it. The vector has no lock, which
// suits tests that drive the scheduler from a single thread.
struct StateRecorder {
    std::vector<ui::TranslationState> states;
    ui::TranslationScheduler::StateChangeFn fn()
    {
        return [this](ui::TranslationState s) { states.push_back(s); };
    }
};

} // namespace

TEST(TranslationState, Labels)
{
    EXPECT_EQ(ui::Label(ui::TranslationStateIdle), "等待输入");
    EXPECT_EQ(ui::Label(ui::TranslationStateRecognizing), "识别中");
    EXPECT_EQ(ui::Label(ui::TranslationStateWaitSentence), "等待断句");
    EXPECT_EQ(ui::Label(ui::TranslationStateTranslating), "翻译中...");
    EXPECT_EQ(ui::Label(ui::TranslationStateUpdating), "译文更新中");
    // Values on both sides of the known range give an empty label instead of reading outside it.
    EXPECT_EQ(ui::Label(static_cast<ui::TranslationState>(9)), "");
    EXPECT_EQ(ui::Label(static_cast<ui::TranslationState>(-1)), "");
}

TEST(TranslationScheduler, GenerationsStartAtOneAndNonPositiveAreNeverActive)
{
    core::ManualClock clock;
    StateRecorder rec;
    ui::TranslationScheduler s(clock, rec.fn());
    EXPECT_FALSE(s.IsGenerationActive(0));
    EXPECT_FALSE(s.IsGenerationActive(-3));

    auto r = s.RequestContextIfIdle(12s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->generation, 1);
    EXPECT_EQ(s.generation(), 1);
    EXPECT_TRUE(s.IsGenerationActive(1));
    EXPECT_EQ(s.ActiveGenerationCount(), 1);
    EXPECT_EQ(rec.states, std::vector<ui::TranslationState> { ui::TranslationStateTranslating });
    ASSERT_TRUE(r->context.deadline().has_value());
    // The deadline is a point on the injected clock, counted from the moment of the request.
    EXPECT_EQ(*r->context.deadline(), clock.now() + 12s);
}

// A refused request must leave the running one untouched: no new generation, no state callback, no
// cancelled context. The age stays at 250ms, measured from the start of the first flight and not
// from the refused attempt.
TEST(TranslationScheduler, IdleRequestRefusedWhileOneIsActive)
{
    core::ManualClock clock;
    StateRecorder rec;
    ui::TranslationScheduler s(clock, rec.fn());
    auto first = s.RequestContextIfIdle(12s);
    ASSERT_TRUE(first);
    clock.advance(250ms);

    EXPECT_FALSE(s.RequestContextIfIdle(12s).has_value());
    EXPECT_EQ(s.generation(), 1);
    EXPECT_EQ(s.ActiveGenerationCount(), 1);
    EXPECT_EQ(rec.states.size(), 1u);
    auto [active, age] = s.InflightInfo();
    EXPECT_TRUE(active);
    EXPECT_EQ(age, 250ms);
    EXPECT_FALSE(first->context.done());
}

// Completing ends the flight and returns the state to idle at once, but results of that generation
// are still accepted for 4s. The limit is inclusive: active at exactly 4s, inactive 1ns later.
TEST(TranslationScheduler, CompletedGenerationKeepsFourSecondGrace)
{
    core::ManualClock clock;
    StateRecorder rec;
    ui::TranslationScheduler s(clock, rec.fn());
    auto r = s.RequestContextIfIdle(12s);
    s.OnComplete(r->generation);
    EXPECT_EQ(s.ActiveGenerationCount(), 0);
    EXPECT_EQ(s.InflightInfo().first, false);
    EXPECT_EQ(s.currentState(), ui::TranslationStateIdle);

    clock.advance(4s);
    EXPECT_TRUE(s.IsGenerationActive(r->generation)) << "exactly 4 s after completion is still within the grace";
    clock.advance(1ns);
    EXPECT_FALSE(s.IsGenerationActive(r->generation));

    // Completing again, or a generation never issued, changes nothing.
    s.OnComplete(r->generation);
    s.OnComplete(42);
    EXPECT_EQ(rec.states, (std::vector<ui::TranslationState> { ui::TranslationStateTranslating, ui::TranslationStateIdle }));
}

// RequestContext() cancels only when something is in flight. Here generation 1 has already
// completed, so its grace survives the new request and its context is not ended.
TEST(TranslationScheduler, RequestContextWithNothingActiveKeepsGrace)
{
    core::ManualClock clock;
    ui::TranslationScheduler s(clock);
    auto a = s.RequestContextIfIdle(12s);
    s.OnComplete(a->generation);
    auto b = s.RequestContext(12s);
    EXPECT_EQ(b.generation, 2);
    EXPECT_TRUE(s.IsGenerationActive(a->generation));
    EXPECT_FALSE(a->context.done());
}

TEST(TranslationScheduler, RequestContextCancelsActiveAndDropsAllGrace)
{
    core::ManualClock clock;
    StateRecorder rec;
    ui::TranslationScheduler s(clock, rec.fn());
    auto a = s.RequestContextIfIdle(12s);
    s.OnComplete(a->generation); // grace for 1
    auto b = s.RequestContextIfIdle(12s);
    ASSERT_TRUE(b);

    // Generation 1 is in its grace and 2 is in flight, so this call has to cancel, and the cancel
    // takes both away. The new generation remains active despite its 1ms deadline because the
    // clock does not move.
    auto c = s.RequestContext(1ms);
    EXPECT_TRUE(b->context.done());
    EXPECT_TRUE(b->context.err().is(core::ErrCanceled));
    EXPECT_FALSE(s.IsGenerationActive(a->generation)) << "cancel all drops every grace entry";
    EXPECT_FALSE(s.IsGenerationActive(b->generation)) << "a cancelled generation is inactive at once";
    EXPECT_TRUE(s.IsGenerationActive(c.generation));

    // The worker of a cancelled request still reports its end, possibly after the next request has
    // begun. That late call must not set the state to idle or lower the count while the new flight
    // is running.
    const auto statesBefore = rec.states;
    s.OnComplete(b->generation);
    EXPECT_FALSE(s.IsGenerationActive(b->generation)) << "no grace for a cancelled generation";
    EXPECT_EQ(rec.states, statesBefore);
    EXPECT_EQ(s.ActiveGenerationCount(), 1);
}

TEST(TranslationScheduler, CancelPipelineShapeGivesTwoStateCallbacks)
{
    core::ManualClock clock;
    StateRecorder rec;
    ui::TranslationScheduler s(clock, rec.fn());
    auto r = s.RequestContext(1ms);
    r.cancel();
    s.OnComplete(r.generation);
    // Both cancel() and OnComplete() end the generation, yet idle is reported only once.
    EXPECT_EQ(rec.states, (std::vector<ui::TranslationState> { ui::TranslationStateTranslating, ui::TranslationStateIdle }));
    EXPECT_TRUE(r.context.done());
}

TEST(TranslationScheduler, SetStateCallsBackOnlyOnChange)
{
    core::ManualClock clock;
    StateRecorder rec;
    ui::TranslationScheduler s(clock, rec.fn());
    // The scheduler starts out idle, so this call and the last one change nothing: four calls, two
    // callbacks.
    s.SetState(ui::TranslationStateIdle);
    s.SetState(ui::TranslationStateRecognizing);
    s.SetState(ui::TranslationStateIdle);
    s.SetState(ui::TranslationStateIdle);
    EXPECT_EQ(rec.states, (std::vector<ui::TranslationState> { ui::TranslationStateRecognizing, ui::TranslationStateIdle }));
}

// The deadline takes effect at exactly 12s, not 1ns earlier. Passing it ends the context but not
// the flight, so whoever holds the request must still call OnComplete(), or the generation goes on
// counting as active.
TEST(TranslationScheduler, RequestDeadlineEndsContextOnClock)
{
    core::ManualClock clock;
    ui::TranslationScheduler s(clock);
    auto r = s.RequestContextIfIdle(12s);
    clock.advance(12s - 1ns);
    EXPECT_FALSE(r->context.done());
    clock.advance(1ns);
    EXPECT_TRUE(r->context.err().is(core::ErrDeadlineExceeded));
    EXPECT_EQ(s.ActiveGenerationCount(), 1) << "the flight stays until OnComplete";
}

namespace {

// Collects trigger firings, which arrive on tasks of their own.
struct FireLog {
    // Guards reasons, which is written from whatever thread runs the firing and read from the
    // test's thread.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> reasons;

    ui::TranslationTrigger::Callback fn()
    {
        return [this](ui::TriggerReason r) {
            std::lock_guard lk(mu);
            reasons.emplace_back(ui::triggerReasonText(r));
            cv.notify_all();
        };
    }
    bool waitFor(std::size_t n)
    {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, 5s, [&] { return reasons.size() >= n; });
    }
    // Returns a copy made under the lock, so a test can compare it while further firings arrive.
    std::vector<std::string> get()
    {
        std::lock_guard lk(mu);
        return reasons;
    }
};

} // namespace

TEST(TranslationTrigger, EveryCommitFiresPauseOnItsOwnTask)
{
    core::ManualClock clock;
    // With inlineClock the tasks are run by the manual clock on the test's own thread, which makes
    // the order of firings repeatable.
    core::TaskRunner tasks(core::TaskRunner::Options { .inlineClock = &clock });
    FireLog log;
    ui::TranslationTrigger t(clock, log.fn(), tasks);
    // Neither a commit of length 0 nor an earlier Stop() suppresses the firing, so these three
    // commits give three entries.
    t.OnASRCommit(12, true);
    t.OnASRCommit(0, false);
    t.Stop();
    t.OnASRCommit(5, false);
    EXPECT_TRUE(log.get().empty()) << "each firing is a task, not a call inside OnASRCommit";
    clock.runUntilIdle();
    EXPECT_EQ(log.get(), (std::vector<std::string> { "pause", "pause", "pause" }));
    // The commits passed 12 and 5, yet no count is left over: the firings bring it back to zero.
    EXPECT_EQ(t.untranslatedRunes(), 0);
    EXPECT_FALSE(t.maxWaitPending()) << "the firing stops the max-wait timer it armed";
    EXPECT_EQ(clock.pendingTimers(), 0);

    clock.advance(10s);
    EXPECT_EQ(log.get().size(), 3u) << "max_wait never reaches the callback";
}

TEST(TranslationTrigger, CallbackRunsOutsideTheLock)
{
    core::ManualClock clock;
    // Workers, not inline: the firing runs on a thread of the pool.
    core::TaskRunner tasks(core::TaskRunner::Options {});
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    // The callback needs the trigger, which does not exist yet when the lambda is created. The
    // pointer is set before the first commit, so no firing can see it null.
    ui::TranslationTrigger* self = nullptr;
    ui::TranslationTrigger t(clock, [&](ui::TriggerReason) {
        self->OnTranslationStarted(); // would deadlock if the lock were held
        // done is written under the same mutex that the waiting thread holds while testing it;
        // otherwise the wake-up could be missed.
        std::lock_guard lk(mu);
        done = true;
        cv.notify_all();
    }, tasks);
    self = &t;
    t.OnASRCommit(3, true);
    // The one real-time check of this path, with a hang guard only.
    std::unique_lock lk(mu);
    EXPECT_TRUE(cv.wait_for(lk, 60s, [&] { return done; }));
}

// An exception from the callback ends in the task runner, which logs its text under the task's
// name. The trigger stays usable: the first commit throws and records nothing, the second fires
// normally, so the log holds one pause.
TEST(TranslationTrigger, FailingCallbackEndsOnlyItsTask)
{
    LogCapture logs;
    core::ManualClock clock;
    core::TaskRunner tasks(core::TaskRunner::Options { .inlineClock = &clock });
    FireLog log;
    std::atomic<int> calls { 0 };
    ui::TranslationTrigger t(clock, [&](ui::TriggerReason r) {
        // The counter makes only the first firing throw.
        if (calls++ == 0)
            throw std::runtime_error("boom");
        log.fn()(r);
    }, tasks);
    t.OnASRCommit(3, true);
    clock.runUntilIdle();
    EXPECT_EQ(calls, 1);
    t.OnASRCommit(3, true);
    clock.runUntilIdle();
    EXPECT_EQ(log.get(), (std::vector<std::string> { "pause" }));
    EXPECT_EQ(logs.grep("named task panic name=\"translation_trigger\" recovered=boom").size(), 1u);
}

// A limit of 0 in the profile means no setting, so the trigger keeps its default of 24, while 40
// replaces it. The pause threshold and the maximum silence keep their own values in either case.
TEST(TranslationTrigger, DisplayProfileSetsLongTextLimitOnlyWhenPositive)
{
    core::ManualClock clock;
    core::TaskRunner tasks(core::TaskRunner::Options { .inlineClock = &clock });
    // The callback may be empty here because no commit is made and so nothing fires.
    ui::TranslationTrigger t(clock, {}, tasks);
    ui::DisplayProfile p;
    p.LongTextRuneLimit = 0;
    ui::applyDisplayProfileToTrigger(&t, p);
    EXPECT_EQ(t.LongTextRuneLimit, 24);
    p.LongTextRuneLimit = 40;
    ui::applyDisplayProfileToTrigger(&t, p);
    EXPECT_EQ(t.LongTextRuneLimit, 40);
    EXPECT_EQ(t.PauseThreshold, 900ms);
    EXPECT_EQ(t.MaxSilence, 2s);
}
