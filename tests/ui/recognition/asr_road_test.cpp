/*
 * Tests the recognition road as it is put together by ASRRoad::create, with a fake Qwen engine,
 * recorded text and a clock moved by hand. The control starts sessions, the reconnect requests end
 * them at a sentence end or after 3 s, and the text keeps what was committed across the restart.
 * Sessions work beside the test, so the tests wait on one shared signal and run the UI tasks
 * themselves. A restart first stops recognition and starts it again only after a 200 ms sleep and
 * a UI task.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/recognition/FakeASREngines.h"
#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "tests/ui/TestPrefs.h"
#include "internal/ui/recognition/ASRRoad.h"
#include "tests/ui/UITestSupport.h"

namespace {

using namespace std::chrono_literals;

struct RoadFixture : ::testing::Test {
    // Shared by the clock, the queue and the engine, so that a change in any of them wakes
    // waitFor.
    std::shared_ptr<StateSignal> signal = std::make_shared<StateSignal>();
    SignalledClock clock { signal };
    ui::UITaskQueue queue;
    std::shared_ptr<ui::ProjCueStore> store = ui::NewProjCueStore(200, clock);
    MapPrefs prefs;
    RecordedText rec;
    std::shared_ptr<FakeQwenEngine> qwen = std::make_shared<FakeQwenEngine>();
    std::vector<std::string> status;
    std::shared_ptr<ui::ASRRoad> road;

    void SetUp() override
    {
        signalOnChange(*signal, queue);
        qwen->signal = signal;
        // Set before the road is created, since the mode cell takes its first value from here.
        prefs.values["ui.bystander_filter"] = "strict";
        ui::ASRRoadParts parts;
        parts.clock = &clock;
        parts.queue = &queue;
        parts.store = store;
        parts.prefs = &prefs;
        parts.textParts = recordingParts(rec);
        parts.commits = &rec;
        rec.facts.onStatus = [this](const std::string& s) { status.push_back(s); };
        rec.facts.speaker = [] { return std::string("中文"); };
        parts.facts = rec.facts.facts();
        parts.gate = std::make_shared<audio::SpeechGate>(80ms, 900ms);
        parts.testAudioEnabled = [] { return false; };
        road = ui::ASRRoad::create(std::move(parts));
        road->control->setQwenEngine(qwen);
        road->control->buildEngineSelects(nullptr, nullptr);
        road->control->attachRecognitionControls();
    }
    // The road holds plain pointers to the clock, queue, prefs and rec, so it goes while they
    // still exist.
    void TearDown() override { road.reset(); }
    void pump() { uitest::pump(queue); }
    bool pumpUntil(const std::function<bool()>& done)
    {
        // Each check pumps first, so tasks queued meanwhile by a session can make the condition
        // true.
        return signal->waitFor([&] {
            pump();
            return done();
        });
    }
    void startAndWait(std::size_t session)
    {
        road->control->startASR();
        ASSERT_TRUE(qwen->waitSessions(session));
    }
    // The 200 ms restart delay passes and its UI task runs.
    void passRestartDelay()
    {
        // The sleep must have begun before the clock moves; a sleep begun afterwards would wait
        // for another 200 ms.
        ASSERT_TRUE(signal->waitFor([&] { return clock.sleepers() >= 1; }));
        clock.advance(200ms);
        ASSERT_TRUE(pumpUntil([&] { return road->control->asrRunning(); }));
    }
};

} // namespace

TEST_F(RoadFixture, ModeCellStartsFromThePreference)
{
    EXPECT_EQ(road->bystanderMode->get(), "strict");
}

TEST_F(RoadFixture, ReconnectAtTheNextSentenceEnd)
{
    startAndWait(1);
    road->reconnects->requestASRReconnect("asr_correction");
    EXPECT_TRUE(road->reconnects->pending());
    // A final result: committing it is the sentence end that carries out the pending request.
    qwen->session(1).results->offer({ "今天的会议开始。", "", "zh", "", true, 1 });
    ASSERT_TRUE(pumpUntil([&] { return !road->text->sourceCommitted().empty(); }));
    EXPECT_FALSE(road->reconnects->pending());
    EXPECT_FALSE(road->control->asrRunning());
    passRestartDelay();
    EXPECT_TRUE(qwen->waitSessions(2));
    // The first commit of the new session looks back further.
    EXPECT_EQ(road->text->sourceCommitted(), "今天的会议开始。");
}

TEST_F(RoadFixture, ReconnectAfterThreeSecondsWithoutAFinal)
{
    startAndWait(1);
    road->reconnects->requestASRReconnect("meeting_scene:expo");
    clock.advance(2999ms);
    pump();
    EXPECT_TRUE(road->control->asrRunning());
    clock.advance(1ms);
    pump(); // "asr_reconnect_timeout"
    // Stopped, but not yet started again: the restart delay is still to pass.
    EXPECT_FALSE(road->control->asrRunning());
    passRestartDelay();
    EXPECT_TRUE(qwen->waitSessions(2));
}

TEST_F(RoadFixture, RequestWhileStoppedDoesNothing)
{
    road->reconnects->requestASRReconnect("speech_script");
    EXPECT_FALSE(road->reconnects->pending());
}
