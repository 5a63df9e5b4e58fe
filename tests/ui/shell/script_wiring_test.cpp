/*
 * Checks how script mode drives the rest of the shell when a unit is pushed, a language is chosen
 * or the script's state changes. The fixture joins a real script manager, recognised text and cue
 * store to a recording fake shell, and the wiring under test sits between them. A push goes from
 * the manager through the hooks into the text and store, then comes back to the fake as cue
 * overrides. State changes are not picked up by themselves here: a test alters the manager, then
 * calls onChange() and compares the operations recorded since the last takeOps().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/TaskRunner.h"
#include "internal/dashscope/Region.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/recognition/RecognizedTextState.h"
#include "internal/ui/shell/ScriptWiring.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/UITestSupport.h"

// Script mode's wiring in the shell over recording neighbours, a real
// manager and the real recognised text and cue store.
namespace {

using speechscript::Script;
using speechscript::Unit;

// Stands in for the shell. Calls whose order matters append a line to ops; the others only store a
// value or do nothing, so they never disturb an exact comparison of ops.
struct RecordingShell : ui::ScriptShellPort {
    std::string source = "中文";
    std::vector<std::string> targets { "英语" };
    bool translating = true;
    std::string sourceWindow;
    std::vector<std::string> ops; // in the order the shell was asked
    std::set<std::string> appliedTargets;
    // Borrowed from the fixture and null until SetUp assigns it. The speaker-hiding methods
    // dereference it unchecked.
    ui::HideRules* hide = nullptr;

    std::string sourceLanguage() const override { return source; }
    std::vector<std::string> targetsForSource(std::string_view) const override { return targets; }
    bool isTranslating() const override { return translating; }
    void selectSourceLanguage(const std::string& label) override
    {
        ops.push_back("select " + label);
        // Stored so that the next sourceLanguage() call returns it; the languages test relies on
        // this when it applies 英语 a second time.
        source = label;
    }
    void applyTargetLanguageSelection(const std::set<std::string>& labels) override
    {
        // The labels stay out of the log line and go to appliedTargets, so tests check the order
        // and the content separately.
        ops.emplace_back("targets");
        appliedTargets = labels;
    }
    std::string scriptSourceWindowLanguage() const override { return sourceWindow; }
    void setScriptSourceWindowLanguage(const std::string& language) override { sourceWindow = language; }
    // The parameter hide shadows the member of the same name: here it is the cue's own flag.
    void overrideCue(const std::string& language, std::uint64_t utterance, const std::string& text, bool hide) override
    {
        ops.push_back("cue " + language + " " + std::to_string(utterance) + " " + text + (hide ? " hidden" : ""));
    }
    void setScriptHideSpeaker(bool on) override { hide->setScriptHideSpeaker(on); }
    bool scriptHideSpeaker() const override { return hide->scriptHideSpeaker(); }
    void refreshSpeakerHidden(const std::string& reason, bool) override
    {
        // The suffix is read from the hide rules at the moment of the call, so a logged line shows
        // the state the wiring had already brought about.
        ops.push_back("speaker_hidden:" + reason + (hide->speakerWindowHidden() ? " hidden" : " shown"));
    }
    void applySpeakerWindowRoleAndWait(bool mixed) override { ops.push_back(mixed ? "role mixed" : "role single"); }
    void syncLanguageWindowsAndWait() override { ops.emplace_back("sync windows"); }
    void refreshSelectedTargetsLabel() override { }
    void refreshVoiceOutputPanel() override { }
    void setSourceWindowTitle() override { }
};

// Three units whose Row counts from 1 while Push() takes an index from 0: Push(0) sends the unit
// with Row 1, "第0段…".
Script bilingual()
{
    Script s;
    s.Langs = { "中文", "英语" };
    for (int i = 0; i < 3; ++i) {
        Unit u;
        u.Row = i + 1;
        // No closing mark on purpose of the push test, which expects the committed source to end
        // in "。".
        u.Text["中文"] = "第" + std::to_string(i) + "段讲稿的内容在这里";
        u.Text["英语"] = "Paragraph " + std::to_string(i) + " of the speech";
        s.Units.push_back(std::move(u));
    }
    return s;
}

class ScriptWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep the folders of tests running side by side apart.
        home = std::filesystem::temp_directory_path()
            / ("script_wiring_" + std::to_string(::getpid()) + "_"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home);
        m = ui::SpeechScriptManager::create(ui::SpeechScriptServices { .clock = &clock, .runner = &runner,
            .http = nullptr, .regions = &regions, .environment = core::Environment { { "HOME", home.string() } } });
        // Must be set before anything asks the fake about speaker hiding.
        shell.hide = &hide;
        wiring = std::make_unique<ui::ScriptWiring>(ui::ScriptWiringParts { .script = m.get(), .text = text.get(),
            .shell = &shell, .prefs = &prefs, .diag = [this](std::string_view l) { lines.emplace_back(l); } });
        ui::SpeechScriptHooks base;
        // Reads the fake at call time, so a test may change shell.source or shell.targets after
        // SetUp and the manager sees the new value.
        base.sourceLang = [this] { return shell.source; };
        base.targetLangs = [this] { return shell.targets; };
        m->setHooks(wiring->hooks(std::move(base)));
    }
    void TearDown() override
    {
        // The manager is shut down while its runner still exists, and the folder goes last, once
        // both have stopped.
        m->shutdown();
        runner.shutdown();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // Empties the log as it returns it, so each comparison covers only what happened since the
    // previous call.
    std::vector<std::string> takeOps() { return std::exchange(shell.ops, {}); }
    // Unlike takeOps(), this consumes nothing: a result covers the whole test so far.
    std::vector<std::string> linesWith(std::string_view prefix) const
    {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.starts_with(prefix))
                out.push_back(l);
        return out;
    }

    std::filesystem::path home;
    core::ManualClock clock;
    core::TaskRunner runner { core::TaskRunner::Options { .inlineClock = &clock } };
    dashscope::RegionSettings regions = dashscope::defaultRegionSettings();
    ui::UITaskQueue queue;
    std::shared_ptr<ui::ProjCueStore> store = ui::NewProjCueStore(200, clock);
    std::shared_ptr<ui::RecognizedTextState> text
        = std::make_shared<ui::RecognizedTextState>(queue, store, nullptr, nullptr, ui::RecognizedTextParts {});
    MapPrefs prefs;
    // The hide rules are built before the wiring, so the callback has to accept a null pointer and
    // then answers that script mode is off.
    ui::HideRules hide { nullptr, [this] { return wiring && wiring->scriptModeOn(); } };
    RecordingShell shell;
    std::shared_ptr<ui::SpeechScriptManager> m;
    std::unique_ptr<ui::ScriptWiring> wiring;
    std::vector<std::string> lines;
};

// With both conditions unmet, the missing target language is named rather than the stopped
// translation.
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

TEST_F(ScriptWiringTest, PushesAreRefusedUntilTranslationRuns)
{
    m->LoadScript(bilingual(), {});
    shell.translating = false;
    EXPECT_EQ(m->Push(0).error().message(), "还没开始翻译：先在主界面点「开始翻译」，讲稿才会显示到投屏上。");
    shell.targets.clear();
    EXPECT_EQ(m->Push(0).error().message(),
        "还没选翻译语言：先在主界面选翻译目标语言、点「开始翻译」，讲稿才会显示到投屏上。");
    // Still 0: neither refused push left a cue behind.
    EXPECT_EQ(store->LatestID(), 0u);
}

TEST_F(ScriptWiringTest, APushCommitsItsSourceAndShowsItsTranslations)
{
    m->LoadScript(bilingual(), {});
    // Drops whatever loading the script asked of the shell.
    takeOps();
    ASSERT_TRUE(m->Push(0));
    EXPECT_EQ(text->sourceCommitted(), "第0段讲稿的内容在这里。");
    EXPECT_EQ(store->LatestID(), 1u);
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "cue 英语 1 Paragraph 0 of the speech" }));
    // langs=1 although the unit holds two texts: 中文 is the source and goes to the recognised text,
    // so only 英语 counts.
    EXPECT_EQ(linesWith("speech_script_push"), (std::vector<std::string> { "speech_script_push uid=1 langs=1" }));
}

TEST_F(ScriptWiringTest, ABlankSourcePushHangsItsTranslationsOnOneOfThem)
{
    const std::uint64_t uid = wiring->pushUnit("  ", { { "英语", "Hello" }, { "泰语", "สวัสดี" } });
    EXPECT_NE(uid, 0u);
    EXPECT_EQ(store->LatestID(), uid);
    EXPECT_EQ(text->sourceCommitted(), "");
    const std::string id = std::to_string(uid);
    auto ops = takeOps();
    // Sorted because the order among translations is not part of the check. The comparison is by
    // bytes, which puts 泰语 (E6…) before 英语 (E8…).
    std::ranges::sort(ops);
    EXPECT_EQ(ops, (std::vector<std::string> { "cue 泰语 " + id + " สวัสดี", "cue 英语 " + id + " Hello" }));
    // Nothing at all: no cue.
    EXPECT_EQ(wiring->pushUnit("", {}), 0u);
    EXPECT_EQ(store->LatestID(), uid);
}

// The two pushes take ids 1 and 2 and are joined by a space. Appending lengthens the last segment
// from "welcome" to "welcome to the meeting." and leaves the latest id at 2.
TEST_F(ScriptWiringTest, RevealedSourceIsAppendedWithoutANewUtterance)
{
    wiring->pushUnit("Ladies and gentlemen,", {});
    wiring->pushUnit("welcome", {});
    EXPECT_EQ(text->sourceCommitted(), "Ladies and gentlemen, welcome");
    wiring->appendSource(" to the meeting.");
    EXPECT_EQ(text->sourceCommitted(), "Ladies and gentlemen, welcome to the meeting.");
    EXPECT_EQ(text->sourceLastSegment(), "welcome to the meeting.");
    EXPECT_EQ(store->LatestID(), 2u);
}

TEST_F(ScriptWiringTest, HideSpeakerCountsOnlyWhileScriptModeIsOn)
{
    wiring->setHideSpeaker(true);
    EXPECT_TRUE(prefs.BoolWithFallback("ui.speech_script_hide_speaker", false));
    EXPECT_EQ(linesWith("speech_script_hide_speaker"), (std::vector<std::string> { "speech_script_hide_speaker hide=true" }));
    // The wish is saved and logged at once, yet the window stays shown, because no script is
    // loaded.
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_hide_speaker shown" }));
    // Loading alone turns script mode on; no SetEnabled(true) is needed for the next notice to
    // hide the window.
    m->LoadScript(bilingual(), {});
    wiring->onChange();
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_changed hidden" }));
    m->SetEnabled(false);
    wiring->onChange();
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_changed shown" }));
}

// Two spoken languages give the speaker window its own key and place; back
// to one, it takes its language window's place again. A repeated change
// notice with nothing changed asks for no window operation.
TEST_F(ScriptWiringTest, SpeakerWindowRoleFollowsTheSpokenLanguages)
{
    m->LoadScript(bilingual(), {});
    wiring->onChange();
    // Clears the first notice's operations, so the comparisons below start from the
    // single-language state.
    takeOps();
    EXPECT_EQ(wiring->speakerWindowLang(), "中文");

    m->SetWindows({ "中文" });
    m->SetSpoken({ "中文", "英语" });
    wiring->onChange();
    EXPECT_EQ(wiring->speakerWindowLang(), "__speaker__");
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "role mixed", "sync windows", "speaker_hidden:speech_script_changed shown" }));
    EXPECT_EQ(shell.sourceWindow, "中文");
    wiring->onChange();
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "speaker_hidden:speech_script_changed shown" }));
    // One line after two notices: the repeated one did not log the source window again.
    EXPECT_EQ(linesWith("speech_script_source_window"),
        (std::vector<std::string> { "speech_script_source_window lang=\"中文\"" }));

    m->SetSpoken({ "中文" });
    wiring->onChange();
    EXPECT_EQ(wiring->speakerWindowLang(), "中文");
    // The reverse order of the switch to two languages, where the role changed before the windows
    // were synced. The vector comparison fixes both orders.
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "sync windows", "role single", "speaker_hidden:speech_script_changed shown" }));
    EXPECT_EQ(shell.sourceWindow, "");
    EXPECT_EQ(linesWith("speaker_window_role"),
        (std::vector<std::string> { "speaker_window_role mixed=true", "speaker_window_role mixed=false" }));
}

TEST_F(ScriptWiringTest, ApplyLanguagesLeavesTheSpokenLanguageOutOfTheTargets)
{
    wiring->applyLanguages("English", { "英语", "泰语", "中文", "", "no such language" });
    // "English" reaches the shell as the label 英语, and the speaker language is selected before the
    // targets are applied.
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "select 英语", "targets" }));
    // Of the five entries only 泰语 is left: 英语 is the new speaker language, 中文 was the one before
    // the call, and the empty and unknown names are dropped.
    EXPECT_EQ(shell.appliedTargets, (std::set<std::string> { "泰语" }));
    // Already the speaker language: the drop-down is left alone.
    wiring->applyLanguages("英语", { "日语" });
    EXPECT_EQ(takeOps(), (std::vector<std::string> { "targets" }));
    EXPECT_EQ(shell.appliedTargets, (std::set<std::string> { "日语" }));
}

} // namespace
