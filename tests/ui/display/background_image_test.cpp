/*
 * Drives BackgroundImageWindow against fakes for its host, native window, preferences and status
 * line, and checks what the operator reads, what is stored and what the window holds. Choosing a
 * picture only starts a read in the task runner, and its answer comes back as a UI task, so a test
 * calls settle() before it looks at the picture, the path or the status. Stored state goes into
 * the preferences before make() and setUp(), which take it from there. Sizes come in two units,
 * native pixels in the preferences and content units at the host, and the geometry tests check the
 * passage between them.
 */
#include <gtest/gtest.h>

#include "internal/ui/runtime/StatusSources.h"

#include <array>
#include <fstream>
#include <thread>

#include "internal/core/TaskRunner.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/display/BackgroundImageWindow.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/display/StyleFakes.h"
#include "toolkit/UiContext.h"
#include "toolkit/image/Decode.h"

using namespace ui;
using namespace style_test;

namespace {

// An arbitrary handle shared by the fake host and the fake native window, so the facts set by
// nativeRect() are the ones the window reads through ctl.
const WindowId kWin = reinterpret_cast<WindowId>(0x10);

// Members are destroyed in reverse order: bg, declared last, goes first, while the fakes, the
// queue and the clock it holds pointers to still exist. A new member that bg points to belongs
// above it.
struct BackgroundFixture {
    toolkit::OwnUiContext toolkitContext;
    MapPrefs prefs;
    UITaskQueue ui;
    // Must stand above tasks, which takes its address when constructed.
    core::ManualClock clock;
    // Pictures are read in tasks run at settle().
    core::TaskRunner tasks { { .inlineClock = &clock } };
    FakeStatus status;
    platform::FakeWindowControl native;
    WindowCtl ctl { native };
    TempDir dir;
    // Borrowed: bg owns the host. It stays null in a fixture made only with make(false), so such a
    // test must not touch it.
    FakeImageHost* host = nullptr;
    std::vector<std::string> hookCalls;
    std::vector<std::string> diag;
    core::Result<> optionsAnswer;
    // Atomic because the restore task writes it while a test polls it. Zero means that no retry
    // has been asked for yet.
    std::atomic<int> retryWaitSeconds { 0 };
    // The window options: every call recorded; the restore runs in a UI task.
    struct Setup final : WindowSetupPort {
        BackgroundFixture& t;
        explicit Setup(BackgroundFixture& t_)
            : t(t_)
        {
        }
        core::Result<> applyWindowOptions(WindowId) override
        {
            t.hookCalls.push_back("apply");
            return t.optionsAnswer;
        }
        void applyWindowOptionsLater(WindowId) override { t.hookCalls.push_back("applyLater"); }
        void applyBorderlessLater(WindowId) override { t.hookCalls.push_back("borderlessLater"); }
        // The callback is dropped; the tests check only that the call was made.
        void setManualChangeCallbackLater(WindowId, std::function<void()>) override { t.hookCalls.push_back("manualLater"); }
        // Runs in the restore task: the restore itself goes to a UI task.
        void retryUntilWindowReady(WindowId, std::function<void()> fn, core::Duration wait, std::stop_token) override
        {
            // Queued before the seconds are stored: a test that sees a non-zero value knows that
            // the restore is already in the queue and that one pump runs it.
            t.ui.enqueueUI("restore", std::move(fn));
            // The cast cuts to whole seconds, so a wait below one second would read as zero, and a
            // test polling for it would never go on.
            t.retryWaitSeconds = int(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        }
    } setup { *this };
    std::unique_ptr<BackgroundImageWindow> bg;

    // The fake knows the window from here on, but it counts as ready only after nativeRect().
    // Until then a restore can size the content only.
    BackgroundFixture() { native.add(kWin, "bg"); }

    // Can be called again on the same fixture, as after a restart: the new window is built first,
    // then the assignment destroys the old one. Preferences, status texts and recorded hook calls
    // carry over.
    void make(bool withHost = true)
    {
        BackgroundImageParts ctx;
        ctx.prefs = &prefs;
        ctx.ctl = &ctl;
        ctx.clock = &clock;
        ctx.status = &status;
        ctx.ui = &ui;
        ctx.windowSetup = &setup;
        ctx.diag = [this](const std::string& l) { diag.push_back(l); };
        ctx.tasks = &tasks;
        ctx.reading.drawer = PICTURE_DRAWER;
        ctx.reading.clock = &clock;
        std::unique_ptr<FakeImageHost> h;
        if (withHost) {
            h = std::make_unique<FakeImageHost>(kWin);
            // Taken before h is moved into the window, which leaves h empty.
            host = h.get();
        }
        bg = std::make_unique<BackgroundImageWindow>(std::move(ctx), std::move(h));
    }
    // Runs the reads started so far and takes their answers.
    void settle()
    {
        // The order matters: running the clock performs the reads, which queue their answers for
        // the UI. Pumping first would leave those answers waiting.
        clock.runUntilIdle();
        ui.pumpUITasks();
    }
    // Writes an opaque picture of one colour. Only the size tells two of them apart, so tests give
    // them different widths and check picture()->width.
    std::string writePicture(const std::string& name, int w, int h)
    {
        toolkit::RgbaImage img(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy_n(std::array<std::uint8_t, 4> { 200, 40, 40, 255 }.data(), 4, img.at(x, y));
        auto path = (dir.path / name).string();
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(toolkit::writePng(img, path));
        return path;
    }
    // Makes the native window ready with the given outer rectangle, in pixels. A size of 0 × 0
    // stands for one that cannot be read.
    void nativeRect(int x, int y, int w, int h)
    {
        native.setReady(kWin, true);
        platform::NativeWindowFacts f;
        f.outer = { x, y, w, h };
        native.setFacts(kWin, f);
    }
};

} // namespace

TEST(BackgroundImageWindow, ShowWithoutAPictureOnlyReports)
{
    BackgroundFixture f;
    f.make();
    f.bg->setUp();
    auto button = f.bg->toggleButton();
    EXPECT_EQ(button->text(), "背景图窗口：隐藏");
    f.bg->toggleBackgroundImageWindow();
    EXPECT_EQ(f.status.last(), "状态：请先选择背景图窗口图片");
    EXPECT_FALSE(f.host->shown);
    EXPECT_FALSE(f.bg->visible());
    // Asks with count(), since operator[] would insert the missing key.
    EXPECT_EQ(f.prefs.values.count("ui.background_image_window_visible"), 0u) << "the setting stays unwritten";
    EXPECT_TRUE(f.hookCalls.empty());
    EXPECT_EQ(f.bg->pathLabel()->text(), "背景图窗口图片：未设置");
}

// A pick counts only once it has been decoded: path, setting, label and picture then change
// together, and a refused pick changes none of them.
TEST(BackgroundImageWindow, ChoosingPicturesStoresPathsAndReportsWhatCannotBeDecoded)
{
    BackgroundFixture f;
    f.make();
    f.bg->setUp();
    auto label = f.bg->pathLabel();

    // A picture that decodes.
    auto png = f.writePicture("logo.png", 4, 2);
    // The spaces around the path are trimmed, as the checks below compare with the bare png.
    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(" " + png + " "));
    f.settle();
    ASSERT_NE(f.bg->picture(), nullptr);
    EXPECT_EQ(f.bg->picture()->width, 4);
    EXPECT_EQ(f.bg->path(), png);
    EXPECT_EQ(f.prefs.values["ui.background_image_window_path"], png);
    EXPECT_EQ(label->text(), "背景图窗口图片：" + png);
    EXPECT_EQ(f.status.last(), "状态：背景图窗口图片已更新");
    // Kept to compare by identity: the same picture and content after a refusal mean that nothing
    // was replaced, not merely that it looks alike.
    auto picture = f.bg->picture();
    auto content = f.host->content;

    // Pictures that do not decode: a WebP (no decoder here) and a JPEG of a
    // few bytes claiming 5792×5792. Each is reported with its cause; the
    // window keeps its picture, and the label and the stored path the
    // picture the next start shows.
    auto webp = (f.dir.path / "logo.webp").string();
    // The length is passed because the literal holds zero bytes; without it the string would end
    // at the first of them.
    std::ofstream(webp, std::ios::binary) << std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16) << std::string(32, '\x01');
    auto jpeg = (f.dir.path / "big.jpg").string();
    {
        // One grey component; tables with one code of one bit each; a scan of
        // four bytes.
        std::string dht = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
        // Each piece with zero bytes is built with its length, for the same reason as above. The
        // claimed side is the byte pair 16 a0, high byte first: 22 × 256 + 160 = 5792.
        std::ofstream(jpeg, std::ios::binary) << std::string("\xff\xd8\xff\xdb\0\x43\0", 7) << std::string(64, '\x01')
                                              << std::string("\xff\xc0\0\x0b\x08\x16\xa0\x16\xa0\x01\x01\x11\0", 13)
                                              << std::string("\xff\xc4\0\x14\x00", 5) << dht
                                              << std::string("\xff\xc4\0\x14\x10", 5) << dht
                                              << std::string("\xff\xda\0\x08\x01\x01\0\0\x3f\0", 10) << std::string(4, '\0')
                                              << "\xff\xd9";
    }
    // In the operator's words, the file named; the decoder's reason goes to
    // the log.
    const std::pair<std::string, std::string> refused[] = {
        { webp, "状态：读取背景图失败：「logo.webp」 不是能用的图片格式，请换一张 PNG、JPEG、GIF、BMP、TIFF、ICO 或 SVG 图片" },
        { jpeg, "状态：读取背景图失败：「big.jpg」 已损坏或不完整，请换一张图片" },
    };
    // Nothing is reset between the two files: each refusal has to leave the good picture in place
    // for the next round to pass.
    for (const auto& [bad, words] : refused) {
        SCOPED_TRACE(bad);
        f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(bad));
        f.settle();
        EXPECT_EQ(f.status.last(), words);
        EXPECT_EQ(f.bg->path(), png);
        EXPECT_EQ(f.prefs.values["ui.background_image_window_path"], png);
        EXPECT_EQ(label->text(), "背景图窗口图片：" + png);
        EXPECT_EQ(f.bg->picture(), picture);
        EXPECT_EQ(f.host->content, content) << "the window keeps what it shows";
    }

    // A dialog failure and a cancel.
    f.bg->onBackgroundImageChosen(core::fail("no folder"));
    // The dialog's own cause is left out of the status. No settle() is needed, as a failed dialog
    // starts no read.
    EXPECT_EQ(f.status.last(), "状态：选择图片的窗口打不开，请再点一次选择背景图");
    // A cancel is a success holding an empty optional. The number of texts is compared because a
    // repeated message would leave last() unchanged.
    auto before = f.status.texts.size();
    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>());
    EXPECT_EQ(f.status.texts.size(), before);
    EXPECT_EQ(f.bg->path(), png);

    // Acts at once, without settle(). The raster cache has to go with the picture, since it holds
    // what was drawn from it.
    f.bg->clearBackgroundImage();
    EXPECT_EQ(f.bg->path(), "");
    EXPECT_EQ(f.bg->picture(), nullptr);
    EXPECT_EQ(f.bg->rasterCache(), nullptr);
    EXPECT_EQ(label->text(), "背景图窗口图片：未设置");
    EXPECT_EQ(f.status.last(), "状态：背景图窗口图片已清除");
}

TEST(BackgroundImageWindow, ThePickerOffersTheFormatsThePictureDecodes)
{
    BackgroundFixture f;
    std::vector<std::string> offered;
    BackgroundImageParts ctx;
    ctx.prefs = &f.prefs;
    ctx.status = &f.status;
    ctx.ui = &f.ui;
    // Stands in for the file dialog: it keeps the extensions and never calls the answer, so no
    // pick follows.
    ctx.openFile = [&offered](const std::vector<std::string>& extensions, FileAnswer) { offered = extensions; };
    BackgroundImageWindow bg(std::move(ctx), nullptr);
    bg.chooseBackgroundImage();
    EXPECT_EQ(offered,
        (std::vector<std::string> { ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff", ".ico", ".svg" }))
        << "no WebP: nothing here decodes it";
}

// One window goes through show, restore, hide, a second show and a close; each step works on the
// geometry left by the one before.
TEST(BackgroundImageWindow, ShowHideAndCloseWriteTheVisibleSettingAndGeometry)
{
    BackgroundFixture f;
    auto png = f.writePicture("p.png", 2, 2);
    // A stored path is enough for the toggle to show the window: this test never settles the read.
    f.prefs.values["ui.background_image_window_path"] = png;
    // Failed options do not stop the show. The window still appears and the setting is written;
    // only the status tells of the failure.
    f.optionsAnswer = core::fail("no frame");
    f.make();
    f.bg->setUp();
    auto button = f.bg->toggleButton();
    f.nativeRect(40, 50, 800, 120);

    f.bg->toggleBackgroundImageWindow();
    EXPECT_TRUE(f.host->shown);
    EXPECT_EQ(f.prefs.values["ui.background_image_window_visible"], "true");
    EXPECT_EQ(button->text(), "背景图窗口：显示");
    EXPECT_EQ(f.status.last(), "状态：背景图窗口选项应用失败 - no frame");
    EXPECT_EQ(std::count(f.hookCalls.begin(), f.hookCalls.end(), "apply"), 1);
    EXPECT_EQ(std::count(f.hookCalls.begin(), f.hookCalls.end(), "applyLater"), 1);
    EXPECT_EQ(std::count(f.hookCalls.begin(), f.hookCalls.end(), "borderlessLater"), 1);
    EXPECT_EQ(std::count(f.hookCalls.begin(), f.hookCalls.end(), "manualLater"), 1);
    // The stored rectangle goes back once the native window is there.
    f.prefs.values["background.image.window.width"] = "640";
    // Written after the toggle, so the restore gets these values only if it reads the preferences
    // when it runs.
    f.prefs.values["background.image.window.pos_x"] = "1";
    f.prefs.values["background.image.window.pos_y"] = "2";
    f.prefs.values["background.image.window.pos_saved"] = "true";
    // Polls without driving the clock, so the request has to arrive by itself; if it never came,
    // the test would hang here and not fail.
    while (f.retryWaitSeconds.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(f.retryWaitSeconds.load(), 30);
    f.ui.pumpUITasks();
    EXPECT_EQ(f.ctl.GetOuterSize(kWin)->width, 640);

    f.bg->toggleBackgroundImageWindow();
    EXPECT_FALSE(f.host->shown);
    EXPECT_EQ(f.prefs.values["ui.background_image_window_visible"], "false");
    EXPECT_EQ(button->text(), "背景图窗口：隐藏");
    EXPECT_EQ(f.prefs.values["background.image.window.width"], "640");
    // No height was set by this test and the native window had 120, so 96 is the default the
    // restore applied, saved back on hiding.
    EXPECT_EQ(f.prefs.values["background.image.window.height"], "96");
    EXPECT_EQ(f.prefs.values["background.image.window.pos_x"], "1");
    EXPECT_EQ(f.prefs.values["background.image.window.pos_saved"], "true");

    // The queue is not pumped after this show, so no queued restore can overwrite the rectangle
    // set next, and the close saves that one.
    f.bg->toggleBackgroundImageWindow();
    f.nativeRect(60, 70, 200, 40);
    ASSERT_TRUE(f.host->closeIntercept);
    f.host->closeIntercept();
    EXPECT_FALSE(f.host->shown);
    EXPECT_FALSE(f.bg->visible());
    EXPECT_EQ(f.prefs.values["ui.background_image_window_visible"], "false");
    EXPECT_EQ(f.prefs.values["background.image.window.width"], "320") << "a 200 × 40 window is stored as 320 × 64";
    EXPECT_EQ(f.prefs.values["background.image.window.height"], "64");
}

TEST(BackgroundImageWindow, GeometryStoreRulesAndRestore)
{
    MapPrefs prefs;
    // The two flags tell whether position and size could be read. 3000.4 is rounded to 3000; 63.5
    // rounds to 64, which is also the least height stored.
    storeBackgroundImageWindowGeometry(prefs, 40000, 5, true, true, 3000.4, 63.5);
    EXPECT_EQ(prefs.values["background.image.window.width"], "3000");
    EXPECT_EQ(prefs.values["background.image.window.height"], "64");
    EXPECT_EQ(prefs.values.count("background.image.window.pos_x"), 0u) << "positions out of range are not stored";
    // With the second flag false the 1 × 1 is ignored; taken as a size it would have been raised
    // to the minimum and replaced 3000.
    storeBackgroundImageWindowGeometry(prefs, -10, 20, true, false, 1, 1);
    EXPECT_EQ(prefs.values["background.image.window.width"], "3000") << "an unreadable size keeps the stored one";
    EXPECT_EQ(prefs.values["background.image.window.pos_x"], "-10");
    auto g = loadBackgroundImageWindowGeometry(prefs);
    EXPECT_EQ(g.width, 3000) << "no upper limit";
    // A negative x is usable, since a screen may lie to the left of the main one.
    EXPECT_TRUE(g.positionUsable());

    // Restoring with a stored position sets the native bounds at once.
    BackgroundFixture f;
    f.prefs.values = prefs.values;
    f.make();
    // Makes the window ready, so the restore sets native bounds in pixels. Otherwise it would
    // resize the content, and the host's list of resizes would not be empty.
    f.nativeRect(0, 0, 100, 100);
    f.bg->restoreBackgroundImageWindowBounds();
    auto outer = f.ctl.GetPosition(kWin);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->x, -10);
    EXPECT_EQ(f.ctl.GetOuterSize(kWin)->width, 3000);
    EXPECT_TRUE(f.host->resizes.empty());
}

TEST(BackgroundImageWindow, StoredPixelsBecomeContentUnitsAtTheCanvasScale)
{
    // Without a native window the stored size goes to the content: divided
    // by the scale, so the window opens at its stored pixel size and saving
    // it again does not grow it.
    BackgroundFixture f;
    f.prefs.values["background.image.window.width"] = "720";
    f.prefs.values["background.image.window.height"] = "96";
    f.prefs.values["background.image.window.pos_x"] = "12";
    f.prefs.values["background.image.window.pos_y"] = "34";
    f.prefs.values["background.image.window.pos_saved"] = "true";
    f.make();
    // Set before setUp(), which already converts the stored size: 720 / 2 = 360 and 96 / 2 = 48.
    f.host->scale = 2;
    f.bg->setUp();
    ASSERT_FALSE(f.host->resizes.empty());
    EXPECT_EQ(f.host->resizes.back(), (toolkit::Size { 360, 48 }));
    // Only the size is divided by the scale; the position stays in pixels.
    EXPECT_EQ(f.host->firstPosition, (std::pair<int, int> { 12, 34 }));

    f.host->resizes.clear();
    f.bg->restoreBackgroundImageWindowBounds(); // native window missing: content size
    ASSERT_EQ(f.host->resizes.size(), 1u);
    EXPECT_EQ(f.host->resizes[0], (toolkit::Size { 360, 48 }));

    f.host->scale = 1.25f;
    f.host->resizes.clear();
    f.bg->restoreBackgroundImageWindowBounds();
    // The restore uses the scale of the moment, not the one setUp() saw, and does not round: 720 /
    // 1.25 = 576 and 96 / 1.25 = 76.8.
    EXPECT_EQ(f.host->resizes[0], (toolkit::Size { 576, 76.8f }));
}

TEST(BackgroundImageWindow, SizeUnavailableKeepsTheStoredSize)
{
    BackgroundFixture f;
    f.prefs.values["background.image.window.width"] = "900";
    f.make();
    // Position and size are saved apart: 5 is stored although the size is unreadable. Taken at its
    // word, 0 × 0 would be raised to 320 × 64 and the stored 900 lost.
    f.nativeRect(5, 6, 0, 0);
    f.bg->saveBackgroundImageWindowState();
    EXPECT_EQ(f.prefs.values["background.image.window.width"], "900");
    EXPECT_EQ(f.prefs.values["background.image.window.pos_x"], "5");
    ASSERT_EQ(f.diag.size(), 1u);
    EXPECT_EQ(f.diag[0], "window_state_size_unavailable lang=\"background_image\"（保留上次尺寸）");
}

TEST(BackgroundImageWindow, ModeSwitchRebuildsAtTheSameSize)
{
    BackgroundFixture f;
    // A blank mode counts as none, so mode() answers with the default.
    f.prefs.values["ui.background_image_window_mode"] = " ";
    f.prefs.values["ui.background_image_window_path"] = f.writePicture("m.png", 100, 50);
    f.make();
    EXPECT_EQ(f.bg->mode(), "拉伸");
    f.bg->setUp();
    f.settle();
    // Differs from the picture's 100 × 50, so a rebuild that fell back to the picture's size would
    // show.
    f.host->size = { 250, 120 };
    auto content = f.host->content;
    f.bg->onBackgroundImageModeSelected("  ");
    EXPECT_EQ(f.host->content, content) << "an empty mode does nothing";
    f.bg->onBackgroundImageModeSelected("平铺");
    EXPECT_EQ(f.prefs.values["ui.background_image_window_mode"], "平铺");
    EXPECT_NE(f.host->content, content);
    EXPECT_EQ(f.host->size, (toolkit::Size { 250, 120 }));
    EXPECT_EQ(f.status.last(), "状态：背景图窗口模式已切换为 平铺");
    // The new raster tiles the picture: 3 columns, the last one 50 pixels wide.
    auto img = f.bg->rasterCache()->Render(250, 120);
    ASSERT_NE(img, nullptr);
    // The last pixel lies in a tile cut on both sides: with 100 × 50 tiles the third column starts
    // at x = 200 and the third row at y = 100. Opaque here means that the cut tiles are painted
    // too.
    EXPECT_EQ(img->color(249, 119).a, 255);
    EXPECT_EQ(f.bg->modeSelect()->selected(), "平铺");
}

TEST(BackgroundImageWindow, WithoutAWindowTheHandlersStillKeepTheSettings)
{
    BackgroundFixture f;
    f.make(false);
    f.bg->setUp();
    auto png = f.writePicture("x.png", 1, 1);
    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(png));
    f.settle();
    EXPECT_EQ(f.prefs.values["ui.background_image_window_path"], png);
    f.bg->toggleBackgroundImageWindow();
    EXPECT_TRUE(f.bg->visible());
    // These two calls have no expectation: the test passes if they return without a host.
    f.bg->saveBackgroundImageWindowState();
    f.bg->restoreBackgroundImageWindowBoundsLater();
}

// The stored picture is read off the UI thread: the window is made at once
// and shows the picture when it has been read. One that cannot be shown is
// said at start as a refused pick is, and the label marks its path; a
// later good pick clears the mark.
TEST(BackgroundImageWindow, TheStoredPictureIsReadAfterTheWindowIsMadeAndAFailureIsSaid)
{
    BackgroundFixture f;
    auto good = f.writePicture("good.png", 3, 2);
    f.prefs.values["ui.background_image_window_path"] = good;
    f.make();
    f.bg->setUp();
    auto label = f.bg->pathLabel();
    EXPECT_EQ(f.bg->picture(), nullptr) << "nothing is decoded while the window is made";
    f.settle();
    ASSERT_NE(f.bg->picture(), nullptr);
    EXPECT_EQ(f.bg->picture()->width, 3);
    // A stored picture that can be read is taken silently, while a pick reports its update.
    EXPECT_TRUE(f.status.texts.empty()) << f.status.last();
    EXPECT_EQ(label->text(), "背景图窗口图片：" + good);

    BackgroundFixture g;
    auto webp = (g.dir.path / "stored.webp").string();
    std::ofstream(webp, std::ios::binary) << std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16) << std::string(32, '\x01');
    auto missing = (g.dir.path / "gone.png").string();
    for (const auto& stored : { webp, missing }) {
        SCOPED_TRACE(stored);
        g.prefs.values["ui.background_image_window_path"] = stored;
        // Starts anew over the same preferences. Status texts remain from the round before, so the
        // checks for the file name tell the two failures apart.
        g.make();
        g.bg->setUp();
        auto l = g.bg->pathLabel();
        g.settle();
        EXPECT_EQ(g.bg->picture(), nullptr);
        EXPECT_TRUE(g.bg->pictureUnshown());
        // It holds until another picture is taken.
        const std::string name = std::filesystem::path(stored).filename().string();
        EXPECT_TRUE(g.status.last().starts_with("状态：读取背景图失败：")) << g.status.last();
        EXPECT_NE(g.status.last().find("「" + name + "」"), std::string::npos) << g.status.last();
        EXPECT_EQ(g.status.failing(ui::statusSource::backgroundPicture()), g.status.last());
        EXPECT_EQ(l->text(), "无法显示背景图：" + stored);
        EXPECT_EQ(g.prefs.values["ui.background_image_window_path"], stored) << "the stored path stays";
    }
    auto png = g.writePicture("new.png", 2, 2);
    g.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(png));
    g.settle();
    EXPECT_FALSE(g.bg->pictureUnshown());
    EXPECT_EQ(g.status.failing(ui::statusSource::backgroundPicture()), "") << "the picture taken ends it";
    EXPECT_EQ(g.bg->pathLabel()->text(), "背景图窗口图片：" + png);
}

// A later pick ends an earlier one still being read, a clear ends any, and
// a pick that fails leaves the stored picture's read to finish.
TEST(BackgroundImageWindow, LaterChoicesEndEarlierReads)
{
    BackgroundFixture f;
    auto stored = f.writePicture("stored.png", 5, 5);
    auto first = f.writePicture("first.png", 6, 6);
    auto second = f.writePicture("second.png", 7, 7);
    auto bad = (f.dir.path / "bad.png").string();
    std::ofstream(bad) << "not a picture";
    f.prefs.values["ui.background_image_window_path"] = stored;
    f.make();
    f.bg->setUp();
    // No settle() since setUp(), so the stored picture's read is still open when this pick comes.
    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(bad));
    f.settle();
    ASSERT_NE(f.bg->picture(), nullptr);
    EXPECT_EQ(f.bg->picture()->width, 5) << "the failed pick left the stored picture's read";
    EXPECT_EQ(f.bg->path(), stored);

    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(first));
    // Chosen while the first read is open. Its answer has to be dropped, or the order in which
    // reads finish would decide which picture stays.
    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(second));
    f.settle();
    EXPECT_EQ(f.bg->picture()->width, 7);
    EXPECT_EQ(f.bg->path(), second);
    // One message for two picks: the first was dropped, not taken and then replaced.
    EXPECT_EQ(std::count(f.status.texts.begin(), f.status.texts.end(), "状态：背景图窗口图片已更新"), 1);

    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(first));
    f.bg->clearBackgroundImage();
    // Lets the open read of the first picture finish after the clear; its late answer must not
    // bring the picture back.
    f.settle();
    EXPECT_EQ(f.bg->picture(), nullptr);
    EXPECT_EQ(f.bg->path(), "");
    EXPECT_EQ(f.prefs.values["ui.background_image_window_path"], "");
}

// A picture larger than the screen is held at the screen's size.
TEST(BackgroundImageWindow, APictureIsHeldAtTheScreensSize)
{
    BackgroundFixture f;
    f.make();
    f.host->screen = { 40, 30 };
    f.bg->setUp();
    auto big = f.writePicture("big.png", 100, 50);
    f.bg->onBackgroundImageChosen(std::optional<std::filesystem::path>(big));
    f.settle();
    ASSERT_NE(f.bg->picture(), nullptr);
    // The picture still reports the file's width; only the pixels held are fewer.
    EXPECT_EQ(f.bg->picture()->width, 100);
    EXPECT_EQ(f.bg->picture()->whole->width, 40);
    // Each side is limited on its own: 100 × 50 is held as 40 × 30, where keeping the proportions
    // would give 40 × 20.
    EXPECT_EQ(f.bg->picture()->whole->height, 30);
    EXPECT_EQ(f.bg->picture()->corner->width, 40);
}
