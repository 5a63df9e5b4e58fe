// The live joint end to end without a display: scripted engine results go
// through the Qwen session's result step into the recognised text, the
// commit reaches translation in one call, a scripted translator answers on
// the manual clock's inline tasks, and the texts arrive at the subtitle side.
#include <algorithm>
#include <functional>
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
        labels.useClock(clock);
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
    joint->onSentenceCommitted({ id, 22, true, true });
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

// The operator's actions while recognition runs, each as its room takes it:
// the steps that reach the live run first, then the status that answers the
// action. That status is what shows, and stays what shows while the run's
// progress (the cancel's and the stop's state changes, the translation after
// the stop) comes in behind it; two seconds on, progress shows again.
TEST_F(JointFixture, AnOperatorsStatusStaysReadableOverTheRunsProgress)
{
    struct Action {
        const char* name;
        std::function<std::string()> act; // the status the action wrote
    };
    auto answer = [this](std::string text) {
        labels.setStatusText(text);
        return text;
    };
    const Action actions[] = {
        { "清屏", [&] {
             joint->clearSourceBox();
             joint->clearLiveText();
             return answer("状态：已清屏");
         } },
        { "停止翻译", [&] {
             joint->stopASR();
             return labels.lastStatus();
         } },
        { "ASR 引擎", [&] {
             joint->stopASR();
             return answer("状态：已切换 ASR 引擎，请重新启动 ASR");
         } },
        { "服务器区域", [&] {
             joint->stopASR();
             return answer("状态：已切换翻译服务器区域至 北京，请重新启动 ASR");
         } },
        { "切换识别语言", [&] {
             joint->forceClearTranslation();
             joint->clearRecognizedText();
             const std::string text = answer("状态：识别语言已切换为 英语");
             joint->debounceTranslation();
             return text;
         } },
    };
    int n = 0;
    for (const auto& a : actions) {
        for (const bool recognising : { false, true }) {
            SCOPED_TRACE(std::string(a.name) + (recognising ? ", recognising" : ", idle"));
            ++n;
            engine(final("第" + std::to_string(n) + "句话已经说完了。"));
            if (recognising)
                engine(interim("下一句还在说"));
            const std::string said = a.act();
            ASSERT_NE(said.find("状态："), std::string::npos) << said;
            settle();
            clock.advance(1900ms);
            settle();
            EXPECT_EQ(labels.lastStatus(), said) << "shown: " << labels.status.size();
            // Two seconds on, the run's progress shows again.
            clock.advance(100ms);
            engine(interim("又一句开始了"));
            EXPECT_NE(labels.lastStatus(), said);
            engine(final("又一句开始了。"));
        }
    }
}

// A target that fails keeps its status on the line while recognition's
// updates come in, until a translation of it succeeds.
TEST_F(JointFixture, AFailingTargetStaysOnTheStatusLineUntilItSucceeds)
{
    translator->script("th", { ScriptedTranslator::failure("chat status=400 bad request") });
    engine(final("第一句话已经说完了。"));
    const std::string failing = labels.lastStatus();
    ASSERT_TRUE(failing.starts_with("目标语言状态：")) << failing;
    ASSERT_NE(failing.find("泰语 异常 （原因已写入诊断日志）"), std::string::npos) << failing;
    std::string speech = "第二句话";
    for (int i = 0; i < 8; ++i) {
        clock.advance(300ms);
        speech += "还在说";
        engine(interim(speech));
        EXPECT_EQ(labels.lastStatus(), failing) << i;
    }
    engine(final("第二句话已经说完了。"));
    EXPECT_EQ(labels.lastStatus(), "状态：等待输入");
}
