// The live joint end to end without a display: scripted engine results go
// through the Qwen session's result step into the recognised text, the
// commit reaches translation in one call, a scripted translator answers on
// the manual clock's inline tasks, and the texts arrive at the subtitle side.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/recognition/QwenResultStep.h"
#include "tests/ui/translation/RoadFakes.h"
#include "tests/ui/UITestSupport.h"
#include "tests/ui/live/JointNeighbours.h"
#include "tests/ui/live/QwenResults.h"
#include "tests/ui/FakeTranslators.h"

namespace {

using namespace std::chrono_literals;
using roadtest::ScriptedTranslator;

struct JointFixture : ::testing::Test, livetest::RecordingJointNeighbours {
    core::ManualClock clock;
    ui::AppContext app { [this] {
        ui::AppContextOptions o;
        o.clock = &clock;
        o.inlineTasks = true;
        return o;
    }() };
    std::unique_ptr<ui::LiveJoint> joint;
    ui::ASRSessionParts env;
    std::unique_ptr<ui::QwenResultStep> step;

    void SetUp() override
    {
        ui::LiveJointParts parts;
        fillParts(parts);
        joint = std::make_unique<ui::LiveJoint>(app, std::move(parts));
        joint->translation().languages.ensureSourceInTargets();
        ASSERT_TRUE(joint->translation().provider.setTranslatorProvider("scripted"));

        env.ctx = core::Context::background(clock).withCancel();
        env.queue = &app.queue();
        env.text = joint->recognition().text;
        env.echoContext = [] { return std::shared_ptr<const asr::ASREchoContext>(); };
        step = std::make_unique<ui::QwenResultStep>(env, ui::LiveFacts { nullptr, &displays, nullptr, &app.displayProfiles() });
    }
    void TearDown() override { joint.reset(); }

    // What the session task does with one engine result, then the UI frame.
    void engine(const asr::QwenRealtimeResult& r)
    {
        step->handle(r, clock.now());
        settle();
    }
    // Runs UI tasks and inline background tasks until neither has work.
    void settle() { ASSERT_TRUE(uitest::settle(clock, app.queue())) << "the joint never settled"; }
};

using livetest::final;
using livetest::interim;

} // namespace

TEST_F(JointFixture, EngineResultsReachTheSubtitleSideWithoutRealTime)
{
    const auto threads = app.tasks().threadsStarted();
    const auto uiTasksBefore = app.queue().posted();
    engine(interim("大家好"));
    EXPECT_EQ(joint->text().sourceLive(), "大家好");
    EXPECT_TRUE(translator->calls().empty()) << "an interim result is not translated";

    engine(final("大家好，欢迎参加今天的会议。"));
    EXPECT_EQ(joint->text().sourceCommitted(), "大家好，欢迎参加今天的会议。");
    EXPECT_EQ(joint->cues().LatestID(), 1u);

    // Both targets asked once, with the cue store's text of utterance 1.
    auto calls = translator->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "大家好，欢迎参加今天的会议。");
    EXPECT_EQ(calls[0].source, "zh");

    // The results reached the displays, voice and the subtitle sink.
    ASSERT_EQ(displays.updatesFor("英语").size(), 1u);
    EXPECT_EQ(displays.updatesFor("英语")[0].id, 1u);
    EXPECT_EQ(displays.updatesFor("泰语")[0].text, ScriptedTranslator::defaultAnswer("th", calls[0].text));
    EXPECT_EQ(voice.spoken().size(), 2u);
    std::sort(arrivals.arrived.begin(), arrivals.arrived.end());
    EXPECT_EQ(arrivals.arrived, (std::vector<std::string> { "泰语", "英语" }));
    EXPECT_TRUE(windowOps.labels().empty()) << "the window policy is the sink's, not the road's";

    // The translation view was written back into the recognised text, and
    // the one status line got both roads' texts.
    EXPECT_EQ(joint->text().sourceForTranslation(), "大家好，欢迎参加今天的会议。");
    EXPECT_EQ(labels.lastStatus(), "状态：等待输入");

    // No thread was started and no UI task hopped between commit and request:
    // the final's own task, then one per target result and the request's end.
    EXPECT_EQ(app.tasks().threadsStarted(), threads);
    const std::string names = app.queue().sourceStats().topSummary(30);
    EXPECT_EQ(names.find("translation_trigger"), std::string::npos) << names;
    EXPECT_GT(app.queue().posted(), uiTasksBefore);
}

TEST_F(JointFixture, TheUtteranceLanguageOnTheRecordIsTheRequestSource)
{
    // Script mode's language lives on the cue store's record.
    joint->text().replaceSourceText("Good morning everyone.", "Good morning everyone.", "", "");
    const auto id = joint->cues().OnSourceCommit("Good morning everyone.", true, "英语");
    joint->translation().languages.replaceSelection({ "日语" });
    joint->onSentenceCommitted({ id, 22, true });
    settle();
    ASSERT_EQ(translator->calls().size(), 1u);
    EXPECT_EQ(translator->calls()[0].source, "en");
    EXPECT_EQ(translator->calls()[0].target, "ja");
}

TEST_F(JointFixture, OneResetClearsEveryUtteranceKeyedState)
{
    engine(final("第一句话在这里。"));
    ASSERT_EQ(translator->calls().size(), 2u);
    joint->cues().OnSourceCommit("第二句话在这里。", true, "英语");
    joint->translation().dispatch.pushPendingUtterance(2);
    displays.clearLog();

    joint->resetUtterances();

    EXPECT_EQ(joint->cues().LatestID(), 0u);
    EXPECT_EQ(joint->text().latestUtteranceID(), 0u);
    EXPECT_EQ(joint->cues().SourceForUtterance(1), "");
    EXPECT_EQ(joint->cues().UtteranceLanguage(2), "");
    EXPECT_FALSE(joint->cues().HasLockedCue("英语", 1));
    EXPECT_EQ(joint->cues().DisplayParts("英语"), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(joint->translation().dispatch.pendingCount(), 0u);
    EXPECT_EQ(joint->translation().dispatch.lastRequestSignature(), "");
    EXPECT_EQ(displays.count("forget_latencies"), 1);

    // The same sentence again is utterance 1 anew, and it is translated
    // (the request signature of the old utterance 1 went with the reset).
    joint->text().clearSourceText();
    engine(final("第一句话在这里。"));
    EXPECT_EQ(joint->cues().LatestID(), 1u);
    EXPECT_EQ(translator->calls().size(), 4u);
}
