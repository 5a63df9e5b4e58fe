#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "internal/core/ThreadContext.h"
#include "internal/platform/ChildProcess.h"
#include "internal/ui/windows/WindowRoots.h"
#include "internal/ui/windows/X11WindowControl.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Container.h"
#include "toolkit/Driver.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/widget/PopUp.h"
#include "toolkit/testing/TestDriver.h"

#include "XInput.h"

using toolkit::test::TestDriver;

namespace {

class WindowControlGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        backend = std::make_unique<ui::X11WindowControl>(TestDriver::instance().driver(), platform::defaultLauncher());
        ctl = std::make_unique<windowctl::WindowCtl>(*backend);
    }
    void TearDown() override
    {
        for (auto& w : windows)
            if (!w->closed())
                w->close();
    }
    std::shared_ptr<toolkit::Window> make(toolkit::Size size, std::vector<toolkit::ObjectPtr> content)
    {
        auto w = TestDriver::instance().app().CreateUndecoratedWindow("subtitle");
        w->setPadded(false);
        w->setContent(std::make_shared<toolkit::Container>(nullptr, std::move(content)));
        w->resize(size);
        windows.push_back(w);
        return w;
    }

    std::unique_ptr<ui::X11WindowControl> backend;
    std::unique_ptr<windowctl::WindowCtl> ctl;
    std::vector<std::shared_ptr<toolkit::Window>> windows;
};

TEST_F(WindowControlGui, NotReadyBeforeTheFirstShowThenBoundsRoundTrip)
{
    auto w = make({ 300, 80 }, { std::make_shared<toolkit::Rectangle>(toolkit::Color { 0, 0, 0, 255 }) });
    auto id = ui::X11WindowControl::idOf(w.get());
    auto before = ctl->GetPosition(id);
    ASSERT_FALSE(before);
    EXPECT_TRUE(before.error().is(windowctl::ErrWindowNotReady));
    EXPECT_FALSE(ctl->SetAlwaysOnTop(id, true));

    w->SetPositionBeforeShow(100, 120);
    w->show();
    TestDriver::instance().runFrames(2);
    auto pos = ctl->GetPosition(id);
    ASSERT_TRUE(pos) << pos.error().message();
    EXPECT_EQ(pos->x, 100);
    EXPECT_EQ(pos->y, 120);

    ASSERT_TRUE(ctl->SetOuterBounds(id, 140, 160, 420, 90));
    TestDriver::instance().runUntil([&] {
        auto s = ctl->GetOuterSize(id);
        return s && s->width == 420 && s->height == 90;
    }, 120);
    auto p2 = ctl->GetPosition(id);
    auto s2 = ctl->GetOuterSize(id);
    ASSERT_TRUE(p2 && s2);
    EXPECT_EQ(p2->x, 140);
    EXPECT_EQ(p2->y, 160);
    EXPECT_EQ(s2->width, 420);
    EXPECT_EQ(s2->height, 90);
    auto v = ctl->VisibilityState(id);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->visible);
    EXPECT_FALSE(v->minimized);
    EXPECT_TRUE(ctl->SetAlwaysOnTop(id, false)); // an X call under the trap
    EXPECT_TRUE(ctl->SetNoActivate(id, true));
    EXPECT_TRUE(ctl->GetCursorPosition());

    // Closed: no longer a window of the toolkit, and never a crash.
    w->close();
    auto after = ctl->GetPosition(id);
    ASSERT_FALSE(after);
    EXPECT_NE(after.error().message().find("unsupported window type"), std::string::npos);
}

TEST_F(WindowControlGui, KeyedPixelsAreSeeThroughAndTheRestOpaque)
{
#ifdef __SANITIZE_ADDRESS__
    // Once the software renderer has run a texture-sampling shader, the leak
    // checker's tracer crashes on one of its threads (signal 11), at exit or
    // whenever it runs: check for leaks now, before the keyed pass runs.
    __lsan_do_leak_check();
#endif
    toolkit::Color key { 1, 2, 3, 255 };
    auto bg = std::make_shared<toolkit::Rectangle>(key);
    bg->resize({ 200, 100 });
    auto bar = std::make_shared<toolkit::Rectangle>(toolkit::Color { 255, 255, 255, 255 });
    bar->move({ 50, 40 });
    bar->resize({ 100, 20 });
    auto w = make({ 200, 100 }, { bg, bar });
    w->show();
    TestDriver::instance().runFrames(2);
    if (!w->transparentFramebuffer())
        GTEST_SKIP() << "the X server offers no visual with alpha";
    auto id = ui::X11WindowControl::idOf(w.get());
    ASSERT_TRUE(ctl->SetColorKey(id, { 1, 2, 3, 0 }, true));
    auto img = TestDriver::instance().capture(*w);
    ASSERT_EQ(img.width, 200);
    EXPECT_EQ(img.color(5, 5).a, 0);
    EXPECT_EQ(img.color(100, 50).a, 255);
    EXPECT_EQ(img.color(100, 50).r, 255);
    // The colour channels keep what was painted.
    EXPECT_EQ(img.color(5, 5).b, 3);

    ASSERT_TRUE(ctl->SetColorKey(id, { 1, 2, 3, 0 }, false));
    auto plain = TestDriver::instance().capture(*w);
    EXPECT_EQ(plain.color(5, 5).a, 255);
}

TEST_F(WindowControlGui, WidthOnlyEdgeDragChangesTheWidthAndCallsBackOnce)
{
    auto w = make({ 400, 100 }, { std::make_shared<toolkit::Rectangle>(toolkit::Color { 0, 0, 0, 255 }) });
    w->SetPositionBeforeShow(200, 300);
    w->show();
    TestDriver::instance().runFrames(2);
    auto id = ui::X11WindowControl::idOf(w.get());
    int calls = 0;
    ASSERT_TRUE(ctl->SetBorderless(id, true));
    ASSERT_TRUE(ctl->SetResizeWidthOnly(id, true));
    ASSERT_TRUE(ctl->SetManualChangeCallback(id, [&] { ++calls; }));

    // A press in the top band of a width-only window is the content's.
    xinput::warp(400, 302);
    xinput::send(*w, ButtonPress, 400, 302);
    xinput::warp(400, 280);
    xinput::send(*w, MotionNotify, 400, 280);
    xinput::send(*w, ButtonRelease, 400, 280);
    TestDriver::instance().runFrames(3);
    auto s0 = ctl->GetOuterSize(id);
    ASSERT_TRUE(s0);
    EXPECT_EQ(s0->height, 100);
    EXPECT_EQ(calls, 0);

    // The right band: the width follows the pointer, the height stays.
    xinput::warp(598, 350);
    xinput::send(*w, ButtonPress, 598, 350);
    TestDriver::instance().runFrames(1);
    for (int x : { 610, 630, 648 }) {
        xinput::warp(x, 380);
        xinput::send(*w, MotionNotify, x, 380);
        TestDriver::instance().runFrames(1);
    }
    xinput::send(*w, ButtonRelease, 648, 380);
    TestDriver::instance().runFrames(3);
    auto p = ctl->GetPosition(id);
    auto s = ctl->GetOuterSize(id);
    ASSERT_TRUE(p && s);
    EXPECT_EQ(s->width, 450);
    EXPECT_EQ(s->height, 100);
    EXPECT_EQ(p->x, 200);
    EXPECT_EQ(p->y, 300);
    EXPECT_EQ(calls, 1);
}

} // namespace

namespace {

TEST_F(WindowControlGui, DragLayerFollowsTheRealPointerAndCommitsOnce)
{
    auto& d = TestDriver::instance();
    struct Commits final : ui::DragLayerPort {
        int count = 0;
        void dragEnded(ui::WindowId) override { ++count; }
    };
    auto owner = std::make_shared<Commits>();
    const int& commits = owner->count;
    auto w = TestDriver::instance().app().CreateUndecoratedWindow("背景图窗口");
    windows.push_back(w);
    auto id = ui::X11WindowControl::idOf(w.get());
    auto layer = std::make_shared<ui::WindowDragLayer>(
        ui::WindowDragLayer::Context { ctl.get(), &d.driver().clock() }, id, owner);
    auto content = std::make_shared<toolkit::Rectangle>(toolkit::Color { 20, 20, 20, 255 });
    w->setPadded(false);
    w->setContent(std::make_shared<ui::ImageWindowRoot>(content, layer));
    w->resize({ 400, 100 });
    w->SetPositionBeforeShow(300, 300);
    w->show();
    d.runFrames(2);

    xinput::warp(350, 340);
    xinput::send(*w, ButtonPress, 350, 340);
    d.runFrames(1);
    ASSERT_TRUE(layer->dragPollRunning());
    xinput::warp(400, 370);
    xinput::send(*w, MotionNotify, 400, 370);
    // The poll runs on real time: frames until it moved the window, with a
    // hang guard.
    auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto moved = [&] {
        auto p = ctl->GetPosition(id);
        return p && p->x == 350 && p->y == 330;
    };
    while (!moved() && std::chrono::steady_clock::now() < guard) {
        d.runFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(moved());
    EXPECT_EQ(commits, 0);
    xinput::send(*w, ButtonRelease, 400, 370);
    d.runFrames(2);
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(layer->dragPollRunning());
    // The poll has stopped: the pointer no longer moves the window.
    xinput::warp(500, 500);
    d.runFrames(5);
    auto p = ctl->GetPosition(id);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 350);
}

// The script window with an open-file call waiting on a thread of its own,
// as 导入讲稿 starts one, and the dialog it shows.
struct OpenFileCall {
    struct Answer {
        std::mutex mu;
        std::optional<core::Result<std::optional<std::string>>> value;
    };
    std::shared_ptr<toolkit::Window> window;
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    std::thread caller;
    std::weak_ptr<toolkit::PopUp> popUp;

    OpenFileCall() = default;
    OpenFileCall(OpenFileCall&&) = default;
    ~OpenFileCall()
    {
        // A call still waiting holds nothing but its own answer.
        if (caller.joinable())
            caller.detach();
    }
    bool answered()
    {
        std::lock_guard lk(answer->mu);
        return answer->value.has_value();
    }
    // Runs frames until the answer is there; false after the hang guard.
    bool awaitAnswer()
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!answered() && std::chrono::steady_clock::now() < guard)
            TestDriver::instance().runFrames(1);
        return answered();
    }
};

// Over `over` when given, else over a new window.
OpenFileCall openFileOnAThread(platform::WindowControl& backend, std::vector<std::shared_ptr<toolkit::Window>>& windows,
    std::shared_ptr<toolkit::Window> over = nullptr, std::stop_token stop = {})
{
    auto& d = TestDriver::instance();
    OpenFileCall call;
    call.window = over;
    if (!call.window) {
        call.window = d.app().newWindow("讲稿模式");
        windows.push_back(call.window);
        call.window->resize({ 860, 900 });
        call.window->show();
        d.runFrames(2);
    }
    platform::OpenFileRequest req { .owner = ui::X11WindowControl::idOf(call.window.get()),
        .title = "选择讲稿（Word 或 AI 整理好的文本）",
        .filterName = "讲稿（Word 或文本） (*.docx;*.txt;*.md)",
        .patterns = { "*.docx", "*.txt", "*.md" },
        .stop = stop };
    call.caller = std::thread(core::withThreadContext([answer = call.answer, req, backend = &backend] {
        auto r = backend->openFile(req);
        std::lock_guard lk(answer->mu);
        answer->value = std::move(r);
    }));
    d.runUntil([&] {
        for (auto& o : call.window->canvas().overlays())
            if (auto p = std::dynamic_pointer_cast<toolkit::PopUp>(o))
                call.popUp = p;
        return !call.popUp.expired();
    }, 6000);
    return call;
}

// The system's open-file dialog, which 导入讲稿 and 追加讲稿 open through the
// window control, stands in as the toolkit's at the size of the program's
// own file dialogs; the caller waits on its own thread for the answer.
TEST_F(WindowControlGui, OpenFileShowsTheToolkitsDialogAt780By540)
{
    auto& d = TestDriver::instance();
    auto call = openFileOnAThread(*backend, windows);
    auto popUp = call.popUp.lock();
    ASSERT_TRUE(popUp) << "no dialog";
    d.runFrames(1);
    EXPECT_EQ(popUp->content()->size().width, 780);
    EXPECT_EQ(popUp->content()->size().height, 540);

    // Cancelled: no path, no error.
    d.pressKey(*call.window, { "Escape" });
    ASSERT_TRUE(call.awaitAnswer());
    call.caller.join();
    ASSERT_TRUE(*call.answer->value) << call.answer->value->error().message();
    EXPECT_FALSE(**call.answer->value);
}

// The operator opens the dialog again and again over the same window: each
// answer takes all of its dialog along, and the window's close list stays as
// it was. A quit ends the caller's wait as a cancel, with the dialog up.
TEST_F(WindowControlGui, OpenFileLeavesNothingBehindInItsWindowAndEndsAtAStop)
{
    auto& d = TestDriver::instance();
    auto first = openFileOnAThread(*backend, windows);
    ASSERT_FALSE(first.popUp.expired()) << "no dialog";
    d.pressKey(*first.window, { "Escape" });
    ASSERT_TRUE(first.awaitAnswer());
    first.caller.join();
    const auto window = first.window;
    const std::size_t handlers = window->closeHandlers();
    for (int i = 0; i < 3; ++i) {
        auto again = openFileOnAThread(*backend, windows, window);
        ASSERT_FALSE(again.popUp.expired()) << "no dialog";
        d.pressKey(*window, { "Escape" });
        ASSERT_TRUE(again.awaitAnswer());
        again.caller.join();
        EXPECT_EQ(window->closeHandlers(), handlers) << "after dialog " << i + 2;
    }

    std::stop_source quit;
    auto waiting = openFileOnAThread(*backend, windows, window, quit.get_token());
    ASSERT_FALSE(waiting.popUp.expired()) << "no dialog";
    quit.request_stop();
    ASSERT_TRUE(waiting.awaitAnswer()) << "the caller still waits after the stop";
    waiting.caller.join();
    ASSERT_TRUE(*waiting.answer->value) << waiting.answer->value->error().message();
    EXPECT_FALSE(**waiting.answer->value);
    d.pressKey(*window, { "Escape" });
    d.runFrames(1);
    EXPECT_TRUE(waiting.popUp.expired());
    EXPECT_EQ(window->closeHandlers(), handlers);
}

// A window closed with the dialog up takes the dialog along: the caller's
// wait ends as for a cancel, and nothing of the dialog stays behind.
TEST_F(WindowControlGui, OpenFileEndsAsCancelledWhenItsWindowCloses)
{
    auto call = openFileOnAThread(*backend, windows);
    ASSERT_FALSE(call.popUp.expired()) << "no dialog";

    call.window->close();
    ASSERT_TRUE(call.awaitAnswer()) << "the caller still waits for a dialog whose window is gone";
    call.caller.join();
    ASSERT_TRUE(*call.answer->value) << call.answer->value->error().message();
    EXPECT_FALSE(**call.answer->value);
    EXPECT_TRUE(call.popUp.expired()) << "the dialog outlives its window";
}

} // namespace
