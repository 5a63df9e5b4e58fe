/*
 * Drives the subtitle windows and their switches through the toolkit's test driver, with fakes for
 * geometry, styles, the single window and the live session. Window operations run on a worker,
 * display updates wait in a UI queue, and timed effects follow a hand-moved clock. A test
 * therefore runs an operation, pumps the queue or runs frames as needed, and then looks at the
 * windows. The tests steer the code through shared fixture state, chiefly the target list, the
 * hide rules and the preferences, which the objects under test hold by pointer. The switch tests
 * put the operator's controls on top of the same windows.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/core/Clock.h"
#include "internal/ui/display/DisplayAdapters.h"
#include "internal/ui/display/ProjectionControls.h"
#include "internal/ui/display/ArrivalWindowPolicy.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/PopUp.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "tests/ui/display/DisplayFakes.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"
#include "tests/ui/UITestSupport.h"
#include "tests/ui/display/DisplayTestFont.h"

using namespace ui;
using toolkit::test::TestDriver;

namespace {


// The parts point at one another, so declaration order matters. Members are destroyed in reverse,
// and windows and road come last so that they go before the clock, queue and fakes they use.
struct SubtitleWindowsGui : ::testing::Test {
    // First: the window-op worker below carries the application's context.
    TestDriver& driver = TestDriver::instance();
    core::ManualClock clock;
    UITaskQueue queue;
    std::shared_ptr<ProjCueStore> store = NewProjCueStore(200, clock);
    FixedSpeaker speaker;
    HideRules hide { &speaker, nullptr };
    FakeGeometry geometry;
    FakeStyles styles;
    FakeSingleWindow single;
    core::MemoryPreferenceStore prefs;
    std::unique_ptr<WindowOpPort> ops = windowOpPortFor(newWindowOpQueue());
    OverlayTextEngine overlay { TestDriver::instance().app().fonts(), defaultFontFolderRoots(), core::Clock::steady() };
    OverlayStreamTextEngine engine { overlay };
    std::unique_ptr<ToolkitStreamFrames> frames;
    // The live fake points at this list, so a test changes the selected languages by assigning to
    // it and then running a sync.
    std::vector<std::string> targets { "英语", "泰语" };
    std::vector<std::pair<std::string, std::size_t>> checks; // reason, targets
    std::string caption;
    FakeLive live;
    platform::FakeWindowControl native;
    windowctl::WindowCtl ctl { native };
    toolkit::Window* mainWindow = nullptr;
    // Writes what the windows report to their host into the fixture's own fields, where the tests
    // can read it.
    struct Host final : SubtitleWindowsHostPort {
        explicit Host(SubtitleWindowsGui& f)
            : f(f)
        {
        }
        void checkVisibility(const std::string& reason, const std::vector<VisibilityTarget>& t) override
        {
            // Only the number of targets is kept. With both languages wanted, a first show gives
            // 3: the speaker's window and two translations.
            f.checks.emplace_back(reason, t.size());
        }
        void setProjectionCaption(const std::string& c) override { f.caption = c; }
        toolkit::Window* mainWindow() const override { return f.mainWindow; }
        SubtitleWindowsGui& f;
    } host { *this };
    std::unique_ptr<AudienceDisplayRoad> road;
    std::unique_ptr<SubtitleWindows> windows;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        // Skipping returns from SetUp before windows is made, so TearDown and derived fixtures
        // have to cope with a null pointer.
        if (!std::filesystem::exists(kFont))
            GTEST_SKIP() << "Noto fonts are not installed (run scripts/setup)";
        speaker.language = "中文";
        frames = std::make_unique<ToolkitStreamFrames>(TestDriver::instance().driver());
        styles.base.fontPath = kFont;
        styles.base.textSize = 28;
        styles.base.visibleLines = 2;
        styles.base.backgroundColor = { 0, 0, 0, 255 };

        AudienceDisplayParts rd;
        rd.queue = &queue;
        rd.store = store;
        rd.speaker = &speaker;
        rd.clock = &clock;
        // The road and the windows need each other. The road is made first, without targets, then
        // handed to the windows, and setTargets below closes the circle.
        road = std::make_unique<AudienceDisplayRoad>(std::move(rd));

        SubtitleWindowsParts d;
        d.app = &TestDriver::instance().app();
        d.queue = &queue;
        d.stream = SourceStreamParts { &clock, frames.get(), &engine, {} };
        d.clock = &clock;
        d.ctl = &ctl;
        d.host = &host;
        d.windowOps = ops.get();
        d.road = road.get();
        d.hide = &hide;
        d.speaker = &speaker;
        live.speaker = "中文";
        live.targetList = &targets;
        d.live = &live;
        d.geometry = &geometry;
        d.styles = &styles;
        d.single = &single;
        d.prefs = &prefs;
        windows = std::make_unique<SubtitleWindows>(std::move(d));
        road->setTargets(windows.get());
        road->setSingleWindow(&single);
        // Only the speaker's window is made here. Language windows appear when a test runs an
        // operation that asks for them.
        windows->createSpeakerWindow();
    }
    void TearDown() override
    {
        // Null when SetUp skipped the test, in which case there is nothing to close.
        if (!windows)
            return;
        // The windows are collected before the reset, because afterwards there is nobody left to
        // ask for them. The shared pointers keep them alive until they are closed, and an entry
        // can be null for a display that has no window.
        std::vector<std::shared_ptr<toolkit::Window>> all { windows->speakerToolkitWindow() };
        for (const auto& l : windows->displayLanguages())
            all.push_back(windows->languageWindow(l));
        windows.reset();
        for (auto& w : all)
            if (w && !w->closed())
                w->close();
        TestDriver::instance().runFrames(1);
    }

    // Runs a window operation on the worker, as the program does.
    void op(const std::string& label, std::function<void()> fn) { ASSERT_TRUE(ops->Do(label, std::move(fn))); }
    bool visible(const std::string& lang)
    {
        // A language without a window counts as not visible, so callers need not check for one
        // first.
        auto w = windows->languageWindow(lang);
        return w && w->visible();
    }
};

} // namespace

TEST_F(SubtitleWindowsGui, ShowProjectionShowsAndWatchesEveryWantedWindow)
{
    auto speakerWin = windows->speakerToolkitWindow();
    ASSERT_NE(speakerWin, nullptr);
    EXPECT_EQ(speakerWin->title(), "原文窗口（流式）");
    // The speaker's window exists from SetUp on, but existing is not the same as being shown.
    EXPECT_FALSE(windows->projectionVisible());

    op("proj_window_toggle", [&] { windows->showProjectionWindows("toggle"); });
    EXPECT_TRUE(windows->projectionVisible());
    EXPECT_TRUE(speakerWin->visible());
    EXPECT_TRUE(visible("英语"));
    EXPECT_TRUE(visible("泰语"));
    EXPECT_EQ(windows->languageWindow("英语")->title(), "投屏翻译 - 英语");
    EXPECT_EQ(checks.back(), (std::pair<std::string, std::size_t> { "toggle", 3 }));
    EXPECT_EQ(caption, "字幕投屏：显示");
    EXPECT_NE(std::find(geometry.calls.begin(), geometry.calls.end(), "size proj_trans_泰语"), geometry.calls.end());

    // A second show skips the windows already marked shown.
    op("show", [&] { windows->showProjectionWindows("again"); });
    EXPECT_EQ(checks.back(), (std::pair<std::string, std::size_t> { "again", 1 }));

    // The road's text reaches a language window.
    auto id = store->OnSourceCommit("你好。", true);
    road->updateAudienceDisplay("英语", "Hello.", "", id, true, false);
    uitest::pump(queue);
    auto w = windows->languageWindow("英语");
    w->resize({ 600, 120 });
    // The typewriter reveal runs on the manual clock.
    EXPECT_TRUE(TestDriver::instance().runUntil([&] {
        clock.advance(std::chrono::milliseconds(100));
        return TestDriver::instance().shownTexts(*w) == std::vector<std::string> { "Hello." };
    }, 200));
}

TEST_F(SubtitleWindowsGui, DeselectedAndHiddenLanguages)
{
    op("proj_window_toggle", [&] { windows->showProjectionWindows("toggle"); });
    auto id = store->OnSourceCommit("一。", true);
    road->updateAudienceDisplay("泰语", "หนึ่ง", "", id, true, false);
    uitest::pump(queue);

    // Deselected: hidden, blanked, kept in the order.
    targets = { "英语" };
    op("sync_language_windows:target_lang_dialog_confirm", [&] { windows->resyncLanguageWindows(); });
    uitest::pump(queue);
    EXPECT_FALSE(visible("泰语"));
    // Deselecting hides the window and empties its text but keeps its place, so a language
    // selected again returns to the same position.
    EXPECT_EQ(windows->displayLanguages(), (std::vector<std::string> { "英语", "泰语" }));
    TestDriver::instance().runFrames(2);
    EXPECT_TRUE(TestDriver::instance().shownTexts(*windows->languageWindow("泰语")).empty());
    EXPECT_EQ(live.forgotten, 1);
    EXPECT_EQ(single.rebuilt, targets);

    // Selected again: the same window comes back.
    auto before = windows->languageWindow("泰语");
    targets = { "英语", "泰语" };
    op("sync", [&] { windows->syncLanguageWindows(); });
    EXPECT_TRUE(visible("泰语"));
    EXPECT_EQ(windows->languageWindow("泰语"), before);

    // Hidden by the operator: sync hides it, show skips it, arrival does not show it.
    hide.setTranslationHidden("泰语", true);
    op("proj_hide_translation:泰语", [&] { windows->syncLanguageWindows(); });
    EXPECT_FALSE(visible("泰语"));
    op("show", [&] { windows->showProjectionWindows("toggle"); });
    EXPECT_FALSE(visible("泰语"));
    EXPECT_FALSE(windows->languageWindowStillWanted("泰语"));
    op("arrival", [&] { windows->showTranslationWindowOnArrival("泰语"); });
    EXPECT_FALSE(visible("泰语"));
    EXPECT_TRUE(visible("英语"));
}

TEST_F(SubtitleWindowsGui, HiddenSpeakerAndCloseIntercepts)
{
    hide.setHideSpeaker(true);
    op("proj_window_toggle", [&] { windows->showProjectionWindows("toggle"); });
    EXPECT_FALSE(windows->speakerToolkitWindow()->visible());
    EXPECT_TRUE(windows->projectionVisible());
    EXPECT_EQ(checks.back().second, 2u) << "no target for the hidden speaker window";
    hide.setHideSpeaker(false);

    // Closing a language window hides only it.
    windows->languageWindow("英语")->requestClose();
    TestDriver::instance().runFrames(1);
    EXPECT_FALSE(visible("英语"));
    EXPECT_FALSE(windows->languageWindowShown("英语"));
    EXPECT_TRUE(visible("泰语"));
    EXPECT_FALSE(windows->languageWindow("英语")->closed());

    // Closing the speaker window hides them all and saves the switch off.
    prefs.SetBool("ui.proj_window_visible", true);
    windows->speakerToolkitWindow()->requestClose();
    TestDriver::instance().runFrames(1);
    EXPECT_FALSE(visible("泰语"));
    EXPECT_FALSE(windows->projectionVisible());
    EXPECT_FALSE(prefs.BoolWithFallback("ui.proj_window_visible", true));
    EXPECT_EQ(caption, "字幕投屏：隐藏");
    EXPECT_FALSE(windows->speakerToolkitWindow()->closed());
}

TEST_F(SubtitleWindowsGui, SingleWindowModeMakesDisplaysWithoutWindows)
{
    // The mode has to be on before the show, which then rebuilds and shows the single window and
    // leaves the separate ones hidden.
    single.enabled = true;
    op("show", [&] { windows->showProjectionWindows("toggle"); });
    EXPECT_TRUE(single.shown);
    EXPECT_EQ(single.rebuilt, targets);
    EXPECT_FALSE(windows->speakerToolkitWindow()->visible());

    // A display made in single-window mode has no window; the road draws it
    // and its row.
    op("ensure", [&] { windows->ensureTranslationWindow("英语"); });
    EXPECT_TRUE(windows->hasDisplay("英语"));
    EXPECT_FALSE(windows->hasLanguageWindow("英语"));
    road->showProjectionTranslationImmediate("英语", "Hi");
    uitest::pump(queue);
    EXPECT_EQ(single.log.back(), "lang 英语 Hi/|");

    // Nothing wanted: the single window is not shown.
    single.shown = false;
    hide.setHideSpeaker(true);
    hide.setTranslationHidden("英语", true);
    hide.setTranslationHidden("泰语", true);
    op("show", [&] { windows->showProjectionWindows("toggle"); });
    EXPECT_FALSE(single.shown);
    hide.setHideSpeaker(false);

    // Mode off: the next show makes the windows, the display kept.
    auto display = windows->languageDisplay("英语");
    single.enabled = false;
    hide.setTranslationHidden("英语", false);
    op("show", [&] { windows->showProjectionWindows("single_window_mode_toggle"); });
    EXPECT_TRUE(visible("英语"));
    EXPECT_EQ(windows->languageDisplay("英语"), display);
}

TEST_F(SubtitleWindowsGui, HoverTextsLabelsAndKeys)
{
    struct Case {
        std::string speaker;
        std::string hover, rowLabel;
    };
    // An empty speaker language shortens the hover text to the bare word, while the row label
    // keeps its dash. The empty language name passed to rowLabel stands for the speaker's row.
    const Case cases[] = { { "", "原文", "原文 - " }, { "英语", "原文：英语", "原文 - 英语" } };
    for (const Case& c : cases) {
        speaker.language = c.speaker;
        EXPECT_EQ(windows->sourceWindowHoverText(), c.hover);
        EXPECT_EQ(windows->rowLabel(""), c.rowLabel);
        EXPECT_EQ(windows->rowLabel("泰语"), "泰语");
    }
    hide.setHideSpeaker(true);
    // The speaker's row follows the hide-speaker rule, and a translation row does not.
    EXPECT_TRUE(windows->rowHidden(""));
    EXPECT_FALSE(windows->rowHidden("泰语"));
    windows->setSourceWindowTitle();
    EXPECT_EQ(windows->speakerToolkitWindow()->title(), "原文窗口");
}

namespace {

// Keeps just the latest text, so a test sees the last message and not the ones before it.
struct RecordingStatus final : StatusLine {
    std::string text;
    void setStatusText(const std::string& t) override { text = t; }
};

struct SwitchesGui : SubtitleWindowsGui {
    RecordingStatus status;
    // Shared by the live fake and the background fake, so one list shows the order of events
    // across both.
    std::vector<std::string> cleared;
    FakeBackground background;
    FakeWindowOptions options;
    std::unique_ptr<ProjectionSwitches> switches;
    std::unique_ptr<ProjectionControls> controls;
    std::shared_ptr<toolkit::Window> main;

    void SetUp() override
    {
        SubtitleWindowsGui::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be
        // checked again here before the missing windows are used.
        if (IsSkipped())
            return;
        makeSwitches();
    }
    // Can be called again within a test to get new switches on the same windows and preferences,
    // as after a program start.
    void makeSwitches()
    {
        // The controls go before the switches they reach.
        controls.reset();
        ProjectionSwitchesParts d;
        d.windows = windows.get();
        d.hide = &hide;
        d.single = &single;
        d.windowOps = ops.get();
        d.prefs = &prefs;
        d.status = &status;
        live.cleared = &cleared;
        d.live = &live;
        background.events = &cleared;
        d.background = &background;
        // Applying window options fails by default here, which lets a test see that the failure
        // reaches the status line.
        options.answer = core::fail("SetLayeredWindowAttributes failed");
        d.windowOptions = &options;
        switches = std::make_unique<ProjectionSwitches>(std::move(d));
        // The main window is kept when the switches are rebuilt; only the controls in it are made
        // anew.
        if (!main) {
            main = TestDriver::instance().app().newWindow("控制台");
            main->resize({ 600, 400 });
            main->show();
        }
        controls = std::make_unique<ProjectionControls>(*switches, hide, main.get(), [] { });
    }
    void TearDown() override
    {
        // Null if the test was skipped before makeSwitches ran.
        if (main)
            main->close();
        SubtitleWindowsGui::TearDown();
    }
    // Waits for the operations posted so far.
    void drain() { op("barrier", [] { }); }
};

} // namespace

TEST_F(SwitchesGui, ProjectionToggleShowsHidesAndSaves)
{
    controls->projectionButton->tap();
    // The tap only posts the operation to the worker. Without the drain, the checks could run
    // before the windows change.
    drain();
    EXPECT_TRUE(windows->projectionVisible());
    // The fallback is the opposite of the expected value, here and in the matching check below, so
    // a key that was not written fails the test.
    EXPECT_TRUE(prefs.BoolWithFallback("ui.proj_window_visible", false));
    EXPECT_EQ(checks.back().first, "toggle");
    EXPECT_EQ(caption, "字幕投屏：显示");
    EXPECT_TRUE(visible("英语"));

    switches->toggleProjectionWindows();
    drain();
    EXPECT_FALSE(windows->projectionVisible());
    EXPECT_FALSE(visible("英语"));
    EXPECT_FALSE(windows->languageWindowShown("英语"));
    EXPECT_FALSE(prefs.BoolWithFallback("ui.proj_window_visible", true));
    EXPECT_EQ(caption, "字幕投屏：隐藏");
}

TEST_F(SwitchesGui, SingleWindowModeSwapsTheWindowsWhileShown)
{
    // While the projection is off only the mode changes.
    controls->singleWindowButton.Button->tap();
    EXPECT_TRUE(single.enabled);
    EXPECT_FALSE(single.shown);
    EXPECT_EQ(controls->singleWindowButton.Button->text(), "开启");
    switches->toggleSingleWindowMode();
    EXPECT_EQ(controls->singleWindowButton.Button->text(), "关闭");

    switches->toggleProjectionWindows();
    drain();
    switches->toggleSingleWindowMode();
    // No drain is needed after this toggle: the swap between the two kinds of window is complete
    // when the call returns.
    EXPECT_TRUE(single.shown);
    EXPECT_FALSE(visible("英语"));
    EXPECT_FALSE(windows->speakerToolkitWindow()->visible());
    // Swapping window kinds does not count as hiding. The projection stays on although the
    // separate windows are gone.
    EXPECT_TRUE(windows->projectionVisible());

    switches->toggleSingleWindowMode();
    EXPECT_FALSE(single.shown);
    EXPECT_TRUE(visible("英语"));
    EXPECT_TRUE(windows->projectionVisible());
}

TEST_F(SwitchesGui, HidingTranslationsCountsSortsAndHidesTheWindow)
{
    switches->toggleProjectionWindows();
    drain();
    controls->showHideTranslationPopup();
    TestDriver::instance().runFrames(1);
    // Looked up by its text in the main window, where the pop-up is shown, so the test follows the
    // same route as the operator.
    auto popupCheck = TestDriver::instance().find<toolkit::Check>(
        *main, [](toolkit::Check& c) { return c.text() == "泰语"; });
    ASSERT_NE(popupCheck, nullptr);
    popupCheck->setChecked(true);
    drain();
    EXPECT_EQ(controls->hideTranslationButton->text(), "隐藏译文窗口(1)");
    EXPECT_EQ(controls->hideTranslationButton->iconName(), "checkbox-checked");
    EXPECT_FALSE(visible("泰语"));
    EXPECT_TRUE(visible("英语"));

    switches->setTranslationWindowHidden("英语", true);
    drain();
    std::vector<std::string> want { "泰语", "英语" };
    // The expected order is computed, not written out, because the saved list follows plain string
    // order, which is not obvious for these names. The entries are joined by a line break.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(prefs.StringWithFallback("ui.proj_hidden_trans_langs", ""), want[0] + "\n" + want[1]);
    switches->setTranslationWindowHidden("泰语", false);
    drain();
    EXPECT_EQ(prefs.StringWithFallback("ui.proj_hidden_trans_langs", ""), "英语");
    EXPECT_TRUE(visible("泰语"));

    // No target language: the pop-up says so.
    targets.clear();
    controls->showHideTranslationPopup();
    TestDriver::instance().runFrames(1);
    EXPECT_NE(TestDriver::instance().find<toolkit::Label>(
                  *main, [](toolkit::Label& l) { return l.text() == "还没有选翻译语言。"; }),
        nullptr);
    // The target selection's refresh also refreshes the caption.
    controls->refreshHideTranslationButton();
    // 英语 is still hidden and still saved, yet the caption has no number and the box is unticked,
    // because only languages that are current targets are counted.
    EXPECT_EQ(controls->hideTranslationButton->text(), "隐藏译文窗口");
    EXPECT_EQ(controls->hideTranslationButton->iconName(), "checkbox");
}

TEST_F(SwitchesGui, TheHideTranslationsButtonPaintsItsMarkCheckedAndUnchecked)
{
    auto host = TestDriver::instance().app().newWindow("隐藏译文窗口");
    // The button gets a window of its own, so a capture contains nothing else that could change
    // between pictures.
    host->setContent(controls->hideTranslationButton);
    host->resize({ 200, 48 });
    host->show();
    // How many pixels two pictures of the button differ in.
    auto differing = [](const toolkit::RgbaImage& a, const toolkit::RgbaImage& b) {
        // Pictures of different sizes cannot be compared pixel by pixel, so they are reported as
        // differing by 1048576 pixels.
        if (a.pixels.size() != b.pixels.size())
            return 1 << 20;
        int n = 0;
        // Four bytes make one pixel, and only the first two channels are compared. Differences of
        // 50 and 20 add up to 70 and count; 30 and 20 add up to 50 and are passed over as slight
        // variation.
        for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4)
            if (std::abs(int(a.pixels[i]) - b.pixels[i]) + std::abs(int(a.pixels[i + 1]) - b.pixels[i + 1]) > 60)
                ++n;
        return n;
    };
    switches->toggleProjectionWindows();
    drain();
    controls->refreshHideTranslationButton();
    auto unchecked = TestDriver::instance().capture(*host);
    switches->setTranslationWindowHidden("泰语", true);
    drain();
    controls->refreshHideTranslationButton();
    auto checked = TestDriver::instance().capture(*host);
    // The same captions without any icon: what differs is the mark alone.
    controls->hideTranslationButton->setIcon(std::string());
    auto bare = TestDriver::instance().capture(*host);
    // The checked caption carries a count and the unchecked one does not. Each picture therefore
    // needs a bare partner with its own caption, or the digits would be counted as part of the
    // mark.
    controls->hideTranslationButton->setText("隐藏译文窗口");
    auto bareUnchecked = TestDriver::instance().capture(*host);
    EXPECT_GT(differing(unchecked, bareUnchecked), 20) << "an empty box is painted";
    EXPECT_GT(differing(checked, bare), 20) << "a ticked box is painted";
    EXPECT_NE(differing(checked, bare), differing(unchecked, bareUnchecked)) << "the two marks differ";
    host->close();
}

TEST_F(SwitchesGui, HideSpeakerAndClearScreen)
{
    switches->toggleProjectionWindows();
    drain();
    // Setting the check box calls its handler, which saves the choice and posts the window change,
    // hence the drain.
    controls->hideSpeakerCheck->setChecked(true);
    drain();
    EXPECT_TRUE(prefs.BoolWithFallback("ui.proj_hide_source", false));
    EXPECT_FALSE(windows->speakerToolkitWindow()->visible());
    controls->hideSpeakerCheck->setChecked(false);
    drain();
    EXPECT_TRUE(windows->speakerToolkitWindow()->visible());
    EXPECT_EQ(checks.back().first, "unhide_source_window");

    controls->clearButton->tap();
    // The order is part of the check, and these entries are there without a drain, so clearing
    // runs within the tap itself.
    EXPECT_EQ(cleared, (std::vector<std::string> { "box", "translation", "recognized", "last_applied", "live" }));
    EXPECT_EQ(single.log.back(), "clear_source");
    EXPECT_EQ(status.text, "状态：已清屏");
}

TEST_F(SwitchesGui, AfterLoginTheSavedSwitchCountsOnce)
{
    // Saved off, never switched on: nothing shown; the background mark is cleared.
    switches->restoreProjectionAfterLogin();
    EXPECT_FALSE(windows->projectionVisible());
    EXPECT_EQ(cleared.back(), "background_mark_cleared");
    EXPECT_EQ(status.text, "状态：翻译框窗口选项应用失败 - SetLayeredWindowAttributes failed");

    // Saved on: the first login shows, a later one does not unless switched on.
    prefs.SetBool("ui.proj_window_visible", true);
    // New switches stand for a new start of the program. The earlier ones have already been
    // through a login, and only the first login counts the saved value.
    makeSwitches();
    background.wanted = true;
    switches->restoreProjectionAfterLogin();
    EXPECT_TRUE(windows->projectionVisible());
    EXPECT_EQ(checks.back().first, "after_login");
    EXPECT_EQ(cleared.back(), "background_shown");
    // The windows are hidden directly, not through the switches, so the login that follows finds
    // the projection off and has to leave it off.
    windows->hideShownWindows(false);
    switches->restoreProjectionAfterLogin();
    EXPECT_FALSE(windows->projectionVisible());
    // Switching on by hand is what lets a later login show the projection again.
    switches->toggleProjectionWindows();
    drain();
    switches->restoreProjectionAfterLogin();
    EXPECT_TRUE(windows->projectionVisible());
}

TEST_F(SubtitleWindowsGui, FirstArrivalShowsALanguageWindowOnce)
{
    HideRules& rules = hide;
    TranslationDisplayAdapter displays(*road, *windows, rules, nullptr);
    // The policy keeps a pointer to displays, so displays is declared first and outlives it.
    ArrivalWindowPolicy policy(&displays, ops.get());
    targets = { "英语" };
    op("proj_window_toggle", [&] { windows->showProjectionWindows("toggle"); });
    // 泰语 is not a target here, so the show above passed it over. This makes its window without
    // showing it, which is the state a first translation finds.
    op("ensure", [&] { displays.ensureTranslationWindow("泰语"); });
    EXPECT_FALSE(visible("泰语"));

    policy.translationArrived("泰语");
    // An empty operation that waits its turn on the worker. When it returns, whatever the arrival
    // posted before it has run.
    op("barrier", [] { });
    EXPECT_TRUE(visible("泰语"));
    EXPECT_TRUE(displays.languageWindowShown("泰语"));
    EXPECT_EQ(checks.back(), (std::pair<std::string, std::size_t> { "translation_arrival", 1 }));
    EXPECT_NE(std::find(geometry.calls.begin(), geometry.calls.end(), "bounds_later proj_trans_泰语"),
        geometry.calls.end());

    // Later arrivals only refresh the window's options.
    auto before = checks.size();
    policy.translationArrived("泰语");
    op("barrier", [] { });
    // An unchanged count means the second arrival asked for no new visibility check, so the window
    // was not shown a second time.
    EXPECT_EQ(checks.size(), before);

    // A hidden language is not shown on its first translation.
    op("ensure", [&] { displays.ensureTranslationWindow("日语"); });
    hide.setTranslationHidden("日语", true);
    policy.translationArrived("日语");
    op("barrier", [] { });
    EXPECT_FALSE(visible("日语"));
}

TEST_F(SubtitleWindowsGui, SaveDialogRaisesTheMainWindowFourTimes)
{
    auto main = TestDriver::instance().app().newWindow("控制台");
    mainWindow = main.get();
    // The fake window control has to know the window and have it marked ready before it is asked
    // to raise it.
    native.add(main.get(), "main");
    native.setReady(main.get(), true);
    auto raises = [&] {
        auto calls = native.calls();
        return std::count(calls.begin(), calls.end(), "raiseAndFocus main");
    };
    // Taken before the call, so the loop can wait for each new sleep by number.
    const auto sleeps = clock.sleepsStarted();
    windows->raiseAfterSaveDialog();
    EXPECT_EQ(raises(), 1);
    for (int i = 1; i <= 3; ++i) {
        // The clock may move only once the next pause has begun; otherwise the step would be lost
        // and the sleeper would wait for time that has already passed. One raise at once and three
        // pauses of 500 ms put the raises at 0, 500, 1000 and 1500 ms.
        ASSERT_TRUE(clock.waitForSleepsStarted(sleeps + i));
        clock.advance(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(TestDriver::instance().runUntil([&] {
        // The later raises arrive as UI tasks, so the queue is pumped at each attempt until the
        // fourth has been counted.
        queue.pumpUITasks();
        return raises() == 4;
    }));
    main->close();
}
