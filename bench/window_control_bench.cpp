// The keyed pass that ends every paint of a see-through subtitle window
// (1280 × 200, with and without a key colour), and one tick of the drag
// poll that moves a dragged window (pointer read and move, through the X11
// window control on the main thread).
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include "internal/platform/ChildProcess.h"
#include "internal/ui/windows/WindowRoots.h"
#include "internal/ui/windows/X11WindowControl.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Container.h"
#include "toolkit/Driver.h"
#include "toolkit/Shapes.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/gl/GL.h"

using namespace toolkit;

namespace {

std::shared_ptr<Window> subtitleWindow(bool decorated = false)
{
    auto& d = test::TestDriver::instance();
    auto w = decorated ? d.app().newWindow("bench") : d.app().CreateUndecoratedWindow("bench");
    auto bg = std::make_shared<Rectangle>(Color { 1, 2, 3, 255 });
    bg->resize({ 1280, 200 });
    auto bar = std::make_shared<Rectangle>(Color { 255, 255, 255, 255 });
    bar->move({ 100, 60 });
    bar->resize({ 900, 60 });
    w->setPadded(false);
    w->setContent(std::make_shared<Container>(nullptr, std::vector<ObjectPtr> { bg, bar }));
    w->resize({ 1280, 200 });
    w->show();
    d.runFrames(2);
    return w;
}

void BM_KeyedPass1280x200(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    auto w = subtitleWindow();
    if (!w->transparentFramebuffer())
        return state.SkipWithError("no alpha channel");
    std::optional<Color> key;
    if (state.range(0))
        key = Color { 1, 2, 3, 255 };
    glfwMakeContextCurrent(w->nativeHandle());
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(w->nativeHandle(), &fw, &fh);
    for (auto _ : state) {
        d.driver().keyedPass().run(fw, fh, key);
        glFinish(); // the pass's own cost, not queued work
    }
    w->close();
}
BENCHMARK(BM_KeyedPass1280x200)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole repaint of the window: undecorated (ends with the pass, keyed or
// not) against decorated (no pass), for the pass's share of a frame.
void BM_Repaint1280x200(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto w = subtitleWindow(state.range(0) == 0);
    if (state.range(0) == 2)
        w->setKeyColour(Color { 1, 2, 3, 255 });
    for (auto _ : state) {
        w->canvas().setDirty();
        w->paint(false);
        glFinish();
    }
    w->close();
}
// 0: decorated, no pass; 1: the opaque pass; 2: the keyed pass.
BENCHMARK(BM_Repaint1280x200)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_DragPollTick(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    auto w = subtitleWindow();
    ui::X11WindowControl backend(d.driver(), platform::defaultLauncher());
    windowctl::WindowCtl ctl(backend);
    auto id = ui::X11WindowControl::idOf(w.get());
    auto base = ctl.GetPosition(id);
    auto start = ctl.GetCursorPosition();
    if (!base || !start)
        return state.SkipWithError("no position or pointer");
    // On the main thread the calls run inline; from the poll's own thread
    // each adds a hop to the main loop.
    for (auto _ : state)
        ui::WindowDragLayer::dragPollTick(ctl, id, *base, *start);
    w->close();
}
BENCHMARK(BM_DragPollTick)->Unit(benchmark::kMicrosecond);

} // namespace
