// Resident memory of 23 idle undecorated 1280x200 windows, each painted once:
// bare GLFW windows with GL 2.1 contexts sharing one root context (the floor)
// against toolkit windows holding one CJK line each. Each case runs in a
// child process of its own, so neither sees the other's allocations.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BenchUtil.h"
#include "internal/core/Clock.h"
#include "toolkit/Application.h"
#include "toolkit/Container.h"
#include "toolkit/Driver.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"

using namespace toolkit;

namespace {

constexpr int kIdleWindows = 23;


// The window count is a template argument so that each instance is a plain double() function, the
// only shape inChild accepts.
template<int kWindows>
double bareGlfw()
{
    if (!glfwInit())
        return 0;
    // GLFW hints persist between window creations. Resetting them first keeps the root's
    // GLFW_VISIBLE = false from hiding the windows made after it.
    auto hints = [] {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    };
    hints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* root = glfwCreateWindow(1, 1, "root", nullptr, nullptr);
    std::vector<GLFWwindow*> windows;
    for (int i = 0; i < kWindows; ++i) {
        hints();
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        GLFWwindow* w = glfwCreateWindow(1280, 200, "bare", nullptr, root);
        // The swap interval and the GL calls below act on the current context, so this must come
        // first. Interval 0 keeps the swap from waiting for the display's refresh.
        glfwMakeContextCurrent(w);
        glfwSwapInterval(0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(w);
        windows.push_back(w);
    }
    for (int i = 0; i < 10; ++i)
        glfwPollEvents();
    // Read while the windows and their contexts still exist; after the teardown below the figure
    // would no longer describe open windows.
    double rss = benchutil::rssMb();
    for (auto* w : windows)
        glfwDestroyWindow(w);
    glfwDestroyWindow(root);
    glfwTerminate();
    return rss;
}

template<int kWindows>
double toolkitWindows()
{
    auto& d = test::TestDriver::instance();
    std::vector<std::shared_ptr<Window>> windows;
    const std::string line = "同声传译会议正在进行中请稍候片刻字幕将实时显示在投影屏幕上方便观众阅读理解内容";
    for (int i = 0; i < kWindows; ++i) {
        auto w = d.app().CreateUndecoratedWindow("idle " + std::to_string(i));
        auto bg = std::make_shared<Rectangle>(Color { 0, 0, 0, 255 });
        bg->resize({ 1280, 200 });
        auto t = std::make_shared<Text>(line, Color { 255, 255, 255, 255 });
        t->textSize = 48;
        t->move({ 10, 60 });
        t->resize({ 1260, 80 });
        w->setPadded(false);
        w->setContent(std::make_shared<Container>(nullptr, std::vector<ObjectPtr> { bg, t }));
        w->resize({ 1280, 200 });
        w->show();
        windows.push_back(w);
    }
    d.runFrames(10);
    // The return value is computed before `windows` is destroyed, so the reading is taken while
    // the vector still holds every window.
    return benchutil::rssMb();
}

// Runs `fn` in a child process and returns what it measured.
double inChild(double (*fn)())
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double v = fn();
        (void)!write(fds[1], &v, sizeof v);
        // _exit skips the exit handlers and stdio buffers copied from the parent, so the child
        // can't print the benchmark's pending output a second time.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing gives end of file
    // instead of a read that blocks for ever, and v stays 0.
    close(fds[1]);
    double v = 0;
    (void)!read(fds[0], &v, sizeof v);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return v;
}

// The parent only checks for a display and forks; the windows are made in the four children, run
// one after another. The one-window runs supply the baseline for the per-window counters.
void BM_IdleWindowsRss(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    double bare = 0, ours = 0, bare1 = 0, ours1 = 0;
    for (auto _ : state) {
        bare = inChild(bareGlfw<kIdleWindows>);
        ours = inChild(toolkitWindows<kIdleWindows>);
        bare1 = inChild(bareGlfw<1>);
        ours1 = inChild(toolkitWindows<1>);
    }
    state.counters["bare_glfw_mb"] = bare;
    state.counters["toolkit_mb"] = ours;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    // Per window beyond the first, apart from what the process loads once
    // (fonts, the GL driver).
    state.counters["bare_mb_per_window"] = (bare - bare1) / (kIdleWindows - 1);
    // 23 windows less the first leave 22: for example, 144 MB against 100 MB for one window gives
    // 2 MB per window.
    state.counters["toolkit_mb_per_window"] = (ours - ours1) / (kIdleWindows - 1);
    state.counters["toolkit_one_window_mb"] = ours1;
    state.counters["bare_one_window_mb"] = bare1;
}
// Real time is used because the work happens in child processes, whose CPU time the parent's own
// clock doesn't count.
BENCHMARK(BM_IdleWindowsRss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
