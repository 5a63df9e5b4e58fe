// The floor under the console's start-up: what it costs to load the fonts the
// console draws with and to open one bare window and show its first frame,
// beside the shell's own construction → first console frame in a fresh
// process. The start-up is meant to stay within 1.5 times this floor.
//
// Which fonts the console draws with is not guessed: a child process (forked
// before this one touches the window system) builds the shell, paints the
// console's first frame, and names the font files mapped by then. The child
// also times that start (`shell_first_frame_ms`), so both figures come from
// one run. The floor then loads those files through the toolkit's own path (one
// mapping per file, then a parsed face each, in a fresh font system every
// iteration) and opens a bare GLFW window with an OpenGL 2.1 context of the
// console's size, clears it and swaps (`glFinish` after, so the frame is
// really drawn). GLFW's own start is timed once (`glfw_init_ms`): the
// program pays it once too. The program's start measured from outside (exec
// included) is the e2e probe StartupProbeE2E's.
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

struct ConsoleStart {
    std::vector<fs::path> fonts;
    double firstFrameMs = 0;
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

// In the child: the shell as the program builds it, up to the console's first
// frame; then the fonts mapped by then. Lines: the time, the size, each path.
[[noreturn]] void consoleStartChild(int out)
{
    std::string report;
    {
        const benchutil::ShellHome home("startup-baseline");
        const auto begin = std::chrono::steady_clock::now();
        auto& td = toolkit::test::TestDriver::instance();
        ui::AppContext ctx(ui::AppContextOptions { .environment = home.environment(), .clock = &core::Clock::steady() });
        auto shell = std::make_unique<ui::Shell>(home.options(ctx));
        shell->show();
        td.runFrames(1);
        const double ms = Ms(std::chrono::steady_clock::now() - begin).count();
        const auto size = shell->mainWindow().canvas().size();
        const int w = int(size.width), h = int(size.height);
        report = std::to_string(ms) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        for (const auto& p : mappedFontFiles())
            report += p.string() + "\n";
    }
    for (std::size_t at = 0; at < report.size();) {
        const auto n = ::write(out, report.data() + at, report.size() - at);
        if (n <= 0)
            break;
        at += std::size_t(n);
    }
    ::_exit(0);
}

std::optional<ConsoleStart> consoleStartInChild()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        consoleStartChild(fds[1]);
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
    ConsoleStart s;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    s.firstFrameMs = std::stod(line);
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
    // Before this process starts GLFW: the child must start its own.
    static const std::optional<ConsoleStart> console = consoleStartInChild();
    if (!console)
        return st.SkipWithError("the console's start in a child process failed");
    static const bool listed = [] {
        for (const auto& f : console->fonts)
            std::fprintf(stderr, "console font file: %s (%.1f MB)\n", f.c_str(),
                double(fs::file_size(f)) / (1 << 20));
        return true;
    }();
    (void)listed;

    const auto initBegin = std::chrono::steady_clock::now();
    if (!glfwInit())
        return st.SkipWithError("glfwInit failed");
    const double initMs = Ms(std::chrono::steady_clock::now() - initBegin).count();
    const int w = console->width > 0 ? console->width : 1000;
    const int h = console->height > 0 ? console->height : 700;

    std::vector<double> floors;
    std::size_t faces = 0;
    for (auto _ : st) {
        const auto begin = std::chrono::steady_clock::now();
        auto fonts = std::make_unique<toolkit::FontSystem>();
        std::vector<toolkit::ResourcePtr> held;
        faces = 0;
        for (const auto& path : console->fonts) {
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
            return st.SkipWithError("no OpenGL 2.1 window");
        glfwMakeContextCurrent(win);
        glClearColor(0.95f, 0.95f, 0.95f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(win);
        glFinish();
        floors.push_back(Ms(std::chrono::steady_clock::now() - begin).count());
        st.PauseTiming();
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(win);
        held.clear();
        fonts.reset();
        glfwPollEvents();
        st.ResumeTiming();
    }
    // GLFW stays up: Mesa's driver is not meant to be unloaded and loaded
    // again in one process.
    std::sort(floors.begin(), floors.end());
    const double floorP50 = floors.empty() ? 0 : floors[floors.size() / 2];
    st.counters["font_files"] = double(console->fonts.size());
    st.counters["faces_parsed"] = double(faces);
    st.counters["glfw_init_ms"] = initMs;
    st.counters["floor_p50_ms"] = floorP50;
    st.counters["floor_with_init_ms"] = floorP50 + initMs;
    st.counters["shell_first_frame_ms"] = console->firstFrameMs;
    st.counters["shell_over_floor"] = floorP50 + initMs > 0 ? console->firstFrameMs / (floorP50 + initMs) : 0;
    st.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
// The smoke run (ST_BENCH_SMOKE) opens the window once.
[[maybe_unused]] const auto* const registered = benchmark::RegisterBenchmark("BM_ConsoleFontsAndBareWindow", BM_ConsoleFontsAndBareWindow)
                                   ->Unit(benchmark::kMillisecond)
                                   ->Iterations(std::getenv("ST_BENCH_SMOKE") ? 1 : 5);

} // namespace
