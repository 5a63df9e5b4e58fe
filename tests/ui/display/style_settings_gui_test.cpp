/*
 * Drives the style settings windows and the background picture window on a real display: widgets
 * are tapped or set, frames are run, and then captions, stored preferences and status texts are
 * checked. The fixture joins a main window, one look object and the settings windows built on it,
 * so a change made in one window reaches the preferences and shows up in the others. Work posted
 * as a UI task stays in its queue until a test pumps it. Tests that change what is read at
 * construction rebuild the look or the windows, always dropping the windows first because they
 * were built on the look.
 */
#include <gtest/gtest.h>

#include "internal/ui/display/BackgroundImageWindow.h"
#include "internal/ui/display/StyleSettingsWindows.h"
#include "internal/ui/runtime/WindowDiagLabel.h"
#include "internal/ui/look/ColorSwatch.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/display/StyleFakes.h"
#include "toolkit/image/Decode.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Slider.h"

using namespace ui;
using namespace style_test;
using toolkit::test::TestDriver;

namespace {

// The settings windows' owner: a fixed language list, the status texts kept,
// the display mode at start when one is given.
struct FakeSettingsOwner final : StyleSettingsPort {
    // The first entry takes the speaker's place and the rest act as translation targets. Tests
    // change this list while the window is open and then tap the refresh button, so it is read
    // again at that moment.
    std::vector<std::string> langs { "中文", "英语", "泰语" };
    std::vector<std::string> langStatus;
    std::optional<DisplayMode> mode;
    std::optional<std::vector<std::string>> langStyleLanguages() const override { return langs; }
    bool takeLangStyleStatus(const std::string& s) override
    {
        langStatus.push_back(s);
        return true;
    }
    std::optional<DisplayMode> displayMode() const override { return mode; }
};

// The two references are short names for the owner's own vectors, so owner has to be declared
// before them. The styles come before the windows because the windows are constructed from them
// and must go first.
struct SettingsFixture : StyleWorld {
    FakeSettingsOwner owner;
    std::vector<std::string>& langs = owner.langs;
    std::vector<std::string>& langStatus = owner.langStatus;
    std::shared_ptr<toolkit::Window> main;
    std::unique_ptr<SubtitleStyles> styles;
    std::unique_ptr<StyleSettingsWindows> windows;

    // The settings windows receive the plain address of owner, so owner has to outlive them. The
    // two frames let the main window appear before a test opens anything beside it.
    SettingsFixture()
    {
        auto& d = TestDriver::instance();
        main = d.app().newWindow("control");
        main->resize({ 300, 200 });
        main->show();
        styles = std::make_unique<SubtitleStyles>(styleContext());
        windows = std::make_unique<StyleSettingsWindows>(d.app(), main, *styles, overrides, &owner);
        d.runFrames(2);
    }
    ~SettingsFixture()
    {
        // Windows a test never opened, or already toggled shut, come back null here and are
        // skipped. Open ones are closed while the object that manages them still exists; only then
        // is it dropped.
        for (auto w : { windows->displayStyleWindow(), windows->subtitleSettingsWindow(),
                 windows->colorSettingsWindow(), windows->langStyleWindow() })
            if (w)
                w->close();
        windows.reset();
        main->close();
        TestDriver::instance().runFrames(2);
    }
};

// Collects the objects of one type in the order the canvas walk meets them, and the tests index
// the result by that order. The cast also accepts derived types. An empty predicate lets each
// object of the type through.
template<class T>
std::vector<std::shared_ptr<T>> findAll(toolkit::Window& w, const std::function<bool(T&)>& pred = {})
{
    std::vector<std::shared_ptr<T>> out;
    w.canvas().walk([&](const toolkit::ObjectPtr& o, toolkit::Position) {
        if (auto t = std::dynamic_pointer_cast<T>(o); t && (!pred || pred(*t)))
            out.push_back(t);
    });
    return out;
}

// Looks for a shown text equal to the whole string, so a longer text that merely contains it does
// not count.
bool showsText(toolkit::Window& w, const std::string& text)
{
    auto texts = TestDriver::instance().shownTexts(w);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST(StyleSettingsWindows, ChangesInOneWindowShowInTheOthers)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = TestDriver::instance();
    SettingsFixture f;
    f.windows->toggleDisplayStyleWindow();
    f.windows->toggleColorSettingsWindow();
    f.windows->toggleSubtitleSettingsWindow();
    d.runFrames(3);
    auto style = f.windows->displayStyleWindow();
    auto colors = f.windows->colorSettingsWindow();
    auto subtitle = f.windows->subtitleSettingsWindow();
    ASSERT_TRUE(style && colors && subtitle);
    EXPECT_EQ(style->title(), "显示样式");
    EXPECT_TRUE(d.findByCaption(*style, "字号：36"));
    EXPECT_TRUE(d.findByCaption(*style, "投屏模式"));
    EXPECT_TRUE(d.findByCaption(*colors, "定稿文字色：#FFFFFF"));

    // A swatch tapped in the colour window.
    auto swatches = findAll<ColorSwatch>(*colors);
    // The exact count guards the indexes used below: if a row of swatches were added or removed,
    // index 0 or 29 could mean a different colour group.
    ASSERT_EQ(swatches.size(), 30u);
    d.tap(swatches[0]);
    d.runFrames(2);
    EXPECT_EQ(f.status.last(), "状态：定稿文字颜色已更新");
    EXPECT_EQ(f.prefs.values["ui.proj_text_color"], "#E63946");
    EXPECT_TRUE(d.findByCaption(*style, "定稿文字色：#E63946")) << "the other window follows";
    auto styleSwatches = findAll<ColorSwatch>(*style);
    ASSERT_EQ(styleSwatches.size(), 30u);
    // Both windows list their swatches in the same order, so index 0 here is the colour tapped in
    // the other window. The selection mark must move with the preference, not only with a tap in
    // this window.
    EXPECT_TRUE(styleSwatches[0]->selectedNow());
    EXPECT_FALSE(styleSwatches[1]->selectedNow());
    EXPECT_TRUE(styleSwatches[20 + 9]->selectedNow() == false);

    // The size slider of the small window moves the big window's slider.
    auto sliders = findAll<toolkit::Slider>(*subtitle);
    ASSERT_EQ(sliders.size(), 2u);
    // The small window has two sliders, with the text size first. Setting the value from code has
    // to run the change handler just as a drag would, since the preference and the other window
    // are checked next.
    sliders[0]->setValue(96);
    d.runFrames(2);
    EXPECT_EQ(f.prefs.values["ui.proj_text_size"], "96");
    EXPECT_TRUE(d.findByCaption(*style, "字号：96"));
    EXPECT_EQ(findAll<toolkit::Slider>(*style)[0]->value(), 96);
    // Moving the big window's slider to 96 must not run its own change handler into the look. If
    // it did, the same status would be reported twice, and two windows could keep answering each
    // other.
    EXPECT_EQ(std::count(f.status.texts.begin(), f.status.texts.end(), "状态：字号已调整到 96"), 1)
        << "the follower does not set the size again";

    // The shadow button's caption in both windows.
    ASSERT_TRUE(d.tapCaption(*colors, "阴影：开"));
    d.runFrames(2);
    EXPECT_TRUE(d.findByCaption(*style, "阴影：关"));
    EXPECT_EQ(f.status.last(), "状态：字幕阴影已关闭");

    // The toggle closes what it opened.
    f.windows->toggleColorSettingsWindow();
    d.runFrames(2);
    EXPECT_EQ(f.windows->colorSettingsWindow(), nullptr);
    // The pointer taken before the toggle still reaches the window object, which shows that it was
    // really closed and not just forgotten by its owner.
    EXPECT_TRUE(colors->closed());
}

TEST(StyleSettingsWindows, ColourPickerOnASmallWindowGrowsItAndShrinksItBack)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = TestDriver::instance();
    SettingsFixture f;
    f.windows->toggleSubtitleSettingsWindow();
    d.runFrames(2);
    auto small = f.windows->subtitleSettingsWindow();
    ASSERT_TRUE(small);
    auto before = small->canvas().size();
    // The window has to start narrower than the 560 the dialog asks for; otherwise the growth
    // checked below would hold without anything being resized.
    ASSERT_LT(before.width, 560);
    auto anchor = d.findByCaption(*small, "语言单独样式配置");
    ASSERT_TRUE(anchor);
    std::optional<RGBA> picked;
    // The anchor is a widget inside the small window, and that is where the dialog is expected to
    // appear. The callback fills picked only when a colour is chosen, so an empty optional later
    // proves that cancelling reports nothing.
    f.windows->showColorPickerDialog(anchor, "阴影颜色", "选择字幕阴影颜色", RGBA { 0, 0, 0, 200 },
        [&](RGBA c) { picked = c; });
    d.runFrames(3);
    EXPECT_GE(small->canvas().size().width, 560);
    EXPECT_GE(small->canvas().size().height, 560);
    EXPECT_TRUE(d.findByCaption(*small, "阴影颜色") || showsText(*small, "阴影颜色"));
    // The dialog's button caption depends on the toolkit's language. The second tap is tried only
    // when the first caption was not found.
    ASSERT_TRUE(d.tapCaption(*small, "Cancel") || d.tapCaption(*small, "取消"));
    d.runFrames(3);
    EXPECT_FALSE(picked);
    EXPECT_EQ(small->canvas().size(), before);
}

TEST(LangStyleWindow, CaptionsSlidersResetAndTheToggle)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = TestDriver::instance();
    SettingsFixture f;
    f.windows->toggleLangStyleWindow();
    d.runFrames(3);
    auto win = f.windows->langStyleWindow();
    ASSERT_TRUE(win);
    EXPECT_EQ(win->title(), "语言字幕样式配置");
    EXPECT_TRUE(d.findByCaption(*win, "全局默认：字号=36  行数=3"));
    EXPECT_TRUE(d.findByCaption(*win, "英语: 字号=36 行数=3 (全局)"));
    EXPECT_TRUE(d.findByCaption(*win, "刷新语言列表"));

    // Slider order: per language, size then lines.
    auto sliders = findAll<toolkit::Slider>(*win);
    // Three languages with two sliders each. Slider 2 * i is the size of language i and 2 * i + 1
    // its line count, so index 4 is the size slider of the third language.
    ASSERT_EQ(sliders.size(), 6u);
    EXPECT_EQ(sliders[4]->min(), 18);
    EXPECT_EQ(sliders[4]->max(), 72);
    sliders[4]->setValue(48); // 泰语's size
    d.runFrames(2);
    EXPECT_EQ(f.prefs.values["ui.lang_style_泰语_text_size"], "48");
    // A stored 0 stands for "use the global value": the caption still shows 3 lines although only
    // the size was set. The reset further down writes the same 0 for the size.
    EXPECT_EQ(f.prefs.values["ui.lang_style_泰语_visible_lines"], "0");
    EXPECT_TRUE(d.findByCaption(*win, "泰语: 字号=48 行数=3 (自定义)"));
    EXPECT_TRUE(d.findByCaption(*win, "字号：48"));
    // The queue is deliberately not pumped before this check, so its depth counts the style tasks
    // requested so far.
    EXPECT_EQ(f.ui.depth(), 1u) << "one coalesced style task";

    auto resets = findAll<toolkit::Button>(*win, [](toolkit::Button& b) { return b.text() == "恢复全局"; });
    ASSERT_EQ(resets.size(), 3u);
    // The third block lies below the scroll area's fold: its button is
    // pressed by its handler.
    resets[2]->tapHandler()();
    d.runFrames(2);
    EXPECT_EQ(f.prefs.values["ui.lang_style_泰语_text_size"], "0");
    EXPECT_TRUE(d.findByCaption(*win, "泰语: 字号=36 行数=3 (全局)"));
    ASSERT_FALSE(f.langStatus.empty());
    EXPECT_EQ(f.langStatus.back(), "状态：泰语 已恢复为全局默认样式");

    // Without targets only the speaker's block follows the header.
    f.langs = { "中文" };
    // The assignment goes through the reference into the owner, but the open window learns of it
    // only when the refresh button asks for the list again. One language leaves one block, hence
    // two sliders.
    ASSERT_TRUE(d.tapCaption(*win, "刷新语言列表"));
    d.runFrames(2);
    EXPECT_EQ(findAll<toolkit::Slider>(*win).size(), 2u);
    f.langs.clear();
    ASSERT_TRUE(d.tapCaption(*win, "刷新语言列表"));
    d.runFrames(2);
    EXPECT_TRUE(d.findByCaption(*win, "暂无翻译语言，请先选择目标语言"));

    // The next tap closes the window.
    f.windows->toggleLangStyleWindow();
    d.runFrames(2);
    EXPECT_EQ(f.windows->langStyleWindow(), nullptr);
}

TEST(BackgroundImageWindowGui, TiledPictureFillsTheWindowAndClearingLeavesItTransparent)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = TestDriver::instance();
    TempDir dir;
    // A 2 × 2 picture: red on the left column, blue on the right.
    toolkit::RgbaImage pic(2, 2);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* l = pic.at(0, y);
        l[0] = 220, l[3] = 255;
        std::uint8_t* r = pic.at(1, y);
        r[2] = 220, r[3] = 255;
    }
    auto path = (dir.path / "tile.png").string();
    ASSERT_TRUE(toolkit::writePng(pic, path));

    MapPrefs prefs;
    // The path and mode are in place before the window is created, because the first load starts
    // from them.
    prefs.values["ui.background_image_window_path"] = path;
    prefs.values["ui.background_image_window_mode"] = "平铺";
    FakeStatus status;
    UITaskQueue ui;
    core::ManualClock clock;
    // With the inline clock the background tasks run on this thread when the clock is driven, so
    // the test needs no waiting.
    core::TaskRunner tasks({ .inlineClock = &clock });
    BackgroundImageParts ctx;
    ctx.prefs = &prefs;
    ctx.status = &status;
    ctx.ui = &ui;
    ctx.tasks = &tasks;
    WindowDiagLabels labels;
    auto made = createBackgroundImageWindow(d.app(), ctx, &labels);
    auto& bg = *made;
    // The order matters: running the clock lets the loading task finish, and pumping afterwards
    // runs what it posted for the UI thread. The other way round the posted work would stay
    // queued.
    clock.runUntilIdle();
    ui.pumpUITasks();
    ASSERT_TRUE(bg.host() && bg.host()->toolkitWindow());
    toolkit::Window* win = bg.host()->toolkitWindow();
    EXPECT_EQ(win->title(), "背景图窗口");
    EXPECT_EQ(labels.of(win), "background_image");
    win->show();
    d.runFrames(3);
    auto img = d.capture(*win);
    ASSERT_GT(img.width, 40);
    int y = img.height / 2;
    // Tiled columns alternate red and blue in canvas pixels.
    int reds = 0, blues = 0;
    // Tiles two pixels wide give about 20 red and 20 blue columns out of 40. Asking for more than
    // 10 of each leaves room for blended pixels at the borders.
    for (int x = 0; x < 40; ++x) {
        auto c = img.color(x, y);
        reds += c.r > 150 && c.b < 80;
        blues += c.b > 150 && c.r < 80;
    }
    EXPECT_GT(reds, 10);
    EXPECT_GT(blues, 10);

    bg.onBackgroundImageModeSelected("拉伸");
    d.runFrames(2);
    img = d.capture(*win);
    // Stretched, the picture has a single red half and a single blue half. The samples lie just
    // inside the two edges, far from the blend in the middle.
    auto left = img.color(2, img.height / 2), right = img.color(img.width - 3, img.height / 2);
    EXPECT_GT(left.r, 150);
    EXPECT_GT(right.b, 150);

    bg.clearBackgroundImage();
    d.runFrames(2);
    img = d.capture(*win);
    auto mid = img.color(img.width / 2, img.height / 2);
    EXPECT_LT(mid.r, 100) << "no picture is painted";
    EXPECT_LT(mid.b, 100);
    win->close();
    d.runFrames(2);
}

TEST(StyleSettingsWindows, StartSelectionsRunBothHandlersOnceAndButtonsShowTheirState)
{
    TOOLKIT_REQUIRE_DISPLAY();
    SettingsFixture f;
    f.prefs.values["ui.display_mode"] = "follow_read";
    f.prefs.values["ui.overlay_opacity"] = "0.2";
    // The look reads its preferences when it is made.
    f.windows.reset();
    f.styles = std::make_unique<SubtitleStyles>(f.styleContext());
    f.owner.mode = DisplayMode::FollowRead;
    f.windows = std::make_unique<StyleSettingsWindows>(TestDriver::instance().app(), f.main, *f.styles, f.overrides,
        &f.owner);
    f.windows->startSelections();
    EXPECT_EQ(LoadDisplayMode(&f.prefs), DisplayMode::FollowRead);
    EXPECT_EQ(f.prefs.values["ui.display_font"], "");
    EXPECT_EQ(f.status.last(), "状态：翻译框显示字体已恢复默认");
    // Two start selections are made, the display mode and the font, yet only one full refresh may
    // reach the port.
    EXPECT_EQ(f.port.callsNamed("refreshAll").size(), 1u);

    EXPECT_EQ(f.windows->transparencyButton()->text(), "窗口透明：开启");
    EXPECT_EQ(f.windows->transparencyButton()->importance(), toolkit::Importance::High);
    EXPECT_EQ(f.windows->topMostButton()->text(), "窗口置顶：关闭");
    EXPECT_FALSE(f.windows->singleWindowSettingsButton()->visible()) << "no single window, no button";
    // The change comes from the look, not from a click on the button, so the button must follow
    // the state itself. It does so at once, without a frame in between.
    f.styles->toggleWindowTransparency();
    EXPECT_EQ(f.windows->transparencyButton()->text(), "窗口透明：关闭");
}

TEST(LangStyleWindow, ByDefaultOffersTheSpeakerThenTheDisplaysAndReportsThroughAUITask)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = TestDriver::instance();
    SettingsFixture f;
    f.windows.reset();
    // Without an owner the languages come from the display port instead: its speaker language
    // first, then its list.
    f.windows = std::make_unique<StyleSettingsWindows>(d.app(), f.main, *f.styles, f.overrides, nullptr);
    f.port.speaker = "日语";
    f.port.languages = { "英语" };
    f.windows->toggleLangStyleWindow();
    d.runFrames(3);
    auto win = f.windows->langStyleWindow();
    ASSERT_TRUE(win);
    EXPECT_TRUE(d.findByCaption(*win, "日语: 字号=36 行数=3 (全局)"));
    EXPECT_TRUE(d.findByCaption(*win, "英语: 字号=36 行数=3 (全局)"));
    auto resets = findAll<toolkit::Button>(*win, [](toolkit::Button& b) { return b.text() == "恢复全局"; });
    ASSERT_EQ(resets.size(), 2u);
    // Running the handler directly puts the status into the UI queue, and it becomes visible only
    // when that queue is pumped below.
    resets[1]->tapHandler()();
    EXPECT_NE(f.status.last(), "状态：英语 已恢复为全局默认样式") << "the status waits for its UI task";
    f.ui.pumpUITasks();
    EXPECT_EQ(f.status.last(), "状态：英语 已恢复为全局默认样式");
    f.windows->toggleLangStyleWindow();
    d.runFrames(2);
}
