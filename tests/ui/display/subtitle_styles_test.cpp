/*
 * Drives SubtitleStyles against the fakes that StyleWorld supplies: a display port that records
 * calls, in-memory preferences, a recording status line, a hand-moved clock and a queue of UI
 * tasks. A typical test calls a setter or toggle, then compares the saved preference, the status
 * text and the style that reached the port. Deferred work runs when the test pumps the UI queue or
 * drains the window operation queue, so that step has to come before the checks that depend on it.
 * The font tests also work on real files in a temporary directory, because the language font
 * configuration is read, set aside and rewritten on disk.
 */
#include <gtest/gtest.h>

#include "internal/ui/runtime/StatusWords.h"

#include <fstream>
#include <future>

#include "internal/core/Files.h"
#include "internal/translate/Languages.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/look/ColorPrefs.h"
#include "tests/FileFaults.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/display/StyleFakes.h"

using namespace ui;
using namespace style_test;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so styles goes before ops and the raw queue pointer it
// was given through the context stays valid for as long as styles exists.
struct StylesFixture : StyleWorld {
    std::shared_ptr<WindowOpQueue> ops;
    std::unique_ptr<SubtitleStyles> styles;

    // The display modes applied beyond the windows, recorded.
    struct Changes final : LookChangePort {
        // Stays empty unless a test passes a callback. The check in applyDisplayModeProfile
        // matters because calling an empty std::function throws.
        std::function<void(DisplayMode)> modeApplied;
        void reinstallFontTheme() override { }
        void applyDisplayModeProfile(DisplayMode mode) override
        {
            if (modeApplied)
                modeApplied(mode);
        }
    } changes;

    // Without withQueue, ops stays null and the context is built with a null queue; the tests
    // about refitting window heights ask for a real worker. The context has to be complete, with
    // changes attached, before it is moved into SubtitleStyles.
    explicit StylesFixture(bool withQueue = false, std::function<void(DisplayMode)> modeApplied = {})
    {
        if (withQueue)
            ops = newWindowOpQueue();
        auto ctx = styleContext(ops.get());
        changes.modeApplied = std::move(modeApplied);
        ctx.changes = &changes;
        styles = std::make_unique<SubtitleStyles>(std::move(ctx));
    }
    // Call this before the font list is read. The contents need not be a font, because the tests
    // that use this helper compare labels, file names and paths.
    void addFont(const std::string& name)
    {
        std::filesystem::create_directories(dir.path / "assets/disFonts");
        std::ofstream(dir.path / "assets/disFonts" / name) << "not really a font";
    }
};

} // namespace

TEST(SubtitleStyles, StateLoadsDefaultsOlderKeysAndClampsLines)
{
    MapPrefs prefs;
    // With nothing stored, the load has to yield a complete style by itself: 36 for the size,
    // three lines, shadow on, opaque background.
    auto s = loadSubtitleStyleState(prefs);
    EXPECT_EQ(s.committed, (RGBA { 255, 255, 255, 255 }));
    EXPECT_EQ(s.live, (RGBA { 255, 230, 140, 255 }));
    EXPECT_EQ(s.background, (RGBA { 12, 12, 12, 255 }));
    EXPECT_EQ(s.shadow, (RGBA { 0, 0, 0, 180 }));
    EXPECT_TRUE(s.shadowOn);
    EXPECT_EQ(s.textSize, 36);
    EXPECT_EQ(s.visibleLines, 3);
    EXPECT_FALSE(s.transparencyOn());

    // Both colours sit under older keys here. The line count of 0 is below the minimum and loads
    // as 1, and an opacity of 0.2 is what makes transparencyOn() true.
    prefs.values["ui.text_color"] = "#112233";
    prefs.values["ui.background_color"] = "#445566";
    prefs.values["ui.proj_visible_lines"] = "0";
    prefs.values["ui.overlay_opacity"] = "0.2";
    s = loadSubtitleStyleState(prefs);
    EXPECT_EQ(s.committed, (RGBA { 0x11, 0x22, 0x33, 255 }));
    EXPECT_EQ(s.background, (RGBA { 0x44, 0x55, 0x66, 255 }));
    EXPECT_EQ(prefs.values["ui.proj_text_color"], "#112233") << "the older key moves to the new one";
    EXPECT_EQ(s.visibleLines, 1);
    EXPECT_TRUE(s.transparencyOn());
}

TEST(SubtitleStyles, LanguagesUseTheirOverridesTheSpeakerNeverDoes)
{
    StylesFixture f;
    f.port.languages = { "英语", "泰语", "日语" };
    // Save takes the language, then the lines, then the size, and 0 means that value is not
    // overridden. So (0, 48) gives 英语 size 48 with the general three lines, and (5, 0) gives 泰语
    // five lines with the general size 36.
    f.overrides.Save("英语", 0, 48); // size only
    f.overrides.Save("泰语", 5, 0); // lines only
    f.overrides.Save("中文", 7, 60); // the speaker's language
    f.styles->applySubtitleStyle();

    // 中文 has an override of 7 lines and size 60, yet the speaker's display keeps 36 and 3.
    // Overrides apply to translation displays, even when one is stored under the speaker's own
    // language.
    EXPECT_EQ(f.port.speakerStyle.textSize, 36);
    EXPECT_EQ(f.port.speakerStyle.visibleLines, 3);
    EXPECT_EQ(f.port.speakerStyle.padding, 12);
    EXPECT_EQ(f.port.speakerStyle.placeholderColor, (RGBA { 140, 148, 163, 180 }));
    EXPECT_EQ(f.port.speakerStyle.shadowOffsetX, 2);
    EXPECT_TRUE(f.port.speakerStyle.shadowEnabled);
    // The compact flag depends on the resulting line count: it is expected at three lines and not
    // at five. 日语 has no override and shows the general values unchanged.
    struct Case {
        const char* lang;
        float size;
        int lines;
        bool compact;
    } cases[] = { { "英语", 48, 3, true }, { "泰语", 36, 5, false }, { "日语", 36, 3, true } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // at() throws for a language that was not styled, which fails the test; operator[] would
        // insert a default style and hide the omission.
        auto& st = f.port.langStyles.at(c.lang);
        EXPECT_EQ(st.textSize, c.size);
        EXPECT_EQ(st.visibleLines, c.lines);
        EXPECT_EQ(st.compactLineMetrics, c.compact);
        EXPECT_EQ(st.backgroundColor, (RGBA { 12, 12, 12, 255 }));
    }
    auto calls = f.port.takeCalls();
    // One call for the speaker, three for the languages and the closing singleRefresh make five.
    // The assertion stops the test before the indexing below could run past the end.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "styleSpeaker");
    EXPECT_EQ(calls[1], "styleLanguage 英语");
    EXPECT_EQ(calls[3], "styleLanguage 日语");
    EXPECT_EQ(calls.back(), "singleRefresh");
}

TEST(SubtitleStyles, TransparencyKeysEveryBackgroundAndRollsBackOnFailure)
{
    StylesFixture f;
    // This answer makes applying the window opacity fail until it is cleared further down, so the
    // first toggle takes the rollback path.
    f.options.answer = core::fail("no compositor");
    f.port.languages = { "英语" };

    f.styles->toggleWindowTransparency();
    EXPECT_FALSE(f.styles->state().transparencyOn());
    EXPECT_EQ(f.prefs.values["ui.overlay_opacity"], "1");
    // The failed toggle makes two attempts: 0.2 to switch transparency on, then 1.0 to put the
    // windows back. The background window is refreshed twice as well, and the preference ends at
    // 1, so screen, state and stored value agree again.
    EXPECT_EQ(f.options.opacities, (std::vector<double> { 0.2, 1.0 }));
    EXPECT_EQ(f.background.refreshes, 2);
    EXPECT_EQ(f.status.last(), "状态：窗口透明切换失败 - no compositor");
    EXPECT_EQ(f.port.speakerStyle.backgroundColor, (RGBA { 12, 12, 12, 255 }));
    EXPECT_EQ(f.styles->transparencyCaption().text, "窗口透明：关闭");

    // A default answer means success, so the same toggle now goes through and keeps 0.2.
    f.options.answer = {};
    f.styles->toggleWindowTransparency();
    EXPECT_TRUE(f.styles->state().transparencyOn());
    EXPECT_EQ(f.prefs.values["ui.overlay_opacity"], "0.2");
    EXPECT_EQ(f.status.last(), "状态：窗口透明已开启");
    // While transparency is on, the displays are painted in the key colour in place of the stored
    // background. The stored colour has to survive this, since it comes back when transparency
    // goes off.
    EXPECT_EQ(f.port.speakerStyle.backgroundColor, SubtitleColourKey);
    EXPECT_EQ(f.port.langStyles.at("英语").backgroundColor, SubtitleColourKey);
    auto caption = f.styles->transparencyCaption();
    EXPECT_EQ(caption.text, "窗口透明：开启");
    EXPECT_TRUE(caption.high);
    // The background swatches still select the stored colour.
    EXPECT_EQ(f.styles->color(ColorRow::Background), (RGBA { 12, 12, 12, 255 }));

    f.styles->toggleWindowTransparency();
    EXPECT_EQ(f.status.last(), "状态：窗口透明已关闭");
}

TEST(SubtitleStyles, LaterAppliesCoalesceIntoOneTask)
{
    StylesFixture f;
    f.styles->setTextSize(96);
    f.styles->setTextSize(40);
    // A fractional slider value becomes a whole number of lines with a minimum of one, so 0.3
    // gives 1.
    f.styles->setVisibleLines(0.3);
    f.styles->applySubtitleStyleLater();
    // Three setters and one explicit request leave a single queued task. It takes the style as it
    // stands when it runs, not when it was requested, which is why size 40 arrives below and 96 is
    // never applied.
    EXPECT_EQ(f.ui.depth(), 1u);
    EXPECT_EQ(f.port.speakerStyled, 0);
    f.ui.pumpUITasks();
    EXPECT_EQ(f.port.speakerStyled, 1);
    EXPECT_EQ(f.port.speakerStyle.textSize, 40);
    EXPECT_EQ(f.port.speakerStyle.visibleLines, 1);
    // Once run, the next request queues again.
    f.styles->applySubtitleStyleLater();
    EXPECT_EQ(f.ui.depth(), 1u);
}

TEST(SubtitleStyles, SliderSettersSaveLabelAndReport)
{
    StylesFixture f;
    // Saving, the label and the status text are immediate. Only the restyling waits in the UI
    // queue, so nothing has to be pumped before these checks.
    f.styles->setTextSize(96);
    EXPECT_EQ(f.prefs.values["ui.proj_text_size"], "96");
    EXPECT_EQ(f.styles->textSizeLabel(), "字号：96");
    EXPECT_EQ(f.status.last(), "状态：字号已调整到 96");
    f.styles->setVisibleLines(1);
    EXPECT_EQ(f.prefs.values["ui.proj_visible_lines"], "1");
    EXPECT_EQ(f.styles->visibleLinesLabel(), "显示行数：1");
    EXPECT_EQ(f.status.last(), "状态：显示行数已调整到 1");
    // Out of range input is clamped rather than refused: -3 saves 1. The next call shows that
    // fractions are not cut off, since 4.6 saves 5.
    f.styles->setVisibleLines(-3);
    EXPECT_EQ(f.prefs.values["ui.proj_visible_lines"], "1");
    f.styles->setVisibleLines(4.6);
    EXPECT_EQ(f.prefs.values["ui.proj_visible_lines"], "5");
}

TEST(SubtitleStyles, HeightsRefitAtMostEveryHundredMilliseconds)
{
    // The refit runs on the window operation worker, so this test needs the real queue.
    StylesFixture f(true);
    f.port.languages = { "英语", "泰语" };
    // The empty name stands for the speaker's window. The ids are invented handles, and 泰语 is left
    // out on purpose so that one target language has no window to fit.
    f.port.windows = { { "", reinterpret_cast<WindowId>(1) }, { "英语", reinterpret_cast<WindowId>(2) } };

    // The worker is held, so the second request finds the first one pending.
    std::promise<void> release;
    // The gate is a shared_future because a queued function has to be copyable, and a plain future
    // can only be moved.
    f.ops->Enqueue("hold", [gate = release.get_future().share()] { gate.wait(); });
    f.styles->applySubtitleWindowHeights();
    f.styles->applySubtitleWindowHeights();
    release.set_value();
    // Do returns after its own operation has run. Operations run in order, so by then the refit
    // queued earlier has finished and its calls can be read.
    ASSERT_TRUE(f.ops->Do("drain", [] { }));
    EXPECT_EQ(f.port.callsNamed("fit"), (std::vector<std::string> { "fit speaker", "fit 英语" }))
        << "a language without a window is skipped";
    f.port.takeCalls();

    // 30 ms later a second request waits for the rest of the 100 ms.
    f.clock.advance(30ms);
    // The number of sleeps is taken before the request, so the wait below can tell that the worker
    // has reached its pause. Moving the clock sooner would race with the worker working out how
    // long to wait.
    auto sleeps = f.clock.sleepsStarted();
    f.styles->applySubtitleWindowHeights();
    ASSERT_TRUE(f.clock.waitForSleepsStarted(sleeps + 1, std::chrono::minutes(1)));
    EXPECT_TRUE(f.port.callsNamed("fit").empty());
    f.styles->applySubtitleWindowHeights(); // coalesced into the waiting refit
    // The last refit was at 0 ms. 30 + 69 makes 99 ms, still too early, and the further 1 ms
    // completes the 100.
    f.clock.advance(69ms);
    EXPECT_TRUE(f.port.callsNamed("fit").empty());
    f.clock.advance(1ms);
    ASSERT_TRUE(f.ops->Do("drain", [] { }));
    // Two calls are one round, the speaker and 英语. The request made during the wait added no
    // second round.
    EXPECT_EQ(f.port.callsNamed("fit").size(), 2u);
}

TEST(SubtitleStyles, ALookDestroyedWhileARefitWaitsEndsItAndQueuedWorkDoesNothing)
{
    StylesFixture f(true);
    // The first refit runs at once and starts the 100 ms interval, so the second request below is
    // certain to wait.
    f.styles->applySubtitleWindowHeights();
    ASSERT_TRUE(f.ops->Do("drain", [] { }));
    f.port.takeCalls();
    auto sleeps = f.clock.sleepsStarted();
    f.styles->applySubtitleWindowHeights();
    ASSERT_TRUE(f.clock.waitForSleepsStarted(sleeps + 1, std::chrono::minutes(1)));
    // This leaves a UI task queued as well, so the reset has to deal with both kinds of pending
    // work: an operation asleep on the worker and a task not yet run.
    f.styles->applySubtitleStyleLater();
    f.styles.reset(); // wakes the refit without the clock moving
    // This returns only if the sleeping refit has ended. The clock has not moved, so it must have
    // been woken by the destruction.
    ASSERT_TRUE(f.ops->Do("drain", [] { }));
    // The queued task still runs here, after its owner is gone, and must notice that and leave the
    // port alone.
    f.ui.pumpUITasks();
    EXPECT_TRUE(f.port.takeCalls().empty());
}

TEST(SubtitleStyles, WindowHeightLookup)
{
    StylesFixture f;
    auto speaker = reinterpret_cast<WindowId>(1), english = reinterpret_cast<WindowId>(2);
    f.port.languages = { "英语" };
    f.port.windows = { { "", speaker }, { "英语", english } };
    EXPECT_EQ(f.styles->subtitleWindowHeightFor(speaker), 100.f);
    // size() counts bytes, and the fake's height follows it: 英语 is two characters of three UTF-8
    // bytes, so the expected height is 206.
    EXPECT_EQ(f.styles->subtitleWindowHeightFor(english), 200.f + std::string("英语").size());
    // An unknown window and a null one both give nullopt, not a height of zero, so the caller can
    // tell "not a subtitle window" from a real height.
    EXPECT_EQ(f.styles->subtitleWindowHeightFor(reinterpret_cast<WindowId>(3)), std::nullopt);
    EXPECT_EQ(f.styles->subtitleWindowHeightFor(nullptr), std::nullopt);
}

TEST(SubtitleStyles, ClearAndRefreshReachEveryDisplay)
{
    StylesFixture f;
    f.port.languages = { "英语", "泰语" };
    f.styles->clearSubtitleDisplays();
    // takeCalls also empties the record, so the second comparison sees just the refresh. Both
    // lists fix the order: the source comes first, then the languages in target order.
    EXPECT_EQ(f.port.takeCalls(),
        (std::vector<std::string> { "clearSpeaker", "clearSingleSource", "clear 英语", "clear 泰语" }));
    f.styles->refreshTranslationDisplays();
    EXPECT_EQ(f.port.takeCalls(), (std::vector<std::string> { "updateSource", "redraw 英语", "redraw 泰语" }));
}

TEST(SubtitleStyles, ColourRowsSaveReportAndLabel)
{
    StylesFixture f;
    std::vector<StyleChange> changes;
    // The returned subscription has to be kept in a variable. Dropping it would end the listener
    // at once and leave changes empty.
    auto listening = f.styles->addListener([&](StyleChange c) { changes.push_back(c); });
    struct Case {
        ColorRow row;
        const char* key;
        const char* label;
        const char* status;
    } cases[] = {
        { ColorRow::Committed, "ui.proj_text_color", "定稿文字色：#E63946", "状态：定稿文字颜色已更新" },
        { ColorRow::Live, "ui.proj_live_color", "进行中文字色：#E63946", "状态：进行中文字颜色已更新" },
        { ColorRow::Background, "ui.proj_bg_color", "背景色：#E63946", "状态：背景颜色已更新" },
    };
    for (auto& c : cases) {
        // 230, 57, 70 is E6, 39, 46 in hexadecimal. For these three rows the stored text has no
        // alpha part.
        f.styles->chooseColor(c.row, { 230, 57, 70, 255 });
        EXPECT_EQ(f.prefs.values[c.key], "#E63946");
        EXPECT_EQ(f.styles->colorRowLabel(c.row), c.label);
        EXPECT_EQ(f.status.last(), c.status);
    }
    EXPECT_EQ(f.port.speakerStyle.committedColor, (RGBA { 230, 57, 70, 255 }));
    EXPECT_EQ(changes, (std::vector<StyleChange>(3, StyleChange::Color)));
}

TEST(SubtitleStyles, AListenerEndsWithItsSubscription)
{
    StylesFixture f;
    int heard = 0;
    auto kept = f.styles->addListener([&](StyleChange) { ++heard; });
    {
        // Adding 100 makes a wrong call easy to see: heard would be 101 below instead of 1.
        auto dropped = f.styles->addListener([&](StyleChange) { heard += 100; });
    }
    f.styles->chooseColor(ColorRow::Committed, { 1, 2, 3, 255 });
    EXPECT_EQ(heard, 1) << "a listener whose subscription went hears nothing";
    kept.reset();
    f.styles->chooseColor(ColorRow::Live, { 1, 2, 3, 255 });
    EXPECT_EQ(heard, 1);

    // A subscription that outlives the look ends without touching it.
    auto late = f.styles->addListener([&](StyleChange) { ++heard; });
    // The look goes first and the subscription second, the reverse of the usual order, so late
    // must not reach back into the destroyed object.
    f.styles.reset();
    late.reset();
    EXPECT_EQ(heard, 1);
}

TEST(SubtitleStyles, ShadowColourKeepsItsAlphaAndTheSwitchReports)
{
    StylesFixture f;
    // The alpha of 200 is neither opaque nor the default 180, so a save that dropped it or fell
    // back to the default would be noticed.
    f.styles->setShadowColor({ 10, 20, 30, 200 });
    EXPECT_EQ(f.port.speakerStyle.shadowColor, (RGBA { 10, 20, 30, 200 }));
    EXPECT_EQ(f.status.last(), "状态：字幕阴影颜色已更新");
    // Loading a new state from the same preferences stands in for a restart.
    EXPECT_EQ(loadSubtitleStyleState(f.prefs).shadow, (RGBA { 10, 20, 30, 200 }))
        << "a translucent shadow survives a restart";
    auto calls = f.port.takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "updateSource"), 1);
    // One colour change styles the speaker's display twice but redraws the source text once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "styleSpeaker"), 2);

    EXPECT_EQ(f.styles->shadowCaption().text, "阴影：开");
    f.styles->toggleSubtitleShadow();
    EXPECT_FALSE(f.port.speakerStyle.shadowEnabled);
    EXPECT_EQ(f.prefs.values["ui.shadow_enabled"], "false");
    EXPECT_EQ(f.status.last(), "状态：字幕阴影已关闭");
    EXPECT_EQ(f.styles->shadowCaption().text, "阴影：关");
    EXPECT_FALSE(f.styles->shadowCaption().high);
    f.styles->toggleSubtitleShadow();
    EXPECT_EQ(f.status.last(), "状态：字幕阴影已开启");
}

TEST(SubtitleStyles, DisplayFontChoiceKeepsTheBackgroundWindowRect)
{
    WindowBounds rect { 5, 6, 700, 90, true };
    StylesFixture f;
    // The background window starts at a known rectangle, and each accepted font choice has to put
    // that same rectangle back.
    f.background.rect = rect;
    std::vector<WindowBounds>& restored = f.background.restored;
    f.addFont("Alpha.ttf");
    f.styles->refreshDisplayFontList();
    // Labels are file names without their extension, with the entry for the default font first.
    EXPECT_EQ(f.styles->fontLabels(), (std::vector<std::string> { "默认", "Alpha" }));

    // A label that is not in the list is ignored entirely: no port call, no status text and, as
    // the last check shows, no rectangle restored.
    f.styles->onDisplayFontSelected("Nope");
    EXPECT_TRUE(f.port.takeCalls().empty());
    EXPECT_TRUE(f.status.texts.empty());

    f.styles->onDisplayFontSelected("Alpha");
    // The preference holds the file name with its extension, not the label shown to the user.
    // Choosing the default stores an empty string.
    EXPECT_EQ(f.prefs.values["ui.display_font"], "Alpha.ttf");
    EXPECT_EQ(f.status.last(), "状态：翻译框显示字体已切换为 Alpha");
    EXPECT_EQ(f.styles->initialDisplayFontLabel(), "Alpha");
    f.styles->onDisplayFontSelected("默认");
    EXPECT_EQ(f.prefs.values["ui.display_font"], "");
    EXPECT_EQ(f.status.last(), "状态：翻译框显示字体已恢复默认");
    EXPECT_EQ(f.port.callsNamed("refreshAll").size(), 2u);
    EXPECT_EQ(restored, (std::vector<WindowBounds> { rect, rect }));
}

TEST(SubtitleStyles, LanguageFontsSlotsLabelsAndSaving)
{
    StylesFixture f;
    f.addFont("Alpha.ttf");
    f.addFont("beta.otf");
    f.styles->startFonts();
    ASSERT_TRUE(std::filesystem::exists(f.dir.path / "language_fonts.json")) << "start-up creates the file";

    // Slots go to languages in the order they are first asked for.
    auto targets = translate::supportedTargetLanguages();
    // Asking for a slot assigns it, so this loop fixes the numbering that the checks below rely
    // on. 中文 gets 1000 and 菲律宾语 gets 1020, and the next unknown label therefore takes 1021.
    for (auto& l : targets)
        f.styles->languageTabWidthID(l);
    EXPECT_EQ(f.styles->languageTabWidthID("中文"), 1000);
    EXPECT_EQ(f.styles->languageTabWidthID("菲律宾语"), 1020);
    // A blank label gets 0, which is not a slot, and uses up no number.
    EXPECT_EQ(f.styles->languageTabWidthID("  "), 0);
    EXPECT_EQ(f.styles->languageTabWidthID("Klingon"), 1021);
    // Unknown labels are matched without regard to case, so this finds the slot given to
    // "Klingon".
    EXPECT_EQ(f.styles->languageTabWidthID("klingon"), 1021);
    EXPECT_EQ(f.styles->languageTabWidthID("English"), f.styles->languageTabWidthID("英语"))
        << "two labels of one language share a slot";

    EXPECT_EQ(f.styles->languageDisplayFontLabel("英语"), "默认");
    f.styles->saveLanguageDisplayFont("英语", "Alpha");
    EXPECT_EQ(f.styles->languageDisplayFontLabel("英语"), "Alpha");
    EXPECT_EQ(f.styles->resolveLanguageDisplayFont("英语"), (f.dir.path / "assets/disFonts/Alpha.ttf").string());
    // Read back from disk, not from memory. The entry is stored under the language code, so 英语 is
    // found as "en".
    EXPECT_EQ(loadLanguageFontConfig(core::Environment {}, (f.dir.path / "language_fonts.json").string()).get("en"), "Alpha.ttf");
    EXPECT_EQ(f.port.speakerStyled, 1) << "a font choice re-applies the style";

    // A file that has left the font folders.
    ASSERT_TRUE(updateLanguageFontConfig(core::Environment {}, (f.dir.path / "language_fonts.json").string(),
        f.styles->languageFontConfig(), [](LanguageFontConfig& c) { c.set("泰语", "Gone.ttf"); }));
    f.styles->reloadLanguageFontConfig();
    // The label keeps the missing file's name, so the user can see what was chosen, while the
    // resolved path is empty and the display gets no font path.
    EXPECT_EQ(f.styles->languageDisplayFontLabel("泰语"), "Gone.ttf (未找到)");
    EXPECT_EQ(f.styles->resolveLanguageDisplayFont("泰语"), "");
    f.port.languages = { "泰语" };
    f.styles->applySubtitleStyle();
    EXPECT_EQ(f.port.langStyles.at("泰语").fontPath, "");
    // Saving the not-found label back changes nothing; "默认" removes it.
    f.styles->saveLanguageDisplayFont("泰语", "Gone.ttf (未找到)");
    EXPECT_EQ(f.styles->languageFontConfig().get("泰语"), "Gone.ttf");
    f.styles->saveLanguageDisplayFont("泰语", "默认");
    EXPECT_EQ(f.styles->languageFontConfig().get("泰语"), "");

    // A configuration that no longer parses is set aside, logged, and the
    // one in memory kept.
    std::ofstream(f.dir.path / "language_fonts.json") << "{ not json";
    // The capture has to exist before the reload, or the line it logs would be missed.
    LogCapture log;
    f.styles->reloadLanguageFontConfig();
    EXPECT_EQ(log.grep("[lang-font-config] reload:").size(), 1u);
    // The broken text is kept byte for byte under the .bad name, so whatever the user wrote can
    // still be recovered.
    EXPECT_EQ(core::readFile(f.dir.path / "language_fonts.json.bad").value(), "{ not json");
    EXPECT_EQ(f.styles->languageDisplayFontLabel("英语"), "Alpha");
}

// The user's copy does not decode (it holds the fonts of the user's other
// languages) or cannot be read by the user: it is set aside whole at start.
// Mended while the program runs (put back with the bad entry fixed, or made
// readable), the next pick is saved over what the mended file holds: the
// other languages' fonts stay, and no failure is held.
TEST(SubtitleStyles, AFontPickKeepsTheOtherLanguagesOfAFileMendedWhileRunning)
{
    // The number 5 stands where a font name belongs. That one entry makes the whole file fail to
    // decode, though the other two are good.
    const std::string users = R"({"version":1,"languages":{"en":"UserEnglish.ttf","th":"UserThai.ttf","ja":5}})";
    const std::string mended = R"({"version":1,"languages":{"en":"UserEnglish.ttf","th":"UserThai.ttf"}})";
    for (bool unreadable : { false, true }) {
        SCOPED_TRACE(unreadable ? "unreadable" : "damaged");
        StylesFixture f;
        f.addFont("Alpha.ttf");
        const auto path = f.dir.path / "language_fonts.json";
        // In the unreadable case the contents are already good and only the permissions are wrong.
        // In the damaged case the permissions are opened again straight away, so only the contents
        // are wrong.
        filefaults::makeUnreadable(path, unreadable ? mended : users);
        if (!unreadable)
            std::filesystem::permissions(path, std::filesystem::perms(0644));
        {
            // The restriction covers just the start-up call. The mending below runs outside it,
            // because it has to change and rename the file.
            filefaults::HeldByPermissions held;
            f.styles->startFonts();
        }
        // Mended: the bad entry fixed, or the root-owned file made readable,
        // and put back where the program keeps it.
        const auto bad = std::filesystem::path(path.string() + ".bad");
        ASSERT_TRUE(std::filesystem::exists(bad)) << "set aside at start";
        if (unreadable)
            std::filesystem::permissions(bad, std::filesystem::perms(0644));
        std::filesystem::rename(bad, path);
        if (!unreadable) {
            ASSERT_TRUE(core::writeFileAtomic(path, mended));
        }
        // Nothing reloads the configuration between the mending and this pick, so the save itself
        // has to read the file again. Writing out the copy in memory would lose the entry for
        // "th".
        f.styles->saveLanguageDisplayFont("英语", "Alpha");
        EXPECT_EQ(f.styles->languageDisplayFontLabel("英语"), "Alpha") << "the pick shows";
        const auto kept = loadLanguageFontConfig(core::Environment {}, path.string());
        EXPECT_EQ(kept.get("en"), "Alpha.ttf");
        EXPECT_EQ(kept.get("th"), "UserThai.ttf") << "the other languages' fonts are kept";
        // The text after << is evaluated only when the check fails, that is, when held has an
        // entry, so held[0] is not read from an empty list.
        EXPECT_TRUE(f.status.held.empty()) << f.status.held[0];
    }
}

// A pick the disk has no room for: the pick shows for this run, the file
// stays as it was, and the status line holds why at every pick that fails,
// until one is saved, which lets it go.
TEST(SubtitleStyles, AFontPickTheDiskCannotKeepIsHeldUntilOneIsSaved)
{
    std::string why;
    {
        TempDir disk;
        const auto path = disk.path / "language_fonts.json";
        const std::string good = R"({"version":1,"languages":{"th":"UserThai.ttf"}})";
        // The first function puts the good file in place while there is still room; the second
        // makes its picks with the disk full. The returned text is empty when the body could run,
        // and otherwise says why it could not.
        why = filefaults::onFullDisk(disk.path, 64 << 10, [&] { ASSERT_TRUE(core::writeFileAtomic(path, good)); }, [&] {
            StyleWorld w;
            auto ctx = w.styleContext();
            // Only the configuration file is placed on the full disk. The font goes into the
            // world's own directory, where there is still room to write it.
            ctx.languageFontConfigPath = path.string();
            std::filesystem::create_directories(w.dir.path / "assets/disFonts");
            std::ofstream(w.dir.path / "assets/disFonts/Alpha.ttf") << "not really a font";
            SubtitleStyles styles(std::move(ctx));
            styles.startFonts();
            styles.saveLanguageDisplayFont("英语", "Alpha");
            // The same pick again, to show that a repeated failure is reported a second time and
            // not swallowed as already known.
            styles.saveLanguageDisplayFont("英语", "Alpha");
            ASSERT_EQ(w.status.held.size(), 2u) << "the second failure is told again";
            EXPECT_EQ(w.status.held[0], w.status.held[1]);
            EXPECT_TRUE(w.status.held[0].starts_with("状态：语言字体未保存 - ")) << w.status.held[0];
            EXPECT_NE(w.status.held[0].find("磁盘已满"), std::string::npos) << w.status.held[0];
            EXPECT_EQ(core::readFile(path).value(), good);
            // Room again: the next pick is saved and the failure let go.
            std::filesystem::remove(disk.path / ".filler");
            styles.saveLanguageDisplayFont("英语", "Alpha");
            // The released text has to equal the held one, since that is how the status line knows
            // which message to let go.
            EXPECT_EQ(w.status.released, std::vector<std::string> { w.status.held[0] });
            EXPECT_EQ(loadLanguageFontConfig(core::Environment {}, path.string()).get("th"), "UserThai.ttf");
        });
    }
    if (!why.empty())
        ST_SKIP_WITHOUT_SMALL_DISK(why);
}

// The file broken by hand while the program runs, and found so when the
// language styles are read again: the operator hears which file and that
// this run's picks stay, until the file reads again or a save replaces it.
TEST(SubtitleStyles, AFontFileBrokenDuringTheRunIsToldUntilItReadsAgain)
{
    StyleWorld w;
    auto ctx = w.styleContext();
    const auto path = w.dir.path / "language_fonts.json";
    ASSERT_TRUE(core::writeFileAtomic(path, R"({"version":1,"languages":{"th":"UserThai.ttf"}})"));
    SubtitleStyles styles(std::move(ctx));
    styles.startFonts();
    // The JSON breaks off in the middle of a key, as a file cut short would.
    ASSERT_TRUE(core::writeFileAtomic(path, R"({"version":1,"langu)"));
    styles.reloadLanguageFontConfig();
    // Asserted, not just expected, because held.back() below needs at least one entry.
    ASSERT_EQ(w.status.failingCount(), 1u);
    const std::string told = w.status.held.back();
    EXPECT_TRUE(told.starts_with("状态：语言字体配置文件 " + path.string() + " 读不了（")) << told;
    EXPECT_NE(told.find("这次选的字体照常使用"), std::string::npos) << told;
    EXPECT_TRUE(ui::statusTextReadable(told)) << told;
    // Mended: read again, the failure is over.
    ASSERT_TRUE(core::writeFileAtomic(path, R"({"version":1,"languages":{"th":"UserThai.ttf"}})"));
    styles.reloadLanguageFontConfig();
    EXPECT_EQ(w.status.failingCount(), 0u);
}

TEST(SubtitleStyles, DisplayModeSelectionSavesAppliesAndLogs)
{
    std::vector<DisplayMode> applied;
    StylesFixture f(false, [&](DisplayMode m) { applied.push_back(m); });
    LogCapture log;
    // The label is recognised despite the spaces around it.
    f.styles->onDisplayModeSelected(" 跟读 ");
    EXPECT_EQ(LoadDisplayMode(&f.prefs), DisplayMode::FollowRead);
    // An unknown label is not ignored: it selects projection, and that is saved, applied and
    // logged like a regular choice.
    f.styles->onDisplayModeSelected("anything");
    EXPECT_EQ(LoadDisplayMode(&f.prefs), DisplayMode::Projection);
    EXPECT_EQ(applied, (std::vector<DisplayMode> { DisplayMode::FollowRead, DisplayMode::Projection }));
    EXPECT_EQ(log.grep("[display_mode] switched to follow_read").size(), 1u);
    EXPECT_EQ(log.grep("[display_mode] switched to projection").size(), 1u);
}

TEST(SubtitleStyles, TopMostCaptionFollowsThePreference)
{
    StylesFixture f;
    EXPECT_EQ(f.styles->topMostCaption().text, "窗口置顶：关闭");
    // The preference is changed directly, without telling styles, so the caption has to read it on
    // each call instead of keeping a copy.
    f.prefs.SetBool("ui.overlay_top_most", true);
    EXPECT_EQ(f.styles->topMostCaption().text, "窗口置顶：开启");
    EXPECT_TRUE(f.styles->topMostCaption().high);
}

namespace {

// A base theme without fonts of its own. A font returned by AppFontTheme in the test below must
// therefore come from a language slot, and a null result means the slot is empty.
class NoBaseTheme final : public BaseTheme {
public:
    std::optional<RGBA> Color(std::string_view, std::string_view) const override { return std::nullopt; }
    float Size(std::string_view) const override { return 14; }
    FontResourcePtr Font(const TextStyle&) const override { return nullptr; }
};

} // namespace

TEST(SubtitleStyles, FontStartUpBindsEveryTargetLanguagesSlotInTheTheme)
{
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // A real installed font is used here instead of addFont's text stub, and the test is skipped
    // where there is none.
    if (!std::filesystem::exists(dejavu))
        GTEST_SKIP() << "no DejaVu font to bind";
    StyleWorld w;
    std::filesystem::create_directories(w.dir.path / "assets/disFonts");
    std::filesystem::copy_file(dejavu, w.dir.path / "assets/disFonts/Deja.ttf");
    // Written before startFonts, so that start-up finds both entries: one to bind to its slot and
    // one to drop.
    ASSERT_TRUE(updateLanguageFontConfig(core::Environment {}, (w.dir.path / "language_fonts.json").string(), {},
        [](LanguageFontConfig& cfg) {
            cfg.set("泰语", "Deja.ttf");
            cfg.set("中文", "NotoSansSC-Bold.ttf"); // the old default, dropped once
        }));
    AppFontTheme theme(std::make_shared<NoBaseTheme>(), {});
    auto ctx = w.styleContext();
    ctx.theme = &theme;
    SubtitleStyles styles(ctx);
    styles.startFonts();

    EXPECT_EQ(styles.languageFontConfig().get("中文"), "");
    EXPECT_EQ(w.prefs.values["ui.zh_font_default_migrated"], "true");
    int thai = styles.languageTabWidthID("泰语");
    EXPECT_GE(thai, 1000);
    TextStyle slotted;
    // The slot number travels in tabWidth. The theme takes a text style with such a value as a
    // request for the font bound to that slot.
    slotted.tabWidth = thai;
    ASSERT_NE(theme.Font(slotted), nullptr);
    EXPECT_EQ(theme.Font(slotted)->name, "Deja.ttf");
    slotted.tabWidth = styles.languageTabWidthID("英语");
    EXPECT_EQ(theme.Font(slotted), nullptr) << "a language without a font has an empty slot";

    // Choosing "默认" for 泰语 empties its slot again.
    styles.saveLanguageDisplayFont("泰语", "默认");
    slotted.tabWidth = thai;
    EXPECT_EQ(theme.Font(slotted), nullptr);
}
