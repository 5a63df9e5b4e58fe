// The floor under the console's start-up: what it costs to load the fonts the
// console draws with and to open one bare window and show its first frame,
// beside the shell's own construction → first console frame. Both sides are
// timed in fresh processes, from before GLFW starts: the first window of a
// process also loads the GL driver, which the program pays once and a bare
// program pays too. The start-up is meant to stay within 1.5 times this floor.
//
// Which fonts the console draws with is not guessed: a child process (forked
// before this one touches the window system) builds the shell, paints the
// console's first frame, and names the font files mapped by then. The child
// also times that start. The children share one cache folder, as one user's
// starts of the program do: the first finds it empty and compiles the shader
// programs (`shell_first_frame_cold_ms`, as a first start after installing),
// the later ones load them. A few of those give `shell_first_frame_ms`
// (their median), and its phases (`shell_application_ms`: GLFW and the root
// context, with the shader programs left loading as in the program;
// `shell_construction_ms`; `shell_window_ms`: the console's native
// window; `shell_paint_ms`: the first frame; each a median of its own). Each
// of those starts is followed by one of the floor's, in a fresh child too
// (a shell, a floor, in turn, so that load which changes during the run lands
// on both sides): the floor (`floor_fresh_ms`, median) is GLFW's start, those files loaded through the toolkit's own path
// (one mapping per file, then a parsed face each), and a bare GLFW window
// with an OpenGL 2.1 context of the console's size, cleared and swapped
// (`glFinish` after, so the frame is really drawn). The benchmark's own loop
// then repeats the fonts and the window in this process, where the driver is
// already loaded (`floor_warm_ms`, median, and `glfw_init_ms` once), which
// says how much of the fresh floor is the driver's first load. The program's
// start measured from outside (exec included) is the e2e probe
// StartupProbeE2E's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include "bench/ShellBench.h"
#include "toolkit/text/FontSystem.h"

namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::duration<double, std::milli>;

// The shell's start in one child: the whole, and where it went (each phase
// ends where the next begins).
struct ConsoleStart {
    std::vector<fs::path> fonts;
    double firstFrameMs = 0;
    // The application: GLFW's start and the root context, which loads the
    // GL driver.
    double applicationMs = 0;
    // The shell's construction, without a native window or GL.
    double constructionMs = 0;
    // Shown: the console's native window and its context.
    double windowMs = 0;
    // The first frame: layout, recording, the first replay (shader programs
    // compiled and the renderer's first draws) and the swap.
    double paintMs = 0;
    int width = 0, height = 0;
};

bool isFontFile(const std::string& path)
{
    for (const char* ext : { ".ttf", ".otf", ".ttc", ".otc", ".TTF", ".OTF", ".TTC" })
        if (path.ends_with(ext))
            return true;
    return false;
}

// Font files this process has mapped, each once, in mapping order.
std::vector<fs::path> mappedFontFiles()
{
    std::vector<fs::path> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (isFontFile(path) && std::find(out.begin(), out.end(), fs::path(path)) == out.end())
            out.emplace_back(path);
    }
    return out;
}

// In a child: the shell as the program builds it, with `cache` as the user's
// cache folder, up to the console's first frame; then the fonts mapped by
// then. Lines: the time and its phases, the size, each path.
std::string consoleStartReport(const fs::path& cache)
{
    std::string report;
    {
        const benchutil::ShellHome home("startup-baseline", cache);
        const auto begin = std::chrono::steady_clock::now();
        auto since = [&begin] { return Ms(std::chrono::steady_clock::now() - begin).count(); };
        // As the program makes it: the shader programs go on loading (or
        // compiling) while the shell is built (the test program's shared
        // driver would wait).
        ui::AppContext ctx(ui::AppContextOptions { .environment = home.environment(), .clock = &core::Clock::steady() });
        auto app = MUST(toolkit::Application::create("com.simultalk.startupbaseline", ctx.clock(), ctx.environment()));
        toolkit::test::AppProbe td(*app);
        const double application = since();
        auto shell = std::make_unique<ui::Shell>(home.options(ctx, app.get()));
        const double built = since();
        shell->show();
        const double shown = since();
        td.runFrames(1);
        const double ms = since();
        const auto size = shell->mainWindow().canvas().size();
        const int w = int(size.width), h = int(size.height);
        report = std::to_string(ms) + " " + std::to_string(application) + " " + std::to_string(built - application) + " "
            + std::to_string(shown - built) + " " + std::to_string(ms - shown) + "\n" + std::to_string(w) + " "
            + std::to_string(h) + "\n";
        for (const auto& p : mappedFontFiles())
            report += p.string() + "\n";
    }
    return report;
}

// What a child process wrote to its pipe, or nothing when it failed.
template <class Body>
std::optional<std::string> runInChild(Body body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        const std::string report = body();
        for (std::size_t at = 0; at < report.size();) {
            const auto n = ::write(fds[1], report.data() + at, report.size() - at);
            if (n <= 0)
                break;
            at += std::size_t(n);
        }
        ::_exit(report.empty() ? 1 : 0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        return std::nullopt;
    return text;
}

using TimePoint = std::chrono::steady_clock::time_point;

// The fonts loaded through the toolkit's path and a bare window's first
// frame, in the calling process; false when the window does not open.
// `faces` counts the faces parsed, `drawn` is when the frame was drawn (what
// follows, closing the window, is not the floor's).
bool fontsAndBareWindow(const std::vector<fs::path>& files, int w, int h, std::size_t& faces, TimePoint& drawn)
{
    auto fonts = std::make_unique<toolkit::FontSystem>();
    std::vector<toolkit::ResourcePtr> held;
    faces = 0;
    for (const auto& path : files) {
        auto res = fonts->files().open(path);
        if (!res)
            continue;
        if (fonts->parsedFont(path.string(), *res))
            ++faces;
        held.push_back(*res);
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* win = glfwCreateWindow(w, h, "startup baseline", nullptr, nullptr);
    if (!win)
        return false;
    glfwMakeContextCurrent(win);
    glClearColor(0.95f, 0.95f, 0.95f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(win);
    glFinish();
    drawn = std::chrono::steady_clock::now();
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(win);
    return true;
}

// The floor in a fresh process: GLFW's start, the fonts, the bare window's
// first frame. Milliseconds, or nothing when the child failed.
std::optional<double> freshFloorInChild(const std::vector<fs::path>& files, int w, int h)
{
    auto text = runInChild([&]() -> std::string {
        const auto begin = std::chrono::steady_clock::now();
        if (!glfwInit())
            return {};
        std::size_t faces = 0;
        TimePoint drawn;
        if (!fontsAndBareWindow(files, w, h, faces, drawn))
            return {};
        return std::to_string(Ms(drawn - begin).count());
    });
    if (!text)
        return std::nullopt;
    return std::stod(*text);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::optional<ConsoleStart> consoleStartInChild(const fs::path& cache)
{
    auto text = runInChild([&cache] { return consoleStartReport(cache); });
    if (!text)
        return std::nullopt;
    ConsoleStart s;
    std::istringstream in(*text);
    std::string line;
    in >> s.firstFrameMs >> s.applicationMs >> s.constructionMs >> s.windowMs >> s.paintMs;
    in >> s.width >> s.height;
    std::getline(in, line);
    while (std::getline(in, line))
        if (!line.empty())
            s.fonts.emplace_back(line);
    return s;
}

void BM_ConsoleFontsAndBareWindow(benchmark::State& st)
{
    if (!toolkit::test::haveDisplay())
        return st.SkipWithError("no DISPLAY");
    const int runs = std::getenv("ST_BENCH_SMOKE") ? 1 : 5;
    // Every child forks before this process starts GLFW: each starts its own.
    static std::vector<ConsoleStart> shells;
    static std::optional<ConsoleStart> coldShell;
    static std::vector<double> freshFloors;
    if (shells.empty()) {
        const benchutil::TempFolder cache("startup-baseline-cache");
        // The cold start names the fonts and the size the floor uses.
        coldShell = consoleStartInChild(cache.path());
        if (!coldShell)
            return st.SkipWithError("the console's start in a child process failed");
        for (const auto& f : coldShell->fonts)
            std::fprintf(stderr, "console font file: %s (%.1f MB)\n", f.c_str(), double(fs::file_size(f)) / (1 << 20));
        const int w = coldShell->width > 0 ? coldShell->width : 1000;
        const int h = coldShell->height > 0 ? coldShell->height : 700;
        // A shell, then a floor, in turn: load that changes during the run
        // lands on both sides alike.
        for (int i = 0; i < runs; ++i) {
            if (auto s = consoleStartInChild(cache.path()))
                shells.push_back(std::move(*s));
            if (auto ms = freshFloorInChild(coldShell->fonts, w, h))
                freshFloors.push_back(*ms);
        }
        if (shells.empty())
            return st.SkipWithError("the console's start in a child process failed");
        if (freshFloors.empty())
            return st.SkipWithError("the bare window in a child process failed");
    }
    const ConsoleStart& console = *coldShell;
    const int w = console.width > 0 ? console.width : 1000;
    const int h = console.height > 0 ? console.height : 700;

    const auto initBegin = std::chrono::steady_clock::now();
    if (!glfwInit())
        return st.SkipWithError("glfwInit failed");
    const double initMs = Ms(std::chrono::steady_clock::now() - initBegin).count();

    std::vector<double> warm;
    std::size_t faces = 0;
    for (auto _ : st) {
        const auto begin = std::chrono::steady_clock::now();
        TimePoint drawn;
        if (!fontsAndBareWindow(console.fonts, w, h, faces, drawn))
            return st.SkipWithError("no OpenGL 2.1 window");
        warm.push_back(Ms(drawn - begin).count());
        st.PauseTiming();
        glfwPollEvents();
        st.ResumeTiming();
    }
    // GLFW stays up: Mesa's driver is not meant to be unloaded and loaded
    // again in one process.
    auto shellMedian = [](double ConsoleStart::*phase) {
        std::vector<double> v;
        for (const auto& s : shells)
            v.push_back(s.*phase);
        return median(v);
    };
    const double shell = shellMedian(&ConsoleStart::firstFrameMs);
    const double fresh = median(freshFloors);
    const double warmFloor = median(warm);
    st.counters["font_files"] = double(console.fonts.size());
    st.counters["faces_parsed"] = double(faces);
    st.counters["glfw_init_ms"] = initMs;
    st.counters["floor_fresh_ms"] = fresh;
    st.counters["floor_warm_ms"] = warmFloor;
    st.counters["floor_warm_with_init_ms"] = warmFloor + initMs;
    st.counters["shell_first_frame_ms"] = shell;
    st.counters["shell_first_frame_cold_ms"] = coldShell->firstFrameMs;
    st.counters["shell_application_ms"] = shellMedian(&ConsoleStart::applicationMs);
    st.counters["shell_construction_ms"] = shellMedian(&ConsoleStart::constructionMs);
    st.counters["shell_window_ms"] = shellMedian(&ConsoleStart::windowMs);
    st.counters["shell_paint_ms"] = shellMedian(&ConsoleStart::paintMs);
    st.counters["shell_over_floor"] = fresh > 0 ? shell / fresh : 0;
    st.counters["shell_over_warm_floor"] = warmFloor + initMs > 0 ? shell / (warmFloor + initMs) : 0;
    st.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
// The smoke run (ST_BENCH_SMOKE) starts the shell and the fresh floor once
// each and opens the warm window once.
[[maybe_unused]] const auto* const registered = benchmark::RegisterBenchmark("BM_ConsoleFontsAndBareWindow", BM_ConsoleFontsAndBareWindow)
                                   ->Unit(benchmark::kMillisecond)
                                   ->Iterations(std::getenv("ST_BENCH_SMOKE") ? 1 : 5);

} // namespace
