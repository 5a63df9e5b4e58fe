// What the background window's pictures cost as it holds them: every
// picture and SVG a hostile or honest file can be, at most at a screen's
// size (1920 × 1080). For each, the peak memory above the start of the read
// (VmHWM, reset before it) and the time, against the whole picture decoded
// at its own size as it was before; each SVG drawn in this process without a
// budget, and through the drawing helper as the program draws it (the 3 s
// budget, the helper's own peak from its rusage).
#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <png.h>
#include <stb_image_write.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchUtil.h"
#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/ui/windows/BackgroundPicture.h"
#include "tests/HostileSvgs.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PictureWire.h"
#include "toolkit/image/Svg.h"

namespace {

namespace fs = std::filesystem;

constexpr int Cap = 5792; // 5792² is the most pixels a picture may have
constexpr toolkit::PixelBound Screen { 1920, 1080 };

int side() { return benchutil::smokeRun() ? 512 : Cap; }

std::string viaFile(const std::function<void(const std::string&)>& write)
{
    auto path = fs::temp_directory_path() / ("picture-bench-" + std::to_string(::getpid()));
    write(path.string());
    auto bytes = core::readFile(path);
    fs::remove(path);
    return bytes ? *bytes : std::string();
}

// A flat PNG written a row at a time (the same row: an interlaced one too).
std::string flatPng(int n, int depth, int colour, bool interlaced)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t len) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), len);
    }, nullptr);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(n), png_uint_32(n), depth, colour, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(n) * 8, 0x80);
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < n; ++y)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string g4Tiff(int n)
{
    return viaFile([n](const std::string& path) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(n));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(n));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(n));
        std::vector<std::uint8_t> row(std::size_t(n + 7) / 8, 0);
        for (int y = 0; y < n; ++y)
            TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0);
        TIFFClose(t);
    });
}

std::string icoHolding(const std::string& png)
{
    std::string s("\0\0\1\0\1\0", 6);
    s += std::string(1, '\0') + std::string(1, '\0') + std::string(2, '\0') + std::string("\1\0\x20\0", 4);
    auto put32 = [&s](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xff);
    };
    put32(std::uint32_t(png.size()));
    put32(22);
    return s + png;
}

// A flat frame of a quarter of its screen (half of each side).
std::string quarterGif(int n)
{
    return viaFile([n](const std::string& path) {
        int error = 0;
        GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
        GifColorType colours[2] = { { 40, 80, 200 }, { 255, 255, 255 } };
        ColorMapObject* map = GifMakeMapObject(2, colours);
        EGifPutScreenDesc(g, n, n, 1, 0, map);
        EGifPutImageDesc(g, 0, 0, n / 2, n / 2, false, nullptr);
        std::vector<GifPixelType> line(std::size_t(n / 2), 0);
        for (int y = 0; y < n / 2; ++y)
            EGifPutLine(g, line.data(), n / 2);
        GifFreeMapObject(map);
        EGifCloseFile(g, &error);
    });
}

std::string honestJpeg()
{
    int n = benchutil::smokeRun() ? 500 : 4000;
    std::vector<std::uint8_t> px(std::size_t(n) * std::size_t(n) * 3);
    for (std::size_t y = 0; y < std::size_t(n); ++y)
        for (std::size_t x = 0; x < std::size_t(n); ++x)
            for (std::size_t c = 0; c < 3; ++c)
                px[(y * std::size_t(n) + x) * 3 + c] = std::uint8_t(((x >> 3) * (c + 1) + (y >> 2) + ((x * y) >> 7)) & 0xff);
    std::string out;
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), std::size_t(size)); },
        &out, n, n, 3, px.data(), 92);
    return out;
}

enum Picture { PngOneBit, PngRgba, PngInterlaced, TiffG4, IcoPng, GifQuarter, JpegHonest, SvgHuge, SvgBlur, SvgTurbulence,
    SvgRectangles, SvgUseFanOut, PictureCount };

const char* nameOf(int p)
{
    static const char* names[] = { "png 1-bit at the cap", "png rgba at the cap", "interlaced png at the cap", "g4 tiff at the cap",
        "ico holding the png", "gif frame of a quarter screen", "honest 4000x4000 jpeg", "svg 5792x5792", "svg blur 500",
        "svg turbulence 10 octaves", "svg 200000 rectangles", "svg use fan-out" };
    return names[p];
}

const std::string& bytesOf(int p)
{
    static std::vector<std::string> made(PictureCount);
    auto& b = made[std::size_t(p)];
    if (!b.empty())
        return b;
    int n = side();
    switch (p) {
    case PngOneBit:
        b = flatPng(n, 1, PNG_COLOR_TYPE_GRAY, false);
        break;
    case PngRgba:
        b = flatPng(n, 8, PNG_COLOR_TYPE_RGBA, false);
        break;
    case PngInterlaced:
        b = flatPng(n, 1, PNG_COLOR_TYPE_GRAY, true);
        break;
    case TiffG4:
        b = g4Tiff(n);
        break;
    case IcoPng:
        b = icoHolding(bytesOf(PngOneBit));
        break;
    case GifQuarter:
        b = quarterGif(n);
        break;
    case JpegHonest:
        b = honestJpeg();
        break;
    case SvgHuge:
        b = hostile_svg::svgOf(n, n, "");
        break;
    case SvgBlur:
        b = hostile_svg::blur(n);
        break;
    case SvgTurbulence:
        b = hostile_svg::turbulence(n);
        break;
    case SvgRectangles:
        b = hostile_svg::rectangles(200000, n, n);
        break;
    case SvgUseFanOut:
        b = hostile_svg::useFanOut(n);
        break;
    }
    return b;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// PICTURE_BENCH_WRITE=<folder> also writes each picture there, for the
// measurement from outside (bench/background_picture_outside.py).
void writeOut(int p, const std::string& bytes)
{
    static const char* extensions[] = { ".png", ".png", ".png", ".tif", ".ico", ".gif", ".jpg", ".svg", ".svg", ".svg", ".svg", ".svg" };
    const char* folder = std::getenv("PICTURE_BENCH_WRITE");
    if (!folder)
        return;
    std::string name = nameOf(p);
    for (char& c : name)
        if (c == ' ')
            c = '_';
    std::ofstream(fs::path(folder) / (name + extensions[p]), std::ios::binary) << bytes;
}

// Reads `p` once through `read` (its outcome: a size or why not), with the
// peak memory above the start of the read and the time.
template <typename Read>
void measure(benchmark::State& state, int p, Read read)
{
    const std::string& bytes = bytesOf(p);
    double peak = 0, ms = 0;
    std::string outcome;
    for (auto _ : state) {
        // What earlier cases freed goes back first, so it is not counted
        // as this one's.
        ::malloc_trim(0);
        double before = benchutil::rssMb();
        resetPeak();
        auto t = Clock::now();
        outcome = read(bytes);
        ms = msSince(t);
        peak = benchutil::statusMiB("VmHWM:") - before;
    }
    state.SetLabel(std::string(nameOf(p)) + " (" + std::to_string(bytes.size()) + " B): " + outcome.substr(0, 90));
    state.counters["peak_mib"] = peak;
    state.counters["ms"] = ms;
}

template <typename R>
std::string outcomeOf(const R& r, int width, int height)
{
    return r ? std::to_string(width) + "x" + std::to_string(height) : r.error().message();
}

// Held at the screen's size: raster pictures decoded, SVGs drawn here.
void BM_Held(benchmark::State& state)
{
    int p = int(state.range(0));
    writeOut(p, bytesOf(p));
    measure(state, p, [](const std::string& bytes) {
        auto held = toolkit::drawnAsSvg(bytes) ? toolkit::drawSvgHeld(bytes, Screen) : toolkit::decodeHeld(bytes, Screen);
        return outcomeOf(held, held ? held->whole.width : 0, held ? held->whole.height : 0);
    });
}
BENCHMARK(BM_Held)->ArgName("picture")->DenseRange(0, PictureCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole picture at its own size, as the window held it before (raster only).
void BM_WholeAtItsOwnSize(benchmark::State& state)
{
    measure(state, int(state.range(0)), [](const std::string& bytes) {
        auto img = toolkit::decodeImage(bytes);
        return outcomeOf(img, img ? img->width : 0, img ? img->height : 0);
    });
}
BENCHMARK(BM_WholeAtItsOwnSize)->ArgName("picture")->DenseRange(0, JpegHonest)->Iterations(1)->Unit(benchmark::kMillisecond);

fs::path drawer()
{
    auto dir = core::programDir();
    return (dir ? dir->parent_path() : fs::path()) / std::string(toolkit::wire::DrawerProgram);
}

// The helper's peak resident memory, from its rusage, for one drawing.
double helperPeakMiB(const std::string& svg)
{
    int in[2];
    if (::pipe(in) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Through a shell that execs it: a child spawned straight from this
    // process would count this process's own peak as its own.
    std::string shell = "/bin/sh", script = "exec \"$0\" \"$@\"", program = drawer().string(),
                w = std::to_string(Screen.width), h = std::to_string(Screen.height);
    std::string dashC = "-c";
    char* argv[] = { shell.data(), dashC.data(), script.data(), program.data(), w.data(), h.data(), nullptr };
    pid_t pid = 0;
    int rc = posix_spawn(&pid, shell.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    if (rc != 0) {
        ::close(in[1]);
        return -1;
    }
    auto deadline = Clock::now() + ui::SvgDrawBudget;
    (void)!::write(in[1], svg.data(), svg.size());
    ::close(in[1]);
    int status = 0;
    rusage ru {};
    for (;;) {
        pid_t r = ::wait4(pid, &status, WNOHANG, &ru);
        if (r == pid)
            break;
        if (Clock::now() > deadline)
            ::kill(pid, SIGKILL);
        ::usleep(2000);
    }
    return double(ru.ru_maxrss) / 1024.0;
}

// As the program draws an SVG: in the helper, under the budget.
void BM_SvgThroughTheHelper(benchmark::State& state)
{
    int p = int(state.range(0));
    const std::string& bytes = bytesOf(p);
    ui::PictureReading reading;
    reading.drawer = drawer();
    reading.clock = &core::Clock::steady();
    double ms = 0;
    std::string outcome;
    for (auto _ : state) {
        auto t = Clock::now();
        auto held = ui::drawSvgInHelper(bytes, Screen, reading);
        ms = msSince(t);
        outcome = held ? std::to_string(held->whole.width) + "x" + std::to_string(held->whole.height) : held.error().message();
    }
    state.SetLabel(std::string(nameOf(p)) + ": " + outcome.substr(0, 90));
    state.counters["ms"] = ms;
    state.counters["helper_peak_mib"] = helperPeakMiB(bytes);
}
BENCHMARK(BM_SvgThroughTheHelper)->ArgName("picture")->DenseRange(SvgHuge, SvgUseFanOut)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
