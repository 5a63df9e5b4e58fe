/*
 * Tests how a request to restart recognition is held until a pause in speech. The fixture turns a
 * manual clock and a UI queue by hand, so nothing happens between two steps of a test. A request
 * arms a 3 s timer; then either the end of a sentence or the timer carries it out through the
 * restart port, which records each restart. An expired timer only queues its task, so a test must
 * also pump before it can see the effect.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/ui/recognition/ASRReconnectRequests.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "tests/ui/UITestSupport.h"

namespace {

struct ReconnectFixture : ::testing::Test {
    core::ManualClock clock;
    ui::UITaskQueue queue;
    // Declared after the clock and the queue it is built on, so the fixture lets go of it before
    // they are destroyed.
    std::shared_ptr<ui::ASRReconnectRequests> req = std::make_shared<ui::ASRReconnectRequests>(clock, queue);
    bool running = true;
    std::vector<bool> restarts;

    struct Recognition final : ui::ASRRestartPort {
        ReconnectFixture& f;
        explicit Recognition(ReconnectFixture& fixture)
            : f(fixture)
        {
        }
        bool asrRunning() const override { return f.running; }
        void restartASR(bool restart) override { f.restarts.push_back(restart); }
    };

    void SetUp() override { req->setRecognition(std::make_shared<Recognition>(*this)); }
    void pump() { uitest::pump(queue); }
};

} // namespace

TEST_F(ReconnectFixture, RequestWhileStoppedIsDropped)
{
    running = false;
    req->requestASRReconnect("asr_correction");
    EXPECT_FALSE(req->pending());
    // A dropped request must not leave a timer behind either.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ReconnectFixture, RequestBeforeRecognitionIsSetIsDropped)
{
    auto fresh = std::make_shared<ui::ASRReconnectRequests>(clock, queue);
    fresh->requestASRReconnect("speech_script");
    EXPECT_FALSE(fresh->pending());
}

TEST_F(ReconnectFixture, SentenceEndCarriesOutThePendingRequest)
{
    req->requestASRReconnect("meeting_scene:a");
    EXPECT_TRUE(req->pending());
    clock.advance(std::chrono::milliseconds(500));
    req->reconnectASRAtPause("sentence_end");
    // No pump is needed here: the sentence end restarts within the call itself.
    EXPECT_EQ(restarts, std::vector<bool> { true });
    EXPECT_FALSE(req->pending());
    // The timer was stopped: nothing more happens at 3 s.
    clock.advance(std::chrono::seconds(3));
    pump();
    EXPECT_EQ(restarts.size(), 1u);
}

TEST_F(ReconnectFixture, TimerCarriesItOutAfterThreeSecondsOnce)
{
    req->requestASRReconnect("asr_correction");
    clock.advance(std::chrono::seconds(1));
    req->requestASRReconnect("asr_correction"); // the first request's 3 s stand
    // 1000 + 1999 = 2999 ms since the first request, 1 ms short. Had the second request started
    // the timer anew, it would expire at 4 s and the checks below would fail.
    clock.advance(std::chrono::milliseconds(1999));
    pump();
    EXPECT_TRUE(restarts.empty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(queue.depth(), 1u); // "asr_reconnect_timeout" waits for the UI thread
    pump();
    EXPECT_EQ(restarts, std::vector<bool> { true });
    EXPECT_FALSE(req->pending());
}

TEST_F(ReconnectFixture, FinalWithNothingPendingDoesNothing)
{
    req->reconnectASRAtPause("sentence_end");
    EXPECT_TRUE(restarts.empty());
}

TEST_F(ReconnectFixture, StoppedBeforeThePauseOnlyClearsTheMark)
{
    req->requestASRReconnect("speech_script");
    // The request was accepted while running, so the timeout task has to ask again when it runs.
    running = false;
    clock.advance(std::chrono::seconds(3));
    pump();
    EXPECT_TRUE(restarts.empty());
    EXPECT_FALSE(req->pending());
}

TEST_F(ReconnectFixture, ExpiredTimerOfAnEarlierRequestDoesNotCutTheNextShort)
{
    req->requestASRReconnect("a");
    clock.advance(std::chrono::seconds(3)); // its task is queued, not run
    req->reconnectASRAtPause("sentence_end");
    ASSERT_EQ(restarts.size(), 1u);
    req->requestASRReconnect("b");
    pump(); // the old timeout task finds a newer request armed
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_TRUE(req->pending());
    // Counted from request "b", which gets its full 3 s.
    clock.advance(std::chrono::seconds(3));
    pump();
    EXPECT_EQ(restarts.size(), 2u);
}
