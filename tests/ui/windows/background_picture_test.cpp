// The background picture as the window holds it: read off the UI thread,
// never larger than the screen, an SVG drawn in the helper under its budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <csignal>

#include <unistd.h>

#include "internal/core/Clock.h"
#include "internal/ui/windows/BackgroundPicture.h"
#include "tests/FaxTiff.h"
#include "tests/HostileSvgs.h"
#include "tests/PeakMemory.h"
#include "toolkit/image/Decode.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path = fs::path(::testing::TempDir()) / ("bg-picture-" + std::to_string(::getpid()));
    Folder()
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

using hostile_svg::rectangles;
using hostile_svg::svgOf;
using hostile_svg::useFanOut;

ui::PictureReading drawing(core::Clock& clock)
{
    ui::PictureReading r;
    r.drawer = PICTURE_DRAWER;
    r.clock = &clock;
    return r;
}

} // namespace

// Each hostile document is refused by what it asks to draw, or drawn at the
// bound: never at the size it claims. How long each takes is the bench's
// (bench/image_decode_bench.cpp), not this test's.
TEST(BackgroundPicture, HostileSvgsAreRefusedOrDrawnWithinTheBound)
{
    core::ManualClock clock;
    const toolkit::PixelBound bound { 320, 240 };
    std::string steps;
    for (int i = 0; i < 101; ++i)
        steps += "<feOffset dx=\"1\"/>";
    struct Case {
        const char* name;
        std::string svg;
        // Empty: drawn.
        const char* refusal;
    } cases[] = {
        { "huge", svgOf(5792, 5792, ""), "" },
        { "blur", hostile_svg::blur(5792), "" },
        { "turbulence", hostile_svg::turbulence(5792), "" },
        { "many elements", rectangles(200000, 5792), "the SVG has more than 20000 elements" },
        { "just under the element count", rectangles(19990, 8), "" },
        { "use fan-out", useFanOut(), "the SVG draws more than 20000 elements" },
        { "use of itself", svgOf(10, 10, "<g id=\"a\"><use xlink:href=\"#a\"/></g>"), "refer to themselves" },
        { "many filter steps", svgOf(10, 10, "<rect width=\"5\" height=\"5\" filter=\"url(#f)\"/>", "<filter id=\"f\">" + steps + "</filter>"),
            "more than 100 filter steps" },
        { "not XML", "<svg><rect", "the SVG does not read" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawn = ui::drawSvgInHelper(c.svg, bound, drawing(clock));
        if (std::string(c.refusal).empty()) {
            ASSERT_TRUE(drawn) << drawn.error().message();
            EXPECT_LE(drawn->whole.width, bound.width);
            EXPECT_LE(drawn->whole.height, bound.height);
            EXPECT_LE(drawn->corner.width, bound.width);
            EXPECT_LE(drawn->corner.height, bound.height);
            continue;
        }
        ASSERT_FALSE(drawn);
        EXPECT_NE(drawn.error().message().find(c.refusal), std::string::npos) << drawn.error().message();
        EXPECT_TRUE(drawn.error().message().starts_with("image decode failed: ")) << drawn.error().message();
    }
}

// A picture larger than the screen is held at the screen's size: stretched,
// the whole shrunk to it; tiled, its corner at its own pixels. One that fits
// is held once, at its own size.
TEST(BackgroundPicture, APictureIsHeldAtMostAtTheScreensSize)
{
    core::ManualClock clock;
    Folder dir;
    toolkit::RgbaImage wide(100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            auto* p = wide.at(x, y);
            p[0] = std::uint8_t(x < 50 ? 250 : 0);
            p[2] = std::uint8_t(x < 50 ? 0 : 250);
            p[3] = 255;
        }
    const auto png = (dir.path / "wide.png").string();
    ASSERT_TRUE(toolkit::writePng(wide, png));
    const auto svg = dir.write("wide.svg", svgOf(100, 50, "<rect width=\"50\" height=\"50\" fill=\"#f00\"/><rect x=\"50\" "
                                                          "width=\"50\" height=\"50\" fill=\"#00f\"/>"));
    for (const auto& path : { png, svg }) {
        SCOPED_TRACE(path);
        auto held = ui::readBackgroundPicture(path, { 40, 30 }, drawing(clock));
        ASSERT_TRUE(held) << held.error().message();
        const ui::BackgroundPicture& p = **held;
        EXPECT_EQ(p.width, 100);
        EXPECT_EQ(p.height, 50);
        ASSERT_EQ(p.whole->width, 40);
        ASSERT_EQ(p.whole->height, 30);
        ASSERT_EQ(p.corner->width, 40);
        ASSERT_EQ(p.corner->height, 30);
        // Stretched: red on the left, blue on the right.
        EXPECT_GT(p.whole->color(5, 15).r, 200);
        EXPECT_GT(p.whole->color(35, 15).b, 200);
        EXPECT_EQ(p.forMode("拉伸"), p.whole);
        EXPECT_EQ(p.forMode("平铺"), p.corner);
        if (path == svg) {
            // A document is tiled as it is held: drawing its corner at its
            // own size costs what drawing all of it does.
            EXPECT_EQ(p.corner, p.whole);
            continue;
        }
        // Tiled: the corner at the picture's own pixels, all red.
        EXPECT_GT(p.corner->color(35, 15).r, 200);

        auto fits = ui::readBackgroundPicture(path, { 1920, 1080 }, drawing(clock));
        ASSERT_TRUE(fits) << fits.error().message();
        EXPECT_EQ((*fits)->whole->width, 100);
        EXPECT_EQ((*fits)->whole, (*fits)->corner) << "one image serves both modes";
    }
}

// A helper that never answers: ended when the budget has passed on the
// clock, or when the read is cancelled; either way nothing is shown.
TEST(BackgroundPicture, ADrawingPastItsBudgetOrCancelledIsEnded)
{
    Folder dir;
    const auto hang = dir.write("hang.sh", "#!/bin/sh\ncat >/dev/null\nexec sleep 600\n");
    fs::permissions(hang, fs::perms::owner_all);
    core::ManualClock clock;
    ui::PictureReading reading;
    reading.drawer = hang;
    reading.clock = &clock;
    const std::string svg = svgOf(10, 10, "");

    auto timers = clock.timersStarted();
    auto late = std::async(std::launch::async, [&] { return ui::drawSvgInHelper(svg, { 320, 240 }, reading); });
    ASSERT_TRUE(clock.waitForTimersStarted(timers + 1, std::chrono::seconds(30)));
    clock.advance(ui::SvgDrawBudget - std::chrono::milliseconds(1));
    EXPECT_EQ(late.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advance(std::chrono::milliseconds(1));
    auto ended = late.get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "image decode failed: the SVG takes longer than 3s to draw");

    std::stop_source stop;
    timers = clock.timersStarted();
    auto cancelled = std::async(std::launch::async, [&] { return ui::drawSvgInHelper(svg, { 320, 240 }, reading, stop.get_token()); });
    ASSERT_TRUE(clock.waitForTimersStarted(timers + 1, std::chrono::seconds(30)));
    stop.request_stop();
    auto got = cancelled.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "image decode failed: cancelled");

    reading.drawer = dir.path / "missing";
    auto missing = ui::drawSvgInHelper(svg, { 320, 240 }, reading);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("the drawing helper did not start"), std::string::npos) << missing.error().message();

    // A helper whose answer does not read is ended by the program: the
    // reason is the answer, not the kill that followed it.
    reading.drawer = dir.write("garbled.sh", "#!/bin/sh\ncat >/dev/null\nprintf 'not an answer at all'\nexec sleep 600\n");
    fs::permissions(reading.drawer, fs::perms::owner_all);
    auto garbled = ui::drawSvgInHelper(svg, { 320, 240 }, reading);
    ASSERT_FALSE(garbled);
    EXPECT_EQ(garbled.error().message(), "image decode failed: the drawing helper's answer does not read");
    EXPECT_TRUE(garbled.error().is(ui::ErrDrawerFailed));
    EXPECT_TRUE(missing.error().is(ui::ErrDrawerFailed));
    EXPECT_TRUE(ended.error().is(ui::ErrSvgDrawTooSlow));

    // A document past the counts is refused for what it is before any
    // helper starts, so a machine too loaded to start one in time still
    // gets the reason.
    auto counted = ui::drawSvgInHelper(useFanOut(), { 320, 240 }, reading);
    ASSERT_FALSE(counted);
    EXPECT_NE(counted.error().message().find("the SVG draws more than 20000 elements"), std::string::npos)
        << counted.error().message();
    EXPECT_TRUE(counted.error().is(ui::ErrSvgRefused));
}

// A picture file is read a part at a time, never whole first: a small PNG
// followed by 500 MiB of zeros is read to its end of picture and shown (it
// once cost 675 MB); an SVG of 500 MiB is refused by its size unread (once
// 740 MB before its refusal), and a picture too wide for its codec's rows
// is refused by its header. The operator reads which is too large.
TEST(BackgroundPicture, AFileIsReadAPartAtATime)
{
    core::ManualClock clock;
    Folder dir;
    constexpr std::uintmax_t Zeros = std::uintmax_t(500) << 20;
    const auto png = (dir.path / "small.png").string();
    ASSERT_TRUE(toolkit::writePng(toolkit::RgbaImage(300, 200), png));
    fs::resize_file(png, fs::file_size(png) + Zeros);
    const auto svg = dir.write("comment.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><!--");
    fs::resize_file(svg, Zeros);
    const auto wide = dir.write("wide.tif", picture_files::whiteFaxTiff(std::uint32_t(1) << 25, 1));
    struct Case {
        std::string path;
        const char* outcome;
        const char* words;
    } cases[] = {
        { png, "shown 300×200", "" },
        { svg, "image decode failed: the SVG is larger than 64 MiB", "「comment.svg」 太大，请换一张小一些的图片" },
        { wide, "image decode failed: the TIFF", "「wide.tif」 的尺寸太大，请换一张尺寸小一些的图片" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto o = peak_memory::peakRise([&] {
            auto read = ui::readBackgroundPicture(c.path, { 1920, 1080 }, drawing(clock));
            if (!read)
                return read.error().message() + "\n" + ui::pictureFailureWords(read.error(), c.path);
            return "shown " + std::to_string((*read)->whole->width) + "×" + std::to_string((*read)->whole->height);
        });
        ASSERT_GE(o.riseMiB, 0) << "the measuring child did not answer";
        EXPECT_TRUE(o.said.starts_with(c.outcome)) << o.said;
        EXPECT_NE(o.said.find(c.words), std::string::npos) << o.said;
        EXPECT_LT(o.riseMiB, 64);
    }
}

// A helper that leaves a process behind holding its pipes open (a replaced
// helper that starts `setsid sleep` and exits, or keeps running) no longer
// holds the read for good: the helper's end ends the read, and a stop ends
// it while the helper runs. Either way the helper is reaped before the
// answer is given.
TEST(BackgroundPicture, AHelperWhoseChildHoldsItsPipesIsEndedAndReaped)
{
    Folder dir;
    core::ManualClock clock; // never advanced: no budget ends these
    struct Case {
        const char* name;
        const char* after; // what the helper does after it starts its child
        bool stopped;
        const char* outcome;
    } cases[] = {
        { "exits", "exit 0", false, "image decode failed: the drawing helper's answer ends early" },
        { "keeps running", "exec sleep 600", true, "image decode failed: cancelled" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pidFile = dir.path / (std::string("held-") + (c.stopped ? "1" : "0"));
        // The child is in a session of its own (its id written down) before
        // the helper goes on.
        const auto helper = dir.write(std::string("helper-") + (c.stopped ? "1" : "0") + ".sh",
            "#!/bin/sh\nsetsid sh -c 'echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 600' '" + pidFile.string()
                + "' &\nwhile [ ! -s '" + pidFile.string() + "' ]; do sleep 0.01; done\n" + c.after + "\n");
        fs::permissions(helper, fs::perms::owner_all);
        ui::PictureReading reading;
        reading.drawer = helper;
        reading.clock = &clock;
        std::stop_source stop;
        auto drawn = std::async(std::launch::async, [&] { return ui::drawSvgInHelper(svgOf(10, 10, ""), { 320, 240 }, reading, stop.get_token()); });
        // The process left behind, ended by its id once it is known.
        auto endHolder = [&] {
            for (int i = 0; i < 6000 && !fs::exists(pidFile); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(pidFile);
            int pid = 0;
            if (in >> pid && pid > 0)
                ::kill(pid, SIGKILL);
        };
        if (c.stopped) {
            for (int i = 0; i < 6000 && !fs::exists(pidFile); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stop.request_stop();
        }
        // A hang guard only: the answer comes at the helper's end or the stop.
        bool answered = drawn.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        endHolder();
        ASSERT_TRUE(answered) << "the read waited on the pipes the helper's child holds";
        auto got = drawn.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.outcome);
    }
}
