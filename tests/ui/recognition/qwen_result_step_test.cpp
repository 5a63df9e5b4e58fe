/*
 * Drives the step that turns a recognition engine's interim and final results into live text and
 * commits. Each result is handled at an explicit offset from t0 and the UI queue is then pumped,
 * so the checks read the text state after the posted tasks have run. Interims repeat the sentence
 * from its start; the step remembers how much it has committed and shows the rest. Commits come
 * from a final, a clause mark that has waited long enough, or a time-out, while echoes and
 * bystander speech are discarded.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "internal/ui/recognition/QwenResultStep.h"

namespace {

using namespace std::chrono_literals;

// The time-out values of both profiles of a test.
void setQwenTimeouts(ui::DisplayProfiles& p, std::int64_t forceMS, std::int64_t minRunes, std::int64_t maxInterimMS)
{
    // Both profiles get the same values, so the outcome does not depend on which display mode is
    // in force.
    for (auto* prof : { &p.projection, &p.followRead }) {
        prof->QwenInterimForceCommitMS = forceMS;
        prof->QwenInterimForceMinRunes = minRunes;
        prof->QwenMaxInterimDurationMS = maxInterimMS;
        // A minimum of 1 keeps the first live text from being held back for its length.
        prof->InitialASRLiveMinRunes = 1;
    }
}

// The stash is the tail the engine may still revise; the step shows it joined to the text, as "然后"
// and "是" become "然后是".
asr::QwenRealtimeResult qInterim(std::string text, std::string stash = {})
{
    return { std::move(text), std::move(stash), "zh", "neutral", false, 0 };
}

asr::QwenRealtimeResult qFinal(std::string text)
{
    return { std::move(text), {}, "zh", "neutral", true, 0 };
}

// The judgement and the echo context are read through callbacks at each result, so a test can
// change them between two calls of at().
struct QwenStepFixture : RecognizedTextFixture {
    ui::BystanderJudgement judgement;
    std::shared_ptr<const asr::ASREchoContext> echo;
    ui::ASRSessionParts env;
    std::unique_ptr<ui::QwenResultStep> step;
    core::TimePoint t0 = clock.now();

    void SetUp() override
    {
        setQwenTimeouts(rec.facts.profiles, 0, 0, 0); // 900 ms, 2 characters, 3500 ms
        env.ctx = core::Context::background(clock).withCancel();
        env.queue = &queue;
        env.text = text;
        env.judgeBystander = [this](std::string_view, std::string_view, bool) { return judgement; };
        env.echoContext = [this] { return echo; };
        step = std::make_unique<ui::QwenResultStep>(env, rec.facts.facts());
    }
    void at(core::Duration d, const asr::QwenRealtimeResult& r)
    {
        // The step takes its time from this argument, so the tests move time by the offset and
        // leave the clock alone. Without the pump below, the posted commits and live updates would
        // not have reached the text state yet.
        step->handle(r, t0 + d);
        pump();
    }
};

} // namespace

TEST(QwenTuning, Floors)
{
    ui::DisplayProfile p;
    // A value of 0 selects the default, a set value under the floor is raised to it (100 becomes
    // 150), and larger ones are used as given.
    EXPECT_EQ(ui::qwenInterimForceCommitMSForMode(p), 900);
    EXPECT_EQ(ui::qwenInterimForceMinRunesForMode(p), 2);
    EXPECT_EQ(ui::qwenMaxInterimDurationMSForMode(p), 3500);
    p.QwenInterimForceCommitMS = 100;
    EXPECT_EQ(ui::qwenInterimForceCommitMSForMode(p), 150);
    p.QwenInterimForceCommitMS = 1000;
    EXPECT_EQ(ui::qwenInterimForceCommitMSForMode(p), 1000);
    p.QwenInterimForceMinRunes = 5;
    EXPECT_EQ(ui::qwenInterimForceMinRunesForMode(p), 5);
}

TEST_F(QwenStepFixture, FinalIsCommittedAndEndsTheSentence)
{
    at(0ms, qInterim("今天"));
    EXPECT_EQ(text->sourceLive(), "今天");
    at(300ms, qFinal("今天天气很好。"));
    EXPECT_EQ(text->sourceCommitted(), "今天天气很好。");
    EXPECT_EQ(text->commitsIssued(), 1u);
    // Issued and applied counts must meet again once the queue has run, because live updates wait
    // while a commit is outstanding.
    EXPECT_EQ(text->commitsApplied(), 1u);
    EXPECT_FALSE(step->firstSeen());
    EXPECT_EQ(rec.triggers.size(), 1u);
}

TEST_F(QwenStepFixture, ClauseMarkPrecommitAfterTheHold)
{
    at(0ms, qInterim("今天我们讨论三个问题，第一"));
    EXPECT_EQ(text->sourceCommitted(), ""); // held for 700 ms
    at(800ms, qInterim("今天我们讨论三个问题，第一"));
    EXPECT_EQ(text->sourceCommitted(), "今天我们讨论三个问题，");
    EXPECT_EQ(text->sourceLive(), "第一");
    // The offset counts characters, not bytes: ten of text and the comma make 11. The next interim
    // starts from the beginning again, and skipping these 11 leaves "第一是预算" as live text.
    EXPECT_EQ(step->committedOffset(), 11u);
    EXPECT_EQ(*step->lastPiece(), "今天我们讨论三个问题，");

    at(900ms, qInterim("今天我们讨论三个问题，第一是预算"));
    EXPECT_EQ(text->sourceLive(), "第一是预算");
    EXPECT_EQ(text->sourceCommitted(), "今天我们讨论三个问题，");
}

TEST_F(QwenStepFixture, PrecommitsKeepTheirGapAndMinimum)
{
    at(0ms, qInterim("一，"));
    at(700ms, qInterim("一，")); // 2 characters: due
    EXPECT_EQ(text->sourceCommitted(), "一，");
    // The next clause is first seen at 750 ms and has waited long enough at
    // 1450, but the gap of 900 ms after the last commit holds it to 1600.
    at(750ms, qInterim("一，二三，"));
    at(1450ms, qInterim("一，二三，"));
    EXPECT_EQ(text->sourceCommitted(), "一，");
    at(1599ms, qInterim("一，二三，"));
    EXPECT_EQ(text->sourceCommitted(), "一，");
    // The gap is inclusive: 700 + 900 = 1600 is due, while 1599 was not.
    at(1600ms, qInterim("一，二三，"));
    EXPECT_EQ(text->sourceCommitted(), "一，二三，");
    // One new character is below the minimum of two.
    at(3000ms, qInterim("一，二三，四"));
    EXPECT_EQ(text->sourceCommitted(), "一，二三，");
}

TEST_F(QwenStepFixture, LongTextWithoutMarksIsCutAfterFourSeconds)
{
    const std::string words = "我们现在开始讨论 下一个议题 关于明年的预算安排";
    // Interims arrive at 0 to 3500 ms, all before the cut, and the one at 4000 is the first to
    // trigger it.
    for (int ms = 0; ms < 4000; ms += 500)
        at(std::chrono::milliseconds(ms), qInterim(words));
    EXPECT_EQ(text->sourceCommitted(), "");
    at(4000ms, qInterim(words));
    EXPECT_EQ(text->sourceCommitted(), words); // no "、" or ":" either: the whole new part

    // With a forced mark the cut stops after it.
    text->markLongWindowNextCommit();
    // The next sentence has to start at offset 0 with a new first-seen time; its cut then falls at
    // 5000 + 4000 = 9000 ms, the last pass of the loop.
    step->reset();
    const std::string marked = "接下来、我们看一下预算 然后再讨论人员";
    for (int ms = 5000; ms <= 9000; ms += 500)
        at(std::chrono::milliseconds(ms), qInterim(marked));
    EXPECT_TRUE(text->sourceCommitted().ends_with("接下来、")) << text->sourceCommitted();
}

TEST_F(QwenStepFixture, InterimOfOnlyCommittedTextIsNotShown)
{
    at(0ms, qFinal("今天天气很好。"));
    // The final has already ended the sentence, so no offset is left to skip by; the repeated
    // words are recognized by comparison with the committed text.
    at(100ms, qInterim("今天天气很好。"));
    EXPECT_EQ(text->sourceLive(), "");
    at(200ms, qInterim("今天天气很好。明天"));
    EXPECT_EQ(text->sourceLive(), "明天");
}

TEST_F(QwenStepFixture, EchoAndBystanderDrops)
{
    auto ctx = std::make_shared<asr::ASREchoContext>();
    ctx->hotwords = { "泰国", "曼谷", "清迈" };
    echo = ctx;
    // The interim consists of nothing but the hotwords, which marks it as an echo of the context
    // given to the engine rather than speech.
    at(0ms, qInterim("泰国，曼谷，清迈"));
    EXPECT_EQ(text->sourceLive(), "");

    echo = nullptr;
    judgement.drop = true;
    at(100ms, qInterim("旁边有人说话"));
    EXPECT_EQ(text->sourceLive(), "");
    at(900ms, qInterim("旁边有人说话，还在说"));
    EXPECT_EQ(text->sourceCommitted(), "");
    at(1000ms, qFinal("旁边有人说话，还在说。"));
    EXPECT_EQ(text->sourceCommitted(), "");
    EXPECT_FALSE(step->firstSeen()); // a dropped final ends the sentence's state
}

TEST_F(QwenStepFixture, TimeoutCommitsWhatIsStillLive)
{
    at(0ms, qInterim("第一部分，"));
    at(700ms, qInterim("第一部分，"));
    ASSERT_EQ(text->sourceCommitted(), "第一部分，");
    // The speaker goes on without a clause mark; the pre-commit waits for one.
    at(1000ms, qInterim("第一部分，然后", "是"));
    EXPECT_EQ(text->sourceLive(), "然后是");
    at(4199ms, qInterim("第一部分，然后是这个", "问"));
    EXPECT_EQ(text->sourceCommitted(), "第一部分，");
    // The time-out runs from the commit at 700 ms: 700 + 3500 = 4200. The stash is committed too,
    // so the offset becomes 5 + 6 = 11 although the last character was not yet stable.
    at(4200ms, qInterim("第一部分，然后是这个", "问"));
    EXPECT_EQ(text->sourceCommitted(), "第一部分，然后是这个问");
    EXPECT_EQ(step->committedOffset(), 11u); // the whole interim text
    EXPECT_EQ(*step->lastPiece(), "然后是这个问");
    // The stable text catches up with what was committed: nothing new to show.
    at(4300ms, qInterim("第一部分，然后是这个问"));
    EXPECT_EQ(text->sourceLive(), "");
    // The twelfth character is the first one beyond the offset of 11, so it alone is live.
    at(4400ms, qInterim("第一部分，然后是这个问题"));
    EXPECT_EQ(text->sourceLive(), "题");
}

TEST_F(QwenStepFixture, StepStateIsForgottenOnReset)
{
    at(0ms, qInterim("一，"));
    // Text growing behind the comma does not restart the wait: the mark was first seen at 0 ms and
    // is due at 700.
    at(700ms, qInterim("一，二"));
    EXPECT_TRUE(step->lastCommit());
    step->reset();
    EXPECT_FALSE(step->lastCommit());
    EXPECT_FALSE(step->lastPiece());
    EXPECT_EQ(step->committedOffset(), 0u);
}
