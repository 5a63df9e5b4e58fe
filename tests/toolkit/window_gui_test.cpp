/*
 * Drives real windows through one shared TestDriver and checks their native state, scaling,
 * painting, input and closing. A case makes windows through the driver's app or a TestWindow, acts
 * on them, and turns the frame loop by hand with runFrames where a result needs a frame. The
 * driver outlives each case, so the one that swaps its display info and scale reference puts both
 * back. Work from other threads reaches windows only while the main thread runs frames or waits in
 * a way that serves it.
 */
#include <GLFW/glfw3.h>

#include <thread>

#include "gui_fixture.h"
#include "internal/core/MainThread.h"
#include "internal/core/Subscription.h"
#include "internal/core/ThreadContext.h"
#include "toolkit/MainThread.h"
#include "toolkit/widget/Dialog.h"
#include "toolkit/widget/Label.h"

using namespace gui;

namespace {

// A rectangle that counts taps and runs a handler.
class TapTarget : public Rectangle, public Tappable {
public:
    explicit TapTarget(Color c)
        : Rectangle(c)
    {
    }
    void onTapped(const PointEvent&) override
    {
        // Counted before the handler runs, so a handler that leaves early through a failed ASSERT
        // still leaves its tap in the count.
        ++taps;
        if (handler)
            handler();
    }
    int taps = 0;
    std::function<void()> handler;
};

// Keeps runes, key names and shortcut names in separate lists, so a test can tell by which route
// an input arrived.
class TextSink : public Rectangle, public Focusable {
public:
    void onTypedRune(char32_t c) override { text.push_back(c); }
    void onTypedKey(const KeyEvent& k) override { keys.push_back(k.name); }
    bool onShortcut(const KeyEvent& k) override
    {
        shortcuts.push_back(k.name);
        return true;
    }
    std::u32string text;
    std::vector<std::string> keys, shortcuts;
};

// Reports one fixed monitor and fixed frame extents, so the scale a test expects does not depend
// on the real screen. The second rectangle is 40 shorter than the first (728 against 768).
class FakeDisplay : public DisplayInfo {
public:
    std::vector<MonitorInfo> monitors() override
    {
        return { { "small", { 0, 0, 1366, 768 }, { 0, 0, 1366, 728 }, 1 } };
    }
    FrameExtents frameExtents(GLFWwindow*) override { return { 8, 31, 8, 8 }; }
};

} // namespace

TEST(Window, UndecoratedWindowFirstShownAtThePositionSetBeforeTheShow)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    auto w = d.app().CreateUndecoratedWindow("speaker");
    auto r = std::make_shared<Rectangle>(Color { 0, 0, 255, 255 });
    r->setMinSize({ 120, 40 });
    w->setContent(r);
    // Neither this nor the next call has a native window to move yet, so both are only remembered
    // until show().
    w->centerOnScreen();
    w->SetPositionBeforeShow(40, 60);
    EXPECT_FALSE(w->decorated());
    EXPECT_FALSE(w->nativeReady());
    EXPECT_EQ(w->UncappedScale(), 0) << "no native window yet";
    EXPECT_TRUE(w->outerRect().error().is(ErrNoNativeWindow));
    w->show();
    d.runFrames(2);
    ASSERT_TRUE(w->nativeReady());
    EXPECT_EQ(glfwGetWindowAttrib(w->nativeHandle(), GLFW_DECORATED), GLFW_FALSE);
    EXPECT_TRUE(w->drawsWithRootContext()) << "borderless windows share the root context's pipeline";
    auto rect = w->outerRect();
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->x, 40) << "the pending position wins over centring";
    EXPECT_EQ(rect->y, 60);
    EXPECT_GT(w->UncappedScale(), 0);

    // From another thread, once the native window exists: moved at once, and
    // the call returns after the move (the main thread serves it while it
    // waits for the worker).
    core::Event moved;
    // Declared after the window and the event it captures by reference, so it is joined before
    // either is destroyed.
    auto worker = std::jthread(core::withThreadContext([&] {
        w->SetPositionBeforeShow(100, 120);
        moved.set();
    }));
    moved.wait();
    // No frame runs between the wait and this read, so the move itself must already be complete
    // when the call returns to the worker.
    EXPECT_EQ(w->outerRect()->x, 100);
    EXPECT_EQ(w->outerRect()->y, 120);
    w->close();
}

// A borderless window keeps the size it last learned between paints: one
// resized behind the toolkit's back (as a window manager would) still paints
// every pixel at its new size.
TEST(Window, BorderlessWindowResizedElsewherePaintsAtItsNewSize)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    auto w = d.app().CreateUndecoratedWindow("resized elsewhere");
    // Without padding the rectangle reaches the corner pixels sampled below.
    w->setPadded(false);
    const Color red { 200, 0, 0, 255 };
    w->setContent(std::make_shared<Rectangle>(red));
    w->resize({ 160, 60 });
    w->show();
    d.runFrames(2);
    // Goes straight to GLFW and past w->resize, so the canvas can learn of 300 by 90 only from the
    // window system's event.
    glfwSetWindowSize(w->nativeHandle(), 300, 90);
    // The server's report arrives as an event; a generous guard, no timing.
    for (int i = 0; i < 400 && w->canvas().size().width != 300; ++i) {
        // Waits at most 400 times 0.01 s, about 4 s besides the frames, and the loop ends as soon
        // as the canvas reports the new width.
        glfwWaitEventsTimeout(0.01);
        d.runFrames(1);
    }
    auto img = d.capture(*w);
    // Must stop the case on failure: the pixel at 299, 89 exists only in an image of the full new
    // size.
    ASSERT_EQ(img.width, 300);
    ASSERT_EQ(img.height, 90);
    // The last pixel of the new size lies well outside the old 160 by 60, so it is red only if the
    // paint covered the grown area.
    EXPECT_EQ(img.color(299, 89), red);
    EXPECT_EQ(img.color(0, 0), red);
    w->close();
}

TEST(Window, TapHandlerWaitingForWorkThatNeedsTheMainThreadDoesNotDeadlock)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto target = std::make_shared<TapTarget>(Color { 0, 80, 0, 255 });
    target->move({ 10, 10 });
    target->resize({ 50, 30 });
    TestWindow tw({ 100, 60 }, { target });
    std::atomic<int> value = 0;
    bool finished = false;
    target->handler = [&] {
        // A failed ASSERT inside a lambda leaves only the lambda; finished then stays false and
        // the check after the tap reports it.
        ASSERT_TRUE(toolkit::isMainThread());
        core::Event done;
        std::jthread worker(core::withThreadContext([&] {
            toolkit::runOnMainAndWait([&] { value = 42; });
            done.set();
        }));
        // The handler blocks the main thread while the worker needs it, so this wait has to run
        // queued main-thread work. It sets value to 42, which releases runOnMainAndWait in the
        // worker, which then sets done and ends the wait.
        done.wait();
        finished = true;
    };
    test::TestDriver::instance().tap(target);
    EXPECT_TRUE(finished);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(target->taps, 1);
}

TEST(Window, RunOnMainRunsAtTheNextTurnAndInlineOnTheMainThread)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    int ran = 0;
    toolkit::runOnMainAndWait([&] { ++ran; });
    EXPECT_EQ(ran, 1) << "inline on the main thread";
    // The temporary thread is joined within this statement, so the job is surely queued by the
    // next line. The count is still 1 there because a join serves no main-thread work; the
    // following frame runs the job and makes it 2.
    std::jthread(core::withThreadContext([&] { toolkit::runOnMain([&] { ++ran; }); })).join();
    EXPECT_EQ(ran, 1);
    d.runFrames(1);
    EXPECT_EQ(ran, 2);
    int frames = 0;
    core::Subscription counting = d.driver().addFrameCallback([&] { ++frames; });
    d.runFrames(3);
    // Ends the callback at once: four frames run in total, but only the three before this are
    // counted.
    counting.reset();
    d.runFrames(1);
    EXPECT_EQ(frames, 3);
}

// An animation whose owner an earlier callback of the same frame destroyed
// (a window closed by the UI task pump) is not called for that frame.
TEST(Driver, FrameCallbackEndsWithItsOwner)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    struct Animation {
        std::unique_ptr<int> steps = std::make_unique<int>(0);
        // Declared after steps and so destroyed before it: the callback is unsubscribed before the
        // memory it uses is freed.
        core::Subscription frame;
    };
    auto animation = std::make_unique<Animation>();
    int stepsSeen = 0;
    // Registered first so that it runs before the animation's callback in the same frame. It
    // destroys the animation, subscription included, while the driver is going through its
    // callbacks; calling the second one anyway would use a dangling pointer. In the second frame
    // the reset finds null and does nothing.
    core::Subscription closer = d.driver().addFrameCallback([&] { animation.reset(); });
    animation->frame = d.driver().addFrameCallback([&, a = animation.get()] { stepsSeen = ++*a->steps; });
    d.runFrames(2);
    EXPECT_EQ(animation, nullptr);
    EXPECT_EQ(stepsSeen, 0) << "the destroyed animation was called";
    closer.reset();
}

TEST(Window, ForcedFramesKeepTheFrameClockNearNow)
{
    // Tests and benches force frames back to back; the loop that waits for the
    // next frame afterwards must not find it scheduled a period per forced
    // frame into the future (it would sleep for minutes).
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    d.runFrames(600);
    // Negative when the next frame is already due, which is fine; only a lead of more than one
    // period fails.
    auto lead = d.driver().nextFrameAt() - core::Clock::steady().now();
    EXPECT_LE(lead, toolkit::kFramePeriod);
}

TEST(Window, DecoratedScaleIsCappedByTheReferenceWindow)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    d.driver().setDisplayInfo(std::make_unique<FakeDisplay>());
    auto ref = d.app().newWindow("control");
    auto content = std::make_shared<Rectangle>(Color { 10, 10, 10, 255 });
    content->setMinSize({ 1000, 700 });
    ref->setPadded(false);
    ref->setContent(content);
    // A size below the content's minimum, on a fixed-size window, makes the content decide: the
    // reference becomes 1000 by 700 units.
    ref->resize({ 1, 1 });
    ref->setFixedSize(true);
    ref->show();
    auto other = d.app().newWindow("settings");
    other->resize({ 200, 100 });
    other->show();
    auto bare = d.app().CreateUndecoratedWindow("subtitle");
    bare->resize({ 200, 100 });
    bare->show();
    d.runFrames(2);
    EXPECT_EQ(other->canvas().scale(), 1);
    EXPECT_FALSE(other->drawsWithRootContext()) << "a decorated window keeps its own context";

    // The driver gets a plain pointer, so the reference is cleared further down before the window
    // is closed.
    d.driver().SetDecoratedScaleReference(ref.get());
    d.runFrames(2);
    EXPECT_NEAR(other->canvas().scale(), 0.85f, 1e-6);
    EXPECT_NEAR(ref->canvas().scale(), 0.85f, 1e-6);
    EXPECT_EQ(other->UncappedScale(), 1);
    EXPECT_EQ(bare->canvas().scale(), 1) << "undecorated windows keep their scale";
    // At scale 0.85, 200 units come to about 170 pixels, so it is the native size that shrinks;
    // the tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(other->canvas().size().width, 200, 1) << "size in units is kept";

    // Growing the reference by 1.5 % changes nothing; by 3 % re-scales.
    content->setMinSize({ 1015, 700 });
    content->refresh();
    d.runFrames(2);
    // The stored width stays at 1000 and not 1015, so the next step to 1030 counts as 3 % growth
    // rather than about 1.5 %.
    EXPECT_EQ(d.driver().scaleReference().get().second.width, 1000);
    content->setMinSize({ 1030, 700 });
    content->refresh();
    d.runFrames(3);
    EXPECT_EQ(d.driver().scaleReference().get().second.width, 1030);

    d.driver().SetDecoratedScaleReference(nullptr);
    d.runFrames(2);
    EXPECT_EQ(other->canvas().scale(), 1);
    // Later cases in the same process use this driver and must see the real monitors again.
    d.driver().setDisplayInfo(makeGlfwDisplayInfo());
    ref->close();
    other->close();
    bare->close();
}

TEST(Window, FixedSizeWindowTakesItsContentMinimumSize)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    auto w = d.app().newWindow("fixed");
    auto label = Label::make("一个标签");
    w->setContent(label);
    w->resize({ 1, 1 });
    w->setFixedSize(true);
    w->show();
    d.runFrames(2);
    Size min = w->canvas().minSize();
    EXPECT_GT(min.width, 10);
    EXPECT_NEAR(w->canvas().size().width, min.width, 1);
    EXPECT_NEAR(w->canvas().size().height, min.height, 1);
    // No resize is asked for here: a fixed-size window has to follow its content's new minimum by
    // itself in the next frames.
    label->setText("一个长得多的标签文字");
    d.runFrames(2);
    EXPECT_NEAR(w->canvas().size().width, w->canvas().minSize().width, 1);
    EXPECT_GT(w->canvas().size().width, min.width);
    w->close();
}

TEST(Window, CloseInterceptAndOnClosed)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    auto w = d.app().newWindow("closing");
    w->show();
    int intercepted = 0, closed = 0;
    w->setCloseIntercept([&] { ++intercepted; });
    w->setOnClosed([&] { ++closed; });
    // With an intercept set, a close request only calls it and the window stays open. close()
    // below does close it, and has already run the closed handler and dropped the native window
    // when it returns, with no frame in between.
    w->requestClose();
    EXPECT_EQ(intercepted, 1);
    EXPECT_FALSE(w->closed());
    w->close();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(w->closed());
    EXPECT_FALSE(w->nativeReady());
}

TEST(Input, KeysCommittedTextAndShortcutsReachTheFocusedObject)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto sink = std::make_shared<TextSink>();
    sink->fillColor = { 30, 30, 30, 255 };
    sink->move({ 0, 0 });
    sink->resize({ 50, 20 });
    TestWindow tw({ 100, 40 }, { sink });
    auto& d = test::TestDriver::instance();
    std::vector<std::string> canvasKeys;
    tw.window->canvas().onTypedKey = [&](const KeyEvent& k) { canvasKeys.push_back(k.name); };
    d.pressKey(*tw.window, { "Next" });
    EXPECT_EQ(canvasKeys, std::vector<std::string> { "Next" }) << "nothing focused: the canvas gets it";
    // The sink is focusable but not tappable, so being focusable is enough for a tap to focus it.
    d.tap(sink);
    EXPECT_EQ(tw.window->canvas().focused(), sink);
    d.typeText(*tw.window, "中文输入");
    d.pressKey(*tw.window, { "Return" });
    d.pressKey(*tw.window, { "V", ModControl });
    // The text goes in as UTF-8 and arrives as one call per character, four here, not one per
    // byte.
    EXPECT_EQ(sink->text, U"中文输入");
    EXPECT_EQ(sink->keys, std::vector<std::string> { "Return" });
    // V with the control modifier came as a shortcut only: the key list above holds just Return.
    EXPECT_EQ(sink->shortcuts, std::vector<std::string> { "V" });
    // Inside the 100 by 40 canvas but outside the sink, which ends at 50, 20.
    d.tap(*tw.window, { 80, 30 });
    EXPECT_EQ(tw.window->canvas().focused(), nullptr) << "a tap elsewhere unfocuses";
}

TEST(Input, ClipboardRoundTrip)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& app = test::TestDriver::instance().app();
    app.setClipboardText("复制 text");
    // Mixed Chinese and ASCII text shows that multi-byte characters survive both directions.
    EXPECT_EQ(app.clipboardText(), "复制 text");
}

TEST(Dialog, OnClosedRunsBeforeTheEarlierCallback)
{
    TOOLKIT_REQUIRE_DISPLAY();
    TestWindow tw({ 200, 120 }, {});
    std::vector<std::string> order;
    Dialog dlg("标题", Label::make("内容"), *tw.window);
    dlg.setCallback([&](bool ok) { order.push_back(ok ? "callback:true" : "callback:false"); });
    dlg.setOnClosed([&] { order.push_back("closed"); });
    dlg.show();
    EXPECT_TRUE(dlg.shown());
    dlg.respond(true);
    EXPECT_EQ(order, (std::vector<std::string> { "closed", "callback:true" }));
    order.clear();
    // The same dialog is shown a second time with its handlers still set, now to be hidden without
    // an answer.
    dlg.show();
    dlg.hide();
    EXPECT_EQ(order, std::vector<std::string> { "closed" }) << "no response, no callback";
}

// A suite of its own, so its process's first decorated window is its own.
TEST(RootWindow, FirstDecoratedWindowIsTheRootAndWindowsAfterItStillDraw)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    GLFWwindow* root = d.driver().shareContext();
    auto colour = [](Color c) {
        auto r = std::make_shared<Rectangle>(c);
        r->move({ 10, 10 });
        r->resize({ 40, 20 });
        return r;
    };
    auto first = std::make_unique<TestWindow>(Size { 160, 90 }, std::vector<ObjectPtr> { colour({ 0, 200, 0, 255 }) });
    // Only the first decorated window of a process can get the root, so the case depends on what
    // ran before it and skips instead of failing.
    if (first->window->nativeHandle() != root)
        GTEST_SKIP() << "an earlier case of this process had the root window";
    auto img = first->capture();
    EXPECT_EQ(img.width, 160) << "the root window takes the size asked";
    EXPECT_EQ(img.height, 90);
    // The rectangle spans 10 to 50 across and 10 to 30 down: 20, 20 is inside it, while 100, 60
    // shows the black background.
    EXPECT_TRUE(sameRgb(img.color(20, 20), { 0, 200, 0, 255 }));
    EXPECT_TRUE(sameRgb(img.color(100, 60), { 0, 0, 0, 255 }));

    TestWindow second({ 120, 60 }, { colour({ 200, 0, 0, 255 }) });
    EXPECT_NE(second.window->nativeHandle(), root) << "the root is lent once";
    first->window->close();
    // The handle can still be queried after close() because the root window is hidden, not
    // destroyed.
    EXPECT_EQ(glfwGetWindowAttrib(root, GLFW_VISIBLE), GLFW_FALSE) << "the root outlives its window, hidden";

    // With the root's window closed, its context still serves every window.
    TestWindow third({ 120, 60 }, { colour({ 0, 0, 200, 255 }) });
    // The last argument makes this window undecorated, so it draws with the root's context while
    // second and third are decorated.
    TestWindow bare({ 120, 60 }, { colour({ 200, 200, 0, 255 }) }, false);
    EXPECT_TRUE(bare.window->drawsWithRootContext());
    const std::pair<TestWindow*, Color> cases[] = { { &second, { 200, 0, 0, 255 } }, { &third, { 0, 0, 200, 255 } },
        { &bare, { 200, 200, 0, 255 } } };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each window is repainted after the others were made and drawn, so a context mixed up
        // between them would show as a wrong colour.
        cases[i].first->window->repaintWhole();
        d.runFrames(1);
        EXPECT_TRUE(sameRgb(cases[i].first->capture().color(20, 20), cases[i].second)) << "window " << i;
    }
}
