// Script mode assembled in its room and joined to a real live joint: the
// recognition road fed with scripted engine results, a scripted translator
// on the translation road, and recording fakes of the display's and the
// control window's ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/recognition/QwenResultStep.h"
#include "internal/ui/script/ScriptModeJoin.h"
#include "internal/ui/stream/ManualStreamFrames.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/UITestSupport.h"
#include "tests/ui/live/JointNeighbours.h"
#include "tests/ui/live/QwenResults.h"
#include "tests/ui/recognition/FakeASREngines.h"
#include "tests/ui/stream/StreamFixture.h"

namespace {

using speechscript::Script;
using speechscript::Unit;

// The subtitle windows as script mode acts on them, recorded in order.
struct RecordingDisplay final : ui::ScriptDisplayPort {
    bool hidden = false;
    bool scriptModeOn = false;
    std::vector<std::string> ops;

    bool speakerHidden() const override { return hidden; }
    void setSpeakerHidden(bool hide) override { hidden = hide; }
    void refreshSpeakerHidden(const std::string& reason) override
    {
        ops.push_back("speaker_hidden:" + reason + (hidden && scriptModeOn ? " hidden" : " shown"));
    }
    void applySpeakerWindowRoleAndWait(bool mixed) override { ops.push_back(mixed ? "role mixed" : "role single"); }
    void syncLanguageWindowsAndWait() override { ops.emplace_back("sync windows"); }
    void setSourceWindowTitle() override { }
    void redrawLanguage(const std::string& language) override
    {
        ops.push_back("redraw " + language);
        if (onRedraw)
            onRedraw(language);
    }
    // What the display side does besides: the language's window redrawn.
    std::function<void(const std::string&)> onRedraw;
};

struct RecordingConsole final : ui::ScriptConsolePort {
    ui::LanguageState* languages = nullptr;
    std::vector<std::string> ops;
    std::set<std::string> appliedTargets;

    void selectSpeakerLanguage(const std::string& label) override
    {
        ops.push_back("select " + label);
        languages->setSourceLanguage(label);
    }
    void selectTargetLanguages(const std::set<std::string>& labels) override
    {
        ops.emplace_back("targets");
        appliedTargets = labels;
    }
    void refreshLanguageTexts() override { }
    void refreshRecognitionTerms() override { ops.emplace_back("terms"); }
    void refreshScriptWindow() override { }
    void failState(const std::string& text) override { ops.push_back("failure " + text); }
    void stateRecovered() override { ops.push_back("recovered"); }
};

// Recognition sessions that run until they are stopped and deliver nothing:
// the engine results come through the result step.
struct IdleSessions final : ui::ASRSessionRunner {
    static void waitForStop(const ui::ASRSessionParts& env)
    {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock l(mu);
        cv.wait(l, env.ctx.token(), [] { return false; });
    }
    void runQwen(const ui::ASRSessionParts& env, std::shared_ptr<asr::QwenEngine>) override { waitForStop(env); }
    void runDashScope(const ui::ASRSessionParts& env, std::shared_ptr<asr::DashScopeEngine>,
        std::function<void()> onExit) override
    {
        waitForStop(env);
        onExit();
    }
    void runAzure(const ui::ASRSessionParts& env, std::shared_ptr<asr::AzureEngine>, std::string) override
    {
        waitForStop(env);
    }
};

Script bilingual()
{
    Script s;
    s.Langs = { "中文", "英语" };
    for (int i = 0; i < 3; ++i) {
        Unit u;
        u.Row = i + 1;
        u.Text["中文"] = "第" + std::to_string(i) + "段讲稿的内容在这里";
        u.Text["英语"] = "Paragraph " + std::to_string(i) + " of the speech";
        s.Units.push_back(std::move(u));
    }
    return s;
}

class ScriptModeJoinTest : public ::testing::Test, public livetest::RecordingJointNeighbours {
protected:
    void SetUp() override
    {
        home = std::filesystem::temp_directory_path()
            / ("script_mode_join_" + std::to_string(::getpid()) + "_"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home);
        app = std::make_unique<ui::AppContext>([this] {
            ui::AppContextOptions o;
            o.clock = &clock;
            o.inlineTasks = true;
            o.environment = core::Environment { { "HOME", home.string() } };
            return o;
        }());
        script = std::make_unique<ui::ScriptModeJoin>(*app);

        ui::LiveJointParts parts;
        fillParts(parts);
        // Built first, as the display side does, so that a window can be
        // drawn from it.
        cueStore = ui::NewProjCueStore(200, clock, &app->queue().uiThread());
        parts.cues = cueStore;
        parts.recognition.script = &script->manager();
        parts.translation.script = &script->manager();
        joint = std::make_unique<ui::LiveJoint>(*app, std::move(parts));
        ASSERT_TRUE(joint->translation().provider.setTranslatorProvider("scripted"));
        joint->translation().languages.replaceSelection({ "英语" });
        console.languages = &joint->translation().languages;

        script->join(*joint, ui::ScriptModeNeighbours { .display = &display, .console = &console, .prefs = &prefs,
                                 .diag = [this](std::string_view l) { lines.emplace_back(l); } });
        m = &script->manager();

        session.ctx = core::Context::background(clock).withCancel();
        session.queue = &app->queue();
        session.text = joint->recognition().text;
        session.echoContext = [] { return std::shared_ptr<const asr::ASREchoContext>(); };
        step = std::make_unique<ui::QwenResultStep>(
            session, ui::LiveFacts { nullptr, &displays, nullptr, &app->displayProfiles() });
    }
    void TearDown() override
    {
        if (script)
            script->shutdown();
        step.reset();
        joint.reset();
        script.reset();
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // Recognition runs, as after "开始翻译": pushes may reach the display.
    void startRecognition()
    {
        auto& control = *joint->recognition().control;
        control.setSessionRunner(std::make_shared<IdleSessions>());
        control.setQwenEngine(std::make_shared<FakeQwenEngine>());
        control.buildEngineSelects(nullptr, nullptr);
        control.attachRecognitionControls();
        control.startASR();
        ASSERT_TRUE(control.asrRunning());
    }
    // What the session task does with one engine result, then the UI frame.
    void engine(const asr::QwenRealtimeResult& r)
    {
        step->handle(r, clock.now());
        settle();
    }
    void settle() { ASSERT_TRUE(uitest::settle(clock, app->queue())) << "the joint never settled"; }
    std::vector<std::string> takeOps() { return std::exchange(display.ops, {}); }
    std::vector<std::string> linesWith(std::string_view prefix) const
    {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.starts_with(prefix))
                out.push_back(l);
        return out;
    }
    std::string sourceCommitted() { return joint->text().sourceCommitted(); }

    std::filesystem::path home;
    core::ManualClock clock;
    std::unique_ptr<ui::AppContext> app;
    RecordingDisplay display;
    RecordingConsole console;
    MapPrefs prefs;
    std::vector<std::string> lines;
    std::unique_ptr<ui::ScriptModeJoin> script;
    std::shared_ptr<ui::ProjCueStore> cueStore;
    std::unique_ptr<ui::LiveJoint> joint;
    ui::SpeechScriptManager* m = nullptr;
    ui::ASRSessionParts session;
    std::unique_ptr<ui::QwenResultStep> step;
};

} // namespace

TEST(ScriptDisplayBlock, SaysWhatIsMissing)
{
    struct Row {
        bool translating;
        bool targets;
        std::string text;
    } rows[] {
        { true, true, "" },
        { false, true, "还没开始翻译：先在主界面点「开始翻译」，讲稿才会显示到投屏上。" },
        { false, false, "还没选翻译语言：先在主界面选翻译目标语言、点「开始翻译」，讲稿才会显示到投屏上。" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(ui::scriptDisplayBlock(r.translating, r.targets), r.text) << r.translating << r.targets;
}

// The speaker says a unit of the script: its source is committed as the
// speaker's words, the script's own translation reaches the language's
// display, and the translation road translates nothing for it.
TEST_F(ScriptModeJoinTest, AFollowedSentenceShowsTheScriptsTranslationAndIsNotTranslatedLive)
{
    startRecognition();
    m->loadScript(bilingual(), {});
    m->setEnabled(true);
    settle();
    takeOps();

    engine(livetest::interim("第0段讲稿的"));
    engine(livetest::final("第0段讲稿的内容在这里。"));

    EXPECT_EQ(sourceCommitted(), "第0段讲稿的内容在这里。");
    const std::uint64_t uid = joint->cues().LatestID();
    ASSERT_EQ(uid, 1u);
    EXPECT_TRUE(joint->cues().IsScriptUtterance(uid));
    EXPECT_EQ(joint->cues().DisplayParts("英语").first + joint->cues().DisplayParts("英语").second,
        "Paragraph 0 of the speech");
    auto ops = takeOps();
    EXPECT_NE(std::ranges::find(ops, "redraw 英语"), ops.end()) << ::testing::PrintToString(ops);
    EXPECT_TRUE(translator->calls().empty()) << "a followed sentence is not translated live";
    EXPECT_TRUE(displays.updatesFor("英语").empty());
    EXPECT_EQ(m->lastShown(), 0);

    // A sentence off the script still goes the live road.
    engine(livetest::final("今天天气怎么样？"));
    ASSERT_EQ(translator->calls().size(), 1u);
    EXPECT_EQ(translator->calls()[0].text, "今天天气怎么样？");
}

// The English window as the audience reads it: the display road over the
// joint's cue store, drawing into a streaming display with its typewriter,
// frame by frame on the test's clock.
struct ReadingWindow final : ui::AudienceDisplayTargets {
    ui::ManualStreamFrames frames;
    BlockTextEngine engine;
    ui::SourceStreamModel display;
    ui::AudienceDisplayRoad road;

    ReadingWindow(core::ManualClock& clock, ui::UITaskQueue& queue, std::shared_ptr<ui::ProjCueStore> store)
        : display(ui::SourceStreamParts { &clock, &frames, &engine, {} }, "")
        , road([&] {
            ui::AudienceDisplayParts p;
            p.queue = &queue;
            p.store = std::move(store);
            p.clock = &clock;
            return p;
        }())
    {
        display.SetReveal(true);
        road.setTargets(this);
    }
    bool showLanguageCues(const std::string& language, const std::vector<std::string>& cues,
        const std::string& live) override
    {
        if (language != "英语")
            return false;
        display.SetStreamingLockedCues(cues, live);
        return true;
    }
    bool hasSpeakerDisplay() const override { return false; }
    void showSpeakerText(const std::string&, const std::string&) override { }
    // The lines the window draws now.
    std::vector<std::string> shown() const { return display.revealedCues().cues; }
};

// Two units in a row with one English translation: the window shows that
// line once, from the moment the second unit is pushed (while the speaker is
// still in it) until it is done, never a second line typing it out again.
TEST_F(ScriptModeJoinTest, ConsecutiveUnitsWithOneTranslationShowTheLineOnceFromTheStart)
{
    const std::string shared = "Thank you all for coming to the meeting today.";
    Script s;
    s.Langs = { "中文", "英语" };
    for (const auto& [zh, en] : std::vector<std::pair<std::string, std::string>> {
             { "各位来宾大家上午好欢迎参加本次年会", shared },
             { "接下来请允许我介绍今天的主要议程安排", shared },
             { "晚宴将在七点钟于一楼宴会厅举行", "Dinner is at seven in the hall." } }) {
        Unit u;
        u.Row = static_cast<int>(s.Units.size()) + 1;
        u.Text["中文"] = zh;
        u.Text["英语"] = en;
        s.Units.push_back(std::move(u));
    }
    ReadingWindow window(clock, app->queue(), cueStore);
    display.onRedraw = [&](const std::string& language) {
        auto [locked, live] = cueStore->DisplayParts(language);
        window.road.dedupeAudienceDisplayParts(language, locked, live);
    };
    // The script first: recognition then starts with its terms, and no
    // reconnect for them waits for the end of a sentence.
    m->loadScript(s, {});
    m->setEnabled(true);
    settle();
    startRecognition();

    // Every frame's lines, while the speaker talks and the typewriter types.
    std::vector<std::vector<std::string>> frames;
    auto run = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(std::chrono::milliseconds(16));
            settle();
            window.frames.frame();
            frames.push_back(window.shown());
        }
    };
    engine(livetest::interim("各位来宾大家上午好"));
    engine(livetest::final("各位来宾大家上午好欢迎参加本次年会。"));
    run(200);
    ASSERT_EQ(window.shown(), std::vector<std::string> { shared });

    frames.clear();
    engine(livetest::interim("接下来请允许我介绍"));
    ASSERT_EQ(m->lastShown(), 1) << "the speaker's words reached the second unit" << ::testing::PrintToString(lines);
    run(90);
    engine(livetest::final("接下来请允许我介绍今天的主要议程安排。"));
    run(200);
    for (std::size_t f = 0; f < frames.size(); ++f)
        ASSERT_EQ(frames[f], std::vector<std::string> { shared }) << "frame " << f;

    // The next unit with its own line follows below it as usual.
    engine(livetest::final("晚宴将在七点钟于一楼宴会厅举行。"));
    run(200);
    EXPECT_EQ(window.shown(), (std::vector<std::string> { shared, "Dinner is at seven in the hall." }));
}

TEST_F(ScriptModeJoinTest, PushesAreRefusedUntilTranslationRuns)
{
    m->loadScript(bilingual(), {});
    EXPECT_EQ(m->push(0).error().message(), "还没开始翻译：先在主界面点「开始翻译」，讲稿才会显示到投屏上。");
    joint->translation().languages.replaceSelection({});
    EXPECT_EQ(m->push(0).error().message(),
        "还没选翻译语言：先在主界面选翻译目标语言、点「开始翻译」，讲稿才会显示到投屏上。");
    EXPECT_EQ(joint->cues().LatestID(), 0u);
}

TEST_F(ScriptModeJoinTest, APushCommitsItsSourceAndShowsItsTranslations)
{
    startRecognition();
    m->loadScript(bilingual(), {});
    settle();
    takeOps();
    ASSERT_TRUE(m->push(0));
    EXPECT_EQ(sourceCommitted(), "第0段讲稿的内容在这里。");
    EXPECT_EQ(joint->cues().LatestID(), 1u);
    EXPECT_EQ(joint->cues().DisplayParts("英语").first + joint->cues().DisplayParts("英语").second,
        "Paragraph 0 of the speech");
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "redraw 英语" }));
    EXPECT_EQ(linesWith("speech_script_push"), (std::vector<std::string> { "speech_script_push uid=1 langs=1" }));
}

TEST_F(ScriptModeJoinTest, ABlankSourcePushHangsItsTranslationsOnOneOfThem)
{
    const std::uint64_t uid = script->pushUnit("  ", { { "英语", "Hello" }, { "泰语", "สวัสดี" } });
    EXPECT_NE(uid, 0u);
    EXPECT_EQ(joint->cues().LatestID(), uid);
    EXPECT_EQ(sourceCommitted(), "");
    auto ops = takeOps();
    std::ranges::sort(ops);
    EXPECT_EQ(ops, (std::vector<std::string> { "redraw 泰语", "redraw 英语" }));
    EXPECT_EQ(joint->cues().DisplayParts("泰语").first + joint->cues().DisplayParts("泰语").second, "สวัสดี");
    // Nothing at all: no cue.
    EXPECT_EQ(script->pushUnit("", {}), 0u);
    EXPECT_EQ(joint->cues().LatestID(), uid);
}

TEST_F(ScriptModeJoinTest, RevealedSourceIsAppendedWithoutANewUtterance)
{
    script->pushUnit("Ladies and gentlemen,", {});
    script->pushUnit("welcome", {});
    EXPECT_EQ(sourceCommitted(), "Ladies and gentlemen, welcome");
    script->appendSource(" to the meeting.");
    EXPECT_EQ(sourceCommitted(), "Ladies and gentlemen, welcome to the meeting.");
    EXPECT_EQ(joint->text().sourceLastSegment(), "welcome to the meeting.");
    EXPECT_EQ(joint->cues().LatestID(), 2u);
}

TEST_F(ScriptModeJoinTest, HideSpeakerCountsOnlyWhileScriptModeIsOn)
{
    script->setSpeakerHidden(true);
    EXPECT_TRUE(prefs.BoolWithFallback("ui.speech_script_hide_speaker", false));
    EXPECT_EQ(linesWith("speech_script_hide_speaker"), (std::vector<std::string> { "speech_script_hide_speaker hide=true" }));
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_hide_speaker shown" }));
    m->loadScript(bilingual(), {});
    display.scriptModeOn = script->scriptModeOn();
    script->changed();
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_changed hidden" }));
    m->setEnabled(false);
    display.scriptModeOn = script->scriptModeOn();
    script->changed();
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_changed shown" }));
}

// Two spoken languages give the speaker window its own key and place; back
// to one, it takes its language window's place again. A repeated change
// notice with nothing changed asks for no window operation.
TEST_F(ScriptModeJoinTest, SpeakerWindowRoleFollowsTheSpokenLanguages)
{
    auto& languages = joint->translation().languages;
    m->loadScript(bilingual(), {});
    script->changed();
    takeOps();
    EXPECT_EQ(script->speakerWindowLanguage(), "中文");

    m->setWindows({ "中文" });
    m->setSpoken({ "中文", "英语" });
    script->changed();
    EXPECT_EQ(script->speakerWindowLanguage(), "__speaker__");
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "role mixed", "sync windows", "speaker_hidden:speech_script_changed shown" }));
    EXPECT_EQ(languages.scriptSourceWindowLanguage(), "中文");
    script->changed();
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_changed shown" }));
    EXPECT_EQ(linesWith("speech_script_source_window"),
        (std::vector<std::string> { "speech_script_source_window lang=\"中文\"" }));

    m->setSpoken({ "中文" });
    script->changed();
    EXPECT_EQ(script->speakerWindowLanguage(), "中文");
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "sync windows", "role single", "speaker_hidden:speech_script_changed shown" }));
    EXPECT_EQ(languages.scriptSourceWindowLanguage(), "");
    EXPECT_EQ(linesWith("speaker_window_role"),
        (std::vector<std::string> { "speaker_window_role mixed=true", "speaker_window_role mixed=false" }));
}

TEST_F(ScriptModeJoinTest, ApplyLanguagesLeavesTheSpokenLanguageOutOfTheTargets)
{
    script->applyLanguages("English", { "英语", "泰语", "中文", "", "no such language" });
    EXPECT_EQ(console.ops, (std::vector<std::string> { "select 英语", "targets" }));
    EXPECT_EQ(console.appliedTargets, (std::set<std::string> { "泰语" }));
    console.ops.clear();
    // Already the speaker language: the drop-down is left alone.
    script->applyLanguages("英语", { "日语" });
    EXPECT_EQ(console.ops, (std::vector<std::string> { "targets" }));
    EXPECT_EQ(console.appliedTargets, (std::set<std::string> { "日语" }));
}

// A change of the script's languages reaches recognition: the terms are
// built again, and a running engine is reconnected to hear them.
TEST_F(ScriptModeJoinTest, ARecognitionChangeRefreshesTheTermsAndReconnectsARunningEngine)
{
    auto& reconnects = *joint->recognition().reconnects;
    script->recognitionChanged();
    EXPECT_EQ(console.ops, (std::vector<std::string> { "terms" }));
    EXPECT_FALSE(reconnects.pending()) << "nothing runs: nothing to reconnect";
    startRecognition();
    console.ops.clear();
    script->recognitionChanged();
    EXPECT_EQ(console.ops, (std::vector<std::string> { "terms" }));
    EXPECT_TRUE(reconnects.pending());
}

// The script window and its tasks hold the manager, which may outlive the
// join it was joined to: once the join goes, the manager lets go of it and
// takes no job that could reach it.
TEST_F(ScriptModeJoinTest, TheManagerLetsGoOfTheJoinWhenTheJoinGoes)
{
    const auto manager = script->sharedManager();
    ASSERT_EQ(manager->host(), static_cast<ui::ScriptHostPort*>(script.get()));
    step.reset();
    joint.reset();
    script.reset();
    EXPECT_EQ(manager->host(), nullptr);
    bool ran = false;
    manager->runJob(&app->tasks(), "speech_script_read_file", [&](std::stop_token) { ran = true; });
    clock.runUntilIdle();
    EXPECT_FALSE(ran) << "a job ran after script mode ended";
}
