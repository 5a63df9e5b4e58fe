/*
 * Shows subtitle stream displays in real windows and checks them through captured pixels, the
 * texts the test driver reads back, and paint, layout and line counters. The fixture builds
 * displays that share one manual clock, one text engine and one frame source, so typing and glides
 * move when a test advances the clock and then runs frames. Tests usually take a counter before
 * running frames and compare it afterwards, which is how they catch a repaint or layout too many.
 * The later tests cover hidden windows, wheel events over a subtitle, and calls made from another
 * thread.
 */
#include <gtest/gtest.h>

#include "internal/core/ThreadContext.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "internal/core/Clock.h"
#include "internal/core/Utf8.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "toolkit/Container.h"
#include "toolkit/MainThread.h"
#include "toolkit/testing/TestDriver.h"

using namespace ui;
using toolkit::test::TestDriver;

namespace {

// The column ranges and line wraps checked below depend on the glyph widths, so the tests name one
// font file and are skipped where it is absent.
constexpr const char* kFont = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";

// Owns what the displays borrow. A test calls display() for a styled display and show() to put it
// in a window, and TearDown closes whatever the test left open.
class StreamDisplayGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        if (!std::filesystem::exists(kFont))
            GTEST_SKIP() << "Noto fonts are not installed (run scripts/setup)";
        frames = std::make_unique<ToolkitStreamFrames>(TestDriver::instance().driver());
    }
    void TearDown() override
    {
        // Runs even when SetUp skipped, when the list is still empty. Tests may close a window
        // themselves, hence the check before closing.
        for (auto& w : windows)
            if (!w->closed())
                w->close();
    }

    // Colours are opaque and far apart so that captured pixels can be told apart by exact value:
    // black background and border, white committed text, pale yellow live text. A test that needs
    // another look takes GetStyle(), changes it and sets it again.
    std::shared_ptr<SourceStreamDisplay> display()
    {
        // Passes addresses of fixture members, so a display must not be used after the fixture is
        // gone.
        SourceStreamParts ctx { &clock, frames.get(), &engine, {} };
        auto d = newSourceStreamDisplay(ctx, "");
        SourceStreamStyle s;
        s.backgroundColor = { 0, 0, 0, 255 };
        s.borderColor = { 0, 0, 0, 255 };
        s.committedColor = { 255, 255, 255, 255 };
        s.liveColor = { 255, 230, 140, 255 };
        s.textSize = 36;
        s.visibleLines = 3;
        s.fontPath = kFont;
        d->SetStyle(s);
        return d;
    }
    // Returns after two frames have run, so the window has had its first frames before the test
    // takes any counts. The window is also kept in the list for TearDown.
    std::shared_ptr<toolkit::Window> show(toolkit::ObjectPtr content, toolkit::Size size)
    {
        auto w = TestDriver::instance().app().CreateUndecoratedWindow("subtitle");
        // Without padding the content reaches the window's edges, which lets a test look for the
        // border at pixel (0, 0).
        w->setPadded(false);
        w->setContent(std::move(content));
        w->resize(size);
        w->show();
        TestDriver::instance().runFrames(2);
        windows.push_back(w);
        return w;
    }

    // Declaration order matters: the engine is built on the overlay, so the overlay comes first.
    // Destruction runs from the bottom up, so the window list goes before the frames, engine and
    // clock that the displays point to.
    core::ManualClock clock;
    OverlayTextEngine overlay { TestDriver::instance().app().fonts(), defaultFontFolderRoots(), core::Clock::steady() };
    OverlayStreamTextEngine engine { overlay };
    std::unique_ptr<ToolkitStreamFrames> frames;
    std::vector<std::shared_ptr<toolkit::Window>> windows;
};

// Records the wheel events that reach it.
class WheelRecorder final : public toolkit::CanvasObject, public toolkit::Scrollable {
public:
    void onScrolled(const toolkit::ScrollEvent&) override { ++wheels; }
    int wheels = 0;
};

// Counts pixels in columns x0 up to but not including x1 whose red, green and blue match exactly;
// alpha is ignored and blended glyph edges do not count. x1 is cut to the image width, but x0 must
// not be negative. For example, 200 to 640 on an image 640 wide scans columns 200 to 639.
int countColor(const toolkit::RgbaImage& img, toolkit::Color c, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = x0; x < std::min(x1, img.width); ++x)
            if (auto p = img.color(x, y); p.r == c.r && p.g == c.g && p.b == c.b)
                ++n;
    return n;
}

} // namespace

// Checks the colours by column bands rather than exact glyph positions: white must appear before
// column 200 and be gone from 420 on, yellow must be missing before 150 and appear from 200 on.
// The gaps between the bands leave room for where the words meet.
TEST_F(StreamDisplayGui, ShowsCommittedAndLiveTextInTheirColours)
{
    auto d = display();
    auto s = d->GetStyle();
    // Blue instead of the fixture's black, or the border could not be told from the background.
    s.borderColor = { 0, 0, 255, 255 };
    d->SetStyle(s);
    auto w = show(d, { 640, 200 });
    d->SetStreaming("Hello there", "and more");
    TestDriver::instance().runFrames(3);
    // The two parts are joined as they are, with no space put between them.
    EXPECT_EQ(TestDriver::instance().shownTexts(*w), (std::vector<std::string> { "Hello thereand more" }));

    auto img = TestDriver::instance().capture(*w);
    ASSERT_FALSE(img.empty());
    const toolkit::Color white { 255, 255, 255, 255 }, yellow { 255, 230, 140, 255 };
    // The committed words come first, the live ones after them.
    EXPECT_GT(countColor(img, white, 0, 200), 50);
    EXPECT_EQ(countColor(img, yellow, 0, 150), 0);
    EXPECT_GT(countColor(img, yellow, 200, 640), 50);
    EXPECT_EQ(countColor(img, white, 420, 640), 0);
    const toolkit::Color blue { 0, 0, 255, 255 };
    EXPECT_EQ(img.color(0, 0), blue);
    EXPECT_EQ(img.color(img.width - 1, 100), blue);
    EXPECT_EQ(img.color(320, img.height - 1), blue);
    // Row 1 is already background, so the top border is one pixel thick.
    EXPECT_EQ(img.color(320, 1), (toolkit::Color { 0, 0, 0, 255 }));

    // Three visible lines: a pool of eight line images.
    auto clip = TestDriver::instance().find<SourceStreamClip>(*w);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->objects().size(), 8u);

    // Three lines shown of five: the test driver reads the last three.
    d->SetStreaming("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
                    "sixteen seventeen eighteen nineteen twenty",
        "");
    TestDriver::instance().runFrames(3);
    auto shown = TestDriver::instance().shownTexts(*w);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown.back().ends_with("twenty")) << shown.back();
}

// Lets four smoothed, typed displays come to rest, then expects ten more frames to paint none of
// them and a text change in one to repaint that window alone.
TEST_F(StreamDisplayGui, IdleFramesPaintNothingAndAChangeRepaintsOneWindow)
{
    auto& drv = TestDriver::instance();
    std::vector<std::shared_ptr<SourceStreamDisplay>> displays;
    std::vector<std::shared_ptr<toolkit::Window>> shown;
    for (int i = 0; i < 4; ++i) {
        auto d = display();
        d->SetSmooth(true);
        d->SetReveal(true);
        d->SetStreaming("line " + std::to_string(i), "");
        displays.push_back(d);
        shown.push_back(show(d, { 400, 160 }));
    }
    // Type everything and let the glides settle.
    for (int i = 0; i < 120; ++i) {
        // 120 steps of 16 ms give 1920 ms of clock time for the typing and glides to finish.
        clock.advance(std::chrono::milliseconds(16));
        drv.runFrames(1);
    }
    for (auto& d : displays)
        EXPECT_FALSE(d->model().animating());
    std::vector<std::uint64_t> paints;
    for (auto& w : shown)
        paints.push_back(w->paintCount());
    // The clock is not advanced here, and the counts taken just before are the baseline for both
    // this check and the one after the change.
    drv.runFrames(10);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i]->paintCount(), paints[i]) << "window " << i;

    const auto rendered = displays[2]->counters().linesRendered;
    // With the reveal off the longer text appears at once; typed out, it would change the line
    // over several frames and the count of one rendered line would not hold.
    displays[2]->SetReveal(false);
    displays[2]->SetStreaming("line 2 and more", "");
    drv.runFrames(3);
    // The comparison yields a bool that must equal i == 2, so this fails both when window 2 did
    // not paint and when another one did.
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i]->paintCount() > paints[i], i == 2) << "window " << i;
    EXPECT_EQ(displays[2]->counters().linesRendered, rendered + 1) << "one changed line, painted once";
    EXPECT_EQ(drv.shownTexts(*shown[2]), (std::vector<std::string> { "line 2 and more" }));
}

// Translation results for several windows: whenever they reach the queue
// before a frame paints (from a worker ahead of it, while its callbacks run,
// or behind a recognition burst that takes the frame's share), that frame
// paints every one of them; no window shows its text a frame after another.
TEST_F(StreamDisplayGui, ResultsForSeveralWindowsAllPaintInTheNextFrame)
{
    auto& drv = TestDriver::instance();
    auto& driver = drv.driver();
    constexpr int kWindows = 6;
    std::vector<std::shared_ptr<SourceStreamDisplay>> displays;
    std::vector<std::shared_ptr<toolkit::Window>> shown;
    for (int i = 0; i < kWindows; ++i) {
        displays.push_back(display());
        shown.push_back(show(displays.back(), { 400, 120 }));
    }
    // Wired as the program wires its queue.
    UITaskQueue queue;
    queue.setWake([&driver] { driver.requestUrgent(); });
    queue.setUrgentWake([&driver] { driver.requestUrgent(); });
    // Declared after the queue, so the subscription ends before the queue its callback refers to.
    const core::Subscription urgent = driver.addUrgentCallback([&queue] { queue.pumpUrgentUITasks(); });

    enum class Arrival { BeforeTheFrame, DuringTheCallbacks, BehindARecognitionBurst };
    const struct {
        const char* name;
        Arrival arrival;
    } cases[] = {
        { "before the frame", Arrival::BeforeTheFrame },
        { "during the callbacks", Arrival::DuringTheCallbacks },
        { "behind a recognition burst", Arrival::BehindARecognitionBurst },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        // The case number is part of the text, as in "case 1 window 3", so text left from an
        // earlier case cannot pass for a new result.
        for (int i = 0; i < kWindows; ++i)
            texts.push_back("case " + std::to_string(&c - cases) + " window " + std::to_string(i));
        // The tasks run later, in a pump, so they hold the display and its text by value.
        auto postResults = [&] {
            for (int i = 0; i < kWindows; ++i)
                queue.enqueueUI("translation_target_result",
                    [d = displays[std::size_t(i)], t = texts[std::size_t(i)]] { d->SetStreamingLockedCues({ t }, ""); });
        };
        bool posted = false;
        // As a frame callback this may be called again in a later frame; the exchange lets the
        // first call post and turns the rest away.
        auto postOnce = [&] {
            if (std::exchange(posted, true))
                return;
            // Sixty empty tasks are queued ahead of the results, so the pump meets them first.
            if (c.arrival == Arrival::BehindARecognitionBurst)
                for (int i = 0; i < 60; ++i)
                    queue.enqueueUI("qwen_asr_result", [] { });
            postResults();
        };
        // Map order: a poster added before the pump feeds this frame's pump,
        // one added after it posts while the frame's callbacks still run.
        core::Subscription before, after;
        if (c.arrival == Arrival::BehindARecognitionBurst)
            before = driver.addFrameCallback(postOnce);
        core::Subscription pump = driver.addFrameCallback([&queue] { queue.pumpUITasks(); });
        if (c.arrival == Arrival::DuringTheCallbacks)
            after = driver.addFrameCallback(postOnce);
        // Posts from another thread, but the join makes sure the results are queued before the
        // frame starts.
        if (c.arrival == Arrival::BeforeTheFrame)
            std::jthread([&] { postOnce(); }).join();

        std::vector<std::uint64_t> paints;
        for (auto& w : shown)
            paints.push_back(w->paintCount());
        drv.runFrames(1);
        for (int i = 0; i < kWindows; ++i) {
            // Exactly one more paint: none would mean a late window, two a wasted repaint.
            EXPECT_EQ(shown[std::size_t(i)]->paintCount(), paints[std::size_t(i)] + 1) << "window " << i;
            EXPECT_EQ(drv.shownTexts(*shown[std::size_t(i)]), (std::vector<std::string> { texts[std::size_t(i)] }))
                << "window " << i;
        }
        before.reset();
        pump.reset();
        after.reset();
        // Empties the queue, so that leftovers of this case do not take up the next case's frame.
        while (queue.pumpUITasks() > 0) {
        }
    }
    queue.stop();
}

// A line typed a character further goes up and is drawn again only from the
// columns it changed in; the window then shows exactly what a display given
// the typed text at once shows, painted and uploaded whole.
TEST_F(StreamDisplayGui, TypedLinePaintedInPartEqualsTheTextPaintedWhole)
{
    auto& drv = TestDriver::instance();
    if (!drv.driver().subBufferCopy())
        GTEST_SKIP() << "the display cannot present part of a window";
    const toolkit::Size size { 640, 160 };
    for (const std::string text : { "Typing on, and on further", "字幕一个字一个字地出现在屏幕上" }) {
        SCOPED_TRACE(text);
        auto typing = display();
        typing->SetReveal(true);
        auto w = show(typing, size);
        typing->SetStreaming(text, "");
        int checked = 0;
        // Stops after three comparisons, when the typing ends, or at 200 frames, whichever comes
        // first.
        for (int frame = 0; frame < 200 && checked < 3 && typing->model().animating(); ++frame) {
            clock.advance(std::chrono::milliseconds(16));
            // Read before the frame, so that a difference afterwards means this very frame typed
            // something.
            const auto shown = typing->model().revealShown();
            drv.runFrames(1);
            const auto redrawn = w->lastRedrawn();
            // Now and then, once the line holds a few characters: a frame
            // that typed one (not a space) redraws a part of it.
            const std::string typed(core::utf8::firstRunes(text, std::size_t(typing->model().revealShown())));
            // The thresholds spread the checks along the line: the first needs at least 4
            // characters shown, the second 8, the third 12. A frame ending in a space is passed
            // over, as a space has no ink to redraw.
            if (typing->model().revealShown() == shown || typing->model().revealShown() < 4 * (checked + 1)
                || typed.ends_with(' '))
                continue;
            ASSERT_GT(redrawn.width, 0);
            // The line's texture grows in steps, and the first frame past one
            // uploads it whole.
            if (redrawn.width >= int(size.width) / 4)
                continue;
            // Captured before show() below runs further frames.
            auto partial = drv.capture(*w);
            ++checked;
            auto whole = display();
            whole->SetStreaming(typed, "");
            auto ww = show(whole, size);
            auto expected = drv.capture(*ww);
            ww->close();
            ASSERT_EQ(partial.width, expected.width);
            ASSERT_EQ(partial.height, expected.height);
            int differing = 0;
            for (int y = 0; y < partial.height; ++y)
                for (int x = 0; x < partial.width; ++x)
                    differing += partial.color(x, y) != expected.color(x, y);
            EXPECT_EQ(differing, 0) << "at " << typing->model().revealShown() << " characters";
        }
        // Guards against a loop that passed over its frames and compared nothing.
        EXPECT_EQ(checked, 3);
        w->close();
    }
}

// A frame that types a character lays the display out once: the line it
// paints in its frame callback is placed there, and asks the window for no
// second layout in the same frame.
TEST_F(StreamDisplayGui, TypingLaysTheDisplayOutOncePerFrame)
{
    auto& drv = TestDriver::instance();
    const std::string text = "Typing on, and on further";
    auto typing = display();
    typing->SetReveal(true);
    auto w = show(typing, { 640, 160 });
    typing->SetStreaming(text, "");
    int typedFrames = 0;
    for (int frame = 0; frame < 300 && typing->model().animating(); ++frame) {
        clock.advance(std::chrono::milliseconds(16));
        const auto shown = typing->model().revealShown();
        const auto layouts = typing->counters().layouts;
        drv.runFrames(1);
        // Leaves out the first characters and the frames in which the clock step typed nothing
        // new.
        if (shown < 3 || typing->model().revealShown() == shown)
            continue;
        ++typedFrames;
        EXPECT_EQ(typing->counters().layouts, layouts + 1) << "at " << typing->model().revealShown() << " characters";
    }
    // Makes sure the layout check above really ran on several frames.
    EXPECT_GT(typedFrames, 5);
    drv.runFrames(2);
    EXPECT_EQ(drv.shownTexts(*w), (std::vector<std::string> { text }));
}

// A hidden window's display lays nothing out (its line height would load
// fonts for a window that may never show); the show lays out what it holds
// by then, for a window never shown as for one hidden after showing.
TEST_F(StreamDisplayGui, HiddenWindowLaysOutWhatItHoldsWhenShown)
{
    auto& drv = TestDriver::instance();
    for (const bool shownBefore : { false, true }) {
        SCOPED_TRACE(shownBefore ? "hidden after showing" : "never shown");
        // The window is set up by hand because the fixture's show() would show it at once.
        auto d = display();
        auto w = drv.app().CreateUndecoratedWindow("subtitle");
        windows.push_back(w);
        w->setPadded(false);
        w->setContent(d);
        w->resize({ 640, 200 });
        if (shownBefore) {
            w->show();
            d->SetStreaming("First words", "");
            drv.runFrames(2);
            ASSERT_EQ(drv.shownTexts(*w), (std::vector<std::string> { "First words" }));
            w->hide();
            drv.runFrames(1);
        }
        const auto layouts = d->counters().layouts;
        d->SetStreaming("Hidden words", "");
        auto s = d->GetStyle();
        // A new text size changes the line height, so together with the new text and the refresh
        // this gives the display several reasons to lay out while hidden.
        s.textSize = 40;
        d->SetStyle(s);
        d->refresh();
        drv.runFrames(2);
        EXPECT_EQ(d->counters().layouts, layouts);

        w->show();
        drv.runFrames(2);
        EXPECT_GT(d->counters().layouts, layouts);
        EXPECT_EQ(drv.shownTexts(*w), (std::vector<std::string> { "Hidden words" }));
    }
}

// The recorder lies behind the subtitle and counts wheel events that get through to it.
TEST_F(StreamDisplayGui, WheelOverASubtitleReachesNothingBehindIt)
{
    auto behind = std::make_shared<WheelRecorder>();
    auto d = display();
    // There is no layout, so both children are sized by hand below; the subtitle comes later in
    // the list and lies on top. It covers rows 0 to 199 of 300: the scrolls at 30 and 190 land on
    // it, the one at 250 lands below it.
    auto root = std::make_shared<toolkit::Container>(nullptr, std::vector<toolkit::ObjectPtr> { behind, d });
    auto w = show(root, { 400, 300 });
    behind->resize({ 400, 300 });
    d->resize({ 400, 200 });
    d->SetStreaming("Hello", "");
    TestDriver::instance().runFrames(2);
    TestDriver::instance().scroll(*w, { 100, 30 }, { 0, -3 });
    TestDriver::instance().scroll(*w, { 100, 190 }, { 0, -3 });
    EXPECT_EQ(behind->wheels, 0);
    TestDriver::instance().scroll(*w, { 100, 250 }, { 0, -3 });
    EXPECT_EQ(behind->wheels, 1) << "outside the subtitle the wheel goes on";
}

// A worker changes a display by handing the calls to the main thread and waiting for them.
TEST_F(StreamDisplayGui, CreatorOnAnotherThreadHandsOver)
{
    auto d = display();
    auto w = show(d, { 400, 160 });
    std::atomic<bool> done { false };
    std::thread worker(core::withThreadContext([&] {
        toolkit::runOnMainAndWait([&] {
            auto s = d->GetStyle();
            s.liveColor = { 0, 255, 0, 255 };
            d->SetStyle(s);
            d->SetStreaming("", "from the worker");
        });
        done = true;
    }));
    // The worker is blocked until the main thread runs its function, so frames must keep running
    // here; joining first would leave the two threads waiting for each other.
    EXPECT_TRUE(TestDriver::instance().runUntil([&] { return done.load(); }, 3600));
    worker.join();
    TestDriver::instance().runFrames(2);
    EXPECT_EQ(TestDriver::instance().shownTexts(*w), (std::vector<std::string> { "from the worker" }));
}

TEST_F(StreamDisplayGui, CallsFromAnotherThreadStopDebugBuilds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the thread check is a debug assertion";
#else
    // This style starts the test program afresh for the child process instead of going on from a
    // plain fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto d = display();
    auto w = show(d, { 400, 160 });
    // The join keeps the child process in the statement until the thread's call has hit the
    // assertion, whose message must appear in its error output.
    EXPECT_DEATH(std::thread([&] { d->SetStreaming("from the wrong thread", ""); }).join(), "a stream display entry point called off its thread");
#endif
}
