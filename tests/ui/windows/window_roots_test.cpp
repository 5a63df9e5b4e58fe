/*
 * Checks background composition and caching, which picture files may be read, window sizing, and
 * the drag layer's two polls. The picture tests work on generated images and on real files in a
 * temporary folder. The drag tests run against a fake window control and a clock advanced by hand,
 * so a poll ticks when a test steps it, and results are read from the fake's window position or
 * from the owner port. Hover results arrive on another thread and are read under a mutex.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/windows/BackgroundPicture.h"
#include "internal/ui/windows/WindowRoots.h"

#include "StepClock.h"

using namespace std::chrono_literals;

namespace {

// Each pixel stores its own coordinates in red and green, so a composed pixel tells which source
// pixel it came from. The values stay distinct only up to 256 in either direction, as they are cut
// to a byte.
toolkit::RgbaImage pattern(int w, int h)
{
    toolkit::RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto p = img.at(x, y);
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
    return img;
}

TEST(BackgroundImage, TilesFromTheTopLeftAndCutTheLastRowAndColumn)
{
    auto src = std::make_shared<const toolkit::RgbaImage>(pattern(100, 50));
    auto out = ui::composeBackgroundImage(src, "平铺", 250, 120);
    ASSERT_EQ(out.width, 250);
    ASSERT_EQ(out.height, 120);
    // The points lie on tile corners, just past a seam and in the cut tiles: (249, 119) must show
    // source pixel (49, 19), as 249 % 100 = 49 and 119 % 50 = 19.
    for (auto [x, y] : { std::pair { 0, 0 }, { 99, 49 }, { 100, 0 }, { 249, 119 }, { 205, 60 }, { 150, 110 } }) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(out.color(x, y), (toolkit::Color { std::uint8_t(x % 100), std::uint8_t(y % 50), 7, 255 }));
    }
    // No image, or an empty size.
    auto none = ui::composeBackgroundImage(nullptr, "平铺", 20, 10);
    EXPECT_EQ(none.color(5, 5).a, 0);
    // A zero width gives a single transparent pixel, not an image without storage.
    auto tiny = ui::composeBackgroundImage(src, "拉伸", 0, 100);
    EXPECT_EQ(tiny.width, 1);
    EXPECT_EQ(tiny.color(0, 0).a, 0);
}

TEST(BackgroundImage, StretchFillsTheCanvasIgnoringTheAspect)
{
    // With one flat colour, scaling cannot change a value however it blends neighbours, so a
    // differing pixel means an uncovered spot.
    toolkit::RgbaImage flat(3, 2);
    for (size_t i = 0; i < flat.pixels.size(); i += 4) {
        flat.pixels[i] = 200;
        flat.pixels[i + 1] = 100;
        flat.pixels[i + 2] = 50;
        flat.pixels[i + 3] = 255;
    }
    auto out = ui::composeBackgroundImage(std::make_shared<const toolkit::RgbaImage>(flat), "拉伸", 64, 9);
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 9);
    for (auto [x, y] : { std::pair { 0, 0 }, { 63, 8 }, { 31, 4 } })
        EXPECT_EQ(out.color(x, y), (toolkit::Color { 200, 100, 50, 255 }));
    // The outer result is success and the pointer inside is null; a missing file, below, fails the
    // outer result instead.
    EXPECT_EQ(*ui::readBackgroundPicture("   ", { 1920, 1080 }, {}), nullptr) << "no path, no picture, no error";
    EXPECT_FALSE(ui::readBackgroundPicture("/nonexistent/背景.png", { 1920, 1080 }, {}));
}

TEST(BackgroundImage, RenderComposesOncePerSize)
{
    int composed = 0;
    ui::CachedBackgroundRaster raster([&](int w, int h) {
        ++composed;
        return toolkit::RgbaImage(w, h);
    });
    auto empty = raster.Render(0, 100);
    EXPECT_EQ(empty->width, 1);
    EXPECT_EQ(composed, 0);
    auto a = raster.Render(800, 600);
    auto b = raster.Render(800, 600);
    EXPECT_EQ(composed, 1);
    // Compares pointers: the second call must hand back the same raster, not an equal copy.
    EXPECT_EQ(a, b);
    (void)raster.Render(0, 0); // leaves the cache alone
    EXPECT_EQ(raster.Render(800, 600), a);
    raster.Render(640, 480);
    EXPECT_EQ(composed, 2);
    // Same size as the last call, so only the invalidation can cause the third composition.
    raster.Invalidate();
    raster.Render(640, 480);
    EXPECT_EQ(composed, 3);
}

// A picture file is read only when it is a file a picture could fill: a FIFO
// is not waited on, a device or a file larger than any picture is not read,
// and a link to a picture is followed.
TEST(BackgroundImage, OnlyFilesAPictureCouldFillAreRead)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes running at once out of each other's folder.
    const fs::path dir = fs::path(::testing::TempDir()) / ("bg-files-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(toolkit::writePng(pattern(4, 3), (dir / "real.png").string()));
    fs::create_symlink(dir / "real.png", dir / "link.png");
    // A link to a device shows that the link's target decides, since a link to a picture is
    // accepted.
    fs::create_symlink("/dev/zero", dir / "zero.png");
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    {
        std::FILE* f = std::fopen((dir / "huge.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // Extends the empty file to one byte past the limit without writing the content.
        fs::resize_file(dir / "huge.png", ui::MaxBackgroundImageFileBytes + 1);
    }

    ui::PictureReading reading;
    auto linked = ui::readBackgroundPicture((dir / "link.png").string(), { 1920, 1080 }, reading);
    ASSERT_TRUE(linked) << linked.error().message();
    ASSERT_TRUE(*linked);
    EXPECT_EQ((*linked)->width, 4);

    for (const char* name : { "zero.png", "fifo.png", "huge.png" }) {
        auto r = ui::readBackgroundPicture((dir / name).string(), { 1920, 1080 }, reading);
        ASSERT_FALSE(r) << name;
        EXPECT_NE(r.error().message().find((dir / name).string()), std::string::npos) << r.error().message();
    }
    fs::remove_all(dir);
}

TEST(WindowRoots, HeightsAndHintSizes)
{
    // No lines still takes the height of one: 40 + 2 + 2 * 12 = 66, while three lines give 120 +
    // 26 = 146.
    EXPECT_FLOAT_EQ(ui::overlaySubtitleWindowHeight(40, 0, 12), 40 + 2 + 24);
    EXPECT_FLOAT_EQ(ui::overlaySubtitleWindowHeight(40, 3, 12), 120 + 2 + 24);
    // The expected sizes fit 12 at 100 percent, scaled and held between 12 and 18: 125 gives 15,
    // 200 would give 24 and stops at 18, 50 would give 6 and stays at 12.
    EXPECT_FLOAT_EQ(ui::hoverHintTextSize(100), 12);
    EXPECT_FLOAT_EQ(ui::hoverHintTextSize(200), 18);
    EXPECT_FLOAT_EQ(ui::hoverHintTextSize(50), 12);
    EXPECT_FLOAT_EQ(ui::hoverHintTextSize(125), 15);
}

struct DragLayerTest : ::testing::Test {
    platform::FakeWindowControl fake;
    windowctl::WindowCtl ctl { fake };
    StepClock clock;
    // Only the address matters: it serves as the window's handle.
    int w = 0;
    // Drag ends counted, hovers recorded (the leave comes from the poll's thread).
    struct Owner final : ui::DragLayerPort {
        int commits = 0;
        std::mutex mu;
        std::vector<bool> hovers;
        void dragEnded(ui::WindowId) override { ++commits; }
        void hovered(bool in) override
        {
            std::lock_guard lk(mu);
            hovers.push_back(in);
        }
    };
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    // Bound to the owner's counter, so it must be declared after the owner.
    int& commits = owner->commits;
    std::shared_ptr<ui::WindowDragLayer> layer;

    DragLayerTest()
    {
        fake.add(&w, "bg");
        fake.setReady(&w, true);
        fake.setFacts(&w, { true, false, { 100, 200, 640, 120 } });
        // The pointer starts 50 right of and 30 below the window's corner; the positions expected
        // below follow from this offset.
        fake.setCursor({ 150, 230 });
        layer = std::make_shared<ui::WindowDragLayer>(ui::WindowDragLayer::Context { &ctl, &clock }, &w, owner);
    }
    toolkit::MouseEvent button(int b)
    {
        toolkit::MouseEvent e;
        e.button = b;
        return e;
    }
};

TEST_F(DragLayerTest, FollowsThePointerAndCommitsOnlyAtTheEndOfADrag)
{
    layer->onMouseDown(button(1));
    EXPECT_FALSE(layer->dragging());
    EXPECT_FALSE(layer->dragPollRunning());

    layer->onMouseDown(button(0));
    ASSERT_TRUE(layer->dragPollRunning());
    fake.setCursor({ 190, 250 });
    ASSERT_TRUE(clock.step());
    ASSERT_TRUE(clock.nextWake()); // the tick is done and the next one waits
    // The pointer moved by (40, 20), so the corner goes from (100, 200) to (140, 220), with the
    // size unchanged.
    EXPECT_EQ(fake.window(&w).facts.outer, (platform::NativeRect { 140, 220, 640, 120 }));
    layer->onDragEnd();
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(layer->dragPollRunning());

    // A press and release without a drag commits nothing.
    layer->onMouseDown(button(0));
    layer->onMouseUp(button(0));
    EXPECT_EQ(commits, 1);

    // Without the pointer the toolkit's deltas move the window.
    fake.failOp("cursorPosition", core::Error("no pointer"));
    layer->onMouseDown(button(0));
    EXPECT_FALSE(layer->dragPollRunning());
    toolkit::DragEvent d;
    d.delta = { 10.7f, -5.2f };
    layer->onDragged(d);
    // Starts from (140, 220), where the first drag ended. The delta is truncated before it is
    // added: -5.2 becomes -5 and gives 215, where rounding down would give 214.
    EXPECT_EQ(fake.window(&w).facts.outer, (platform::NativeRect { 150, 215, 640, 120 })); // truncated toward zero
}

TEST_F(DragLayerTest, ATickWhosePointerReadEndsAfterTheReleaseMovesNothing)
{
    // The read waits for the main thread, which may handle the release first:
    // the pointer it returns is already past the drag.
    std::stop_source released;
    released.request_stop();
    fake.setCursor({ 400, 400 });
    ui::WindowDragLayer::dragPollTick(ctl, &w, { 100, 200 }, { 150, 230 }, released.get_token());
    EXPECT_EQ(fake.window(&w).facts.outer, (platform::NativeRect { 100, 200, 640, 120 }));
    ui::WindowDragLayer::dragPollTick(ctl, &w, { 100, 200 }, { 150, 230 });
    // Without a stop token the same tick does move the window: 100 + (400 - 150) = 350 and 200 +
    // (400 - 230) = 370.
    EXPECT_EQ(fake.window(&w).facts.outer, (platform::NativeRect { 350, 370, 640, 120 }));
}

TEST_F(DragLayerTest, HoverPollReportsTheLeave)
{
    std::vector<bool>& hovers = owner->hovers;
    std::mutex& mu = owner->mu;
    layer->onMouseIn({});
    ASSERT_TRUE(clock.step()); // cursor inside: keeps polling
    ASSERT_TRUE(clock.nextWake());
    // Left of and above the window's corner at (100, 200), so the next tick sees the pointer
    // outside.
    fake.setCursor({ 10, 10 });
    ASSERT_TRUE(clock.step());
    // The leave comes from the poll's thread: wait for it, with a hang guard.
    auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The lock is held only while the size is read, so the poll's thread can append between
    // checks. On a timeout the comparison below fails.
    while ([&] { std::lock_guard lk(mu); return hovers.size() < 2; }() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(1ms);
    std::lock_guard lk(mu);
    EXPECT_EQ(hovers, (std::vector<bool> { true, false }));
}

} // namespace
