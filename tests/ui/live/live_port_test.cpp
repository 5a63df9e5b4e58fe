// The joint alone, with the display road over its cue store: scripted engine
// results and a scripted translator on the manual clock's inline tasks. The
// speaker window and every language window get their text through the
// joint's one read interface, and one reset forgets every utterance id in
// every room.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/recognition/QwenResultStep.h"
#include "tests/ui/translation/RoadFakes.h"
#include "tests/ui/UITestSupport.h"
#include "tests/ui/live/QwenResults.h"
#include "tests/ui/FakeTranslators.h"

namespace {

using roadtest::ScriptedTranslator;

// The windows as the display road paints them.
struct PaintedWindows final : ui::AudienceDisplayTargets {
    // Holds the latest paint only, committed text followed by live text.
    std::string speaker;
    std::map<std::string, std::string> languages;
    // Joins the cues in order and appends the live text: cues "a" and "b" with live "c" are kept
    // as "abc". Each call replaces the language's earlier text, so no cues and no live text leave
    // an empty string, which is how the reset test sees a cleared window.
    bool showLanguageCues(const std::string& language, const std::vector<std::string>& cues,
        const std::string& live) override
    {
        std::string all;
        for (const auto& c : cues)
            all += c;
        languages[language] = all + live;
        return true;
    }
    bool hasSpeakerDisplay() const override { return true; }
    void showSpeakerText(const std::string& committed, const std::string& live) override { speaker = committed + live; }
};

// Translation's display side over the display road, as the display room
// wires it; the resets are counted.
struct RoadDisplays final : ui::TranslationDisplayPort {
    // Not owned, and null until SetUp fills it in. The forwarding methods use it unchecked, so it
    // must be set before the joint can call them.
    ui::AudienceDisplayRoad* road = nullptr;
    std::vector<std::string> languages { "英语", "泰语" };
    // Totals over a whole test; nothing sets them back to zero.
    int fingerprintResets = 0, latencyResets = 0, previewResets = 0;

    ui::DisplayMode displayMode() const override { return road->displayMode(); }
    void updateAudienceDisplay(const std::string& language, const std::string& text, const std::string& preview,
        std::uint64_t id, bool final, bool last) override
    {
        road->updateAudienceDisplay(language, text, preview, id, final, last);
    }
    void refreshFollowReadAfterFailure(const std::string& language, std::uint64_t id) override
    {
        road->refreshFollowReadAfterFailure(language, id);
    }
    void invalidateProjectionTranslation(const std::string& language) override
    {
        road->invalidateProjectionTranslation(language);
    }
    void showProjectionTranslationImmediate(const std::string& language, const std::string& text) override
    {
        road->showProjectionTranslationImmediate(language, text);
    }
    std::vector<std::string> displayLanguages() const override { return languages; }
    bool hasDisplay(const std::string&) const override { return true; }
    // The window questions get fixed answers: each language has a window that is shown and not
    // hidden, whatever was called before. Text therefore never depends on window state in these
    // tests.
    bool hasLanguageWindow(const std::string&) const override { return true; }
    bool languageWindowShown(const std::string&) const override { return true; }
    void markLanguageWindowShown(const std::string&) override { }
    bool projectionVisible() const override { return true; }
    bool singleWindowEnabled() const override { return false; }
    bool languageWindowHidden(const std::string&) const override { return false; }
    void showTranslationWindowOnArrival(const std::string&) override { }
    void ensureTranslationWindow(const std::string&) override { }
    void refreshWindowOptions(const std::string&) override { }
    void clearSubtitleDisplays() override { }
    void updateSourceDisplay() override { road->updateSourceDisplay(); }
    void resetFingerprintMemo() override
    {
        // Counted and still forwarded, so the road really forgets and the windows can be checked
        // after the reset.
        ++fingerprintResets;
        road->resetFingerprintMemo();
    }
    void forgetRecordedLatencies() override
    {
        ++latencyResets;
        road->forgetRecordedLatencies();
    }
    // Only counted; unlike the two resets above, nothing is passed on to the road.
    void resetStreamPreview() override { ++previewResets; }
    void applyLanguageDisplayFont(const std::string&) override { }
    void refreshLanguageWindowContent(const std::string&) override { }
};

// Builds the display road and the joint over one cue store. Members are declared in the order they
// depend on each other: the clock before the app that points to it, and both before the store that
// uses the clock and the app's UI thread.
struct LivePortFixture : ::testing::Test {
    core::ManualClock clock;
    // The lambda is called on the spot to fill the options before app is constructed. Inline tasks
    // let settle() drive background work on the test's own thread.
    ui::AppContext app { [this] {
        ui::AppContextOptions o;
        o.clock = &clock;
        o.inlineTasks = true;
        return o;
    }() };
    translate::ProtectionLists protection;
    roadtest::RecordingVoice voice;
    roadtest::RecordingWindowOps windowOps;
    roadtest::RecordingLabels labels;
    RoadDisplays displays;
    PaintedWindows windows;
    // Kept here as well as handed to the joint, so a test can read the calls that were made.
    std::shared_ptr<ScriptedTranslator> translator = std::make_shared<ScriptedTranslator>("scripted");
    // One store for both sides: the joint commits cues into it and the road reads them from it.
    std::shared_ptr<ui::ProjCueStore> cues = ui::NewProjCueStore(200, clock, &app.queue().uiThread());
    // The joint as the display reaches it: empty facts until it exists.
    ui::DeferredLivePort late;
    std::unique_ptr<ui::LiveJoint> joint;
    std::unique_ptr<ui::AudienceDisplayRoad> road;
    ui::ASRSessionParts env;
    std::unique_ptr<ui::QwenResultStep> step;

    void SetUp() override
    {
        // The display road reads the live facts from the port alone, as the
        // display room does; the joint exists by the time anything is read.
        ui::AudienceDisplayParts rd;
        rd.queue = &app.queue();
        rd.store = cues;
        rd.clock = &clock;
        rd.live = &late;
        road = std::make_unique<ui::AudienceDisplayRoad>(std::move(rd));
        road->setTargets(&windows);
        // Must come before the joint is built, because the joint is given displays and may call
        // through to the road.
        displays.road = road.get();

        ui::LiveJointParts parts;
        parts.recognition.testAudioEnabled = [] { return false; };
        parts.translation.protection = &protection;
        parts.translation.displays = &displays;
        parts.translation.voice = &voice;
        parts.translation.windowOps = &windowOps;
        parts.translation.labels = &labels;
        parts.cues = cues;
        // Registers the single provider name that is selected below. The factory returns the
        // fixture's own translator on each request, so the recorded calls all land in one place.
        parts.translators = uitest::fakeTranslators({ "scripted" },
            [this](std::string_view) -> core::Result<std::shared_ptr<translate::Translator>> {
                return std::shared_ptr<translate::Translator>(translator);
            });
        joint = std::make_unique<ui::LiveJoint>(app, std::move(parts));
        // Needs the finished joint, and has to happen before the first engine result, since until
        // then the road sees empty facts.
        late.join(*joint);
        joint->translation().languages.ensureSourceInTargets();
        ASSERT_TRUE(joint->translation().provider.setTranslatorProvider("scripted"));

        // The session parts are filled before the result step is made from them.
        env.ctx = core::Context::background(clock).withCancel();
        env.queue = &app.queue();
        // The joint's own text object, so what the step writes is what the port reads back.
        env.text = joint->recognition().text;
        // A null context: no echo data takes part in these results.
        env.echoContext = [] { return std::shared_ptr<const asr::ASREchoContext>(); };
        step = std::make_unique<ui::QwenResultStep>(env, ui::LiveFacts { nullptr, &displays, nullptr, &app.displayProfiles() });
    }
    // Members are destroyed in reverse order, which would take the road away before the joint.
    // Resetting the joint here lets it go while the road that displays points to still exists.
    void TearDown() override { joint.reset(); }

    // Hands the joint out as the plain interface, so the tests read the same facts that the
    // display road reads.
    ui::LivePort& port() { return *joint; }
    // Handles one result at the manual clock's present time and then settles, so a test can check
    // the windows on the next line.
    void engine(const asr::QwenRealtimeResult& r)
    {
        step->handle(r, clock.now());
        settle();
    }
    // A failed ASSERT returns from this function only; the calling test is marked as failed but
    // runs on.
    void settle() { ASSERT_TRUE(uitest::settle(clock, app.queue())) << "the joint never settled"; }
};

using livetest::final;
using livetest::interim;

} // namespace

TEST_F(LivePortFixture, SpeakerAndLanguageWindowsGetTheirTextThroughThePort)
{
    EXPECT_FALSE(port().speakerLanguage().empty());
    auto targets = port().targets();
    // Sorted so that the order of the targets does not matter. std::string compares bytes, which
    // puts 泰语 before 英语.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string> { "泰语", "英语" }));

    engine(interim("大家好"));
    EXPECT_EQ(port().sourceLive(), "大家好");
    // Ties the painted text to what the port reports; the next check rules out that both are
    // merely empty.
    EXPECT_EQ(windows.speaker, std::string(port().sourceHistory()) + port().sourceLive());
    EXPECT_NE(windows.speaker.find("大家好"), std::string::npos);

    const std::string sentence = "大家好，欢迎参加今天的会议。";
    engine(final(sentence));
    EXPECT_EQ(port().latestUtteranceID(), 1u);
    EXPECT_EQ(port().sourceHistory(), sentence);
    // The final result empties the live part, so the window shows the sentence once and not the
    // interim text after it.
    EXPECT_EQ(windows.speaker, sentence);

    // Every target's window shows its scripted answer for utterance 1.
    for (const auto& [language, code] : { std::pair { "英语", "en" }, std::pair { "泰语", "th" } }) {
        // The scripted answer depends on the language code and the sentence, so text painted into
        // the wrong window would not match.
        EXPECT_EQ(windows.languages[language], ScriptedTranslator::defaultAnswer(code, sentence)) << language;
        EXPECT_TRUE(cues->HasLockedCue(language, 1)) << language;
    }
}

// Fills each room's state first, resets once, and then looks into each room. The closing part
// repeats the same sentence, which would be taken for a duplicate if an old signature or id had
// survived.
TEST_F(LivePortFixture, OneResetForgetsEveryUtteranceIdInEveryRoom)
{
    engine(final("第一句话在这里。"));
    // One call for each of the two targets.
    ASSERT_EQ(translator->calls().size(), 2u);
    auto& dispatch = joint->translation().dispatch;
    // This and the next check make sure there is something to forget; otherwise the emptiness
    // checks after the reset would prove nothing.
    ASSERT_FALSE(dispatch.translationTexts().empty());
    ASSERT_FALSE(dispatch.lastRequestSignature().empty());
    // Puts an entry into the queue, which the settled sentence need not have left there, so that
    // pendingCount() has something to drop to zero from.
    dispatch.pushPendingUtterance(7);

    joint->resetUtterances();

    // Subtitles: the cue store and its records.
    EXPECT_EQ(cues->LatestID(), 0u);
    EXPECT_EQ(cues->SourceForUtterance(1), "");
    EXPECT_FALSE(cues->HasLockedCue("英语", 1));
    // Recognition: its id follows the cue store.
    EXPECT_EQ(joint->text().latestUtteranceID(), 0u);
    EXPECT_EQ(port().latestUtteranceID(), 0u);
    // Translation: the texts last shown, the queue, the request signature.
    EXPECT_TRUE(dispatch.translationTexts().empty());
    EXPECT_TRUE(dispatch.lastTranslations().empty());
    EXPECT_EQ(dispatch.pendingCount(), 0u);
    EXPECT_EQ(dispatch.lastRequestSignature(), "");
    // Display: its fingerprints, recorded latencies and stream preview, once.
    EXPECT_EQ(displays.fingerprintResets, 1);
    EXPECT_EQ(displays.latencyResets, 1);
    EXPECT_EQ(displays.previewResets, 1);
    // Lets queued repaints run before the windows are read.
    settle();
    for (const auto& language : displays.languages)
        EXPECT_EQ(windows.languages[language], "") << language;

    // The same sentence again is utterance 1 anew and is translated again.
    joint->text().clearSourceText();
    engine(final("第一句话在这里。"));
    EXPECT_EQ(cues->LatestID(), 1u);
    // Two calls from before the reset and two for the repeated sentence.
    EXPECT_EQ(translator->calls().size(), 4u);
    EXPECT_TRUE(cues->HasLockedCue("英语", 1));
}

TEST_F(LivePortFixture, TheOperatorsEditsOfTheRecognisedTextGoThroughTheJoint)
{
    // The blanks at both ends are dropped, and the rest becomes committed text, history and
    // translation input alike. There is no settle() before the checks, so the window has to be
    // painted within the call itself.
    joint->onSourceEntryChanged("  手动输入的文字  ");
    EXPECT_EQ(joint->sourceCommitted(), "手动输入的文字");
    EXPECT_EQ(port().sourceHistory(), "手动输入的文字");
    EXPECT_EQ(joint->sourceForTranslation(), "手动输入的文字");
    EXPECT_EQ(windows.speaker, "手动输入的文字");
    // The dispatch waits on a timer of the manual clock, which this test does not advance.
    EXPECT_EQ(clock.pendingTimers(), 1) << "the edit asks for a dispatch";

    joint->clearRecognizedText();
    EXPECT_EQ(joint->sourceCommitted(), "");
    EXPECT_EQ(joint->sourceForTranslation(), "");
    EXPECT_EQ(windows.speaker, "");
}

#ifndef NDEBUG
// The joint connects recognition to translation itself, so a caller that also fills in that port
// must be stopped instead of having one of the two silently win. The check is expected in debug
// builds, hence the NDEBUG guard.
TEST_F(LivePortFixture, AHookTheJointOwnsSetByTheCallerTooStopsDebugBuilds)
{
    // In this style the child process starts the test binary again and runs this test from its
    // beginning, SetUp included, instead of going on from a fork of the present state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process only, so the fixture's joint here is unaffected. The
    // child has to die with the message below in its error output; dying for another reason fails
    // the test.
    EXPECT_DEATH(
        {
            ui::LiveJointParts parts;
            parts.recognition.testAudioEnabled = [] { return false; };
            struct : ui::ASRTranslationPort {
                void translateAfterRecognitionStop() override { }
                std::string translatorName() const override { return "shell"; }
                std::string translatorProvider() const override { return {}; }
            } shellTranslation;
            parts.recognition.controlPorts.translation = &shellTranslation;
            parts.translation.protection = &protection;
            parts.translation.displays = &displays;
            parts.translation.voice = &voice;
            parts.translation.windowOps = &windowOps;
            parts.translation.labels = &labels;
            parts.cues = cues;
            ui::LiveJoint second(app, std::move(parts));
        },
        "the translation port of recognition is set twice");
}
#endif
