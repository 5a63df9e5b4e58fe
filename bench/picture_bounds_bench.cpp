// What the background window's pictures cost as it holds them: every
// picture and SVG a hostile or honest file can be, at most at a screen's
// size (1920 × 1080), the widest and tallest shapes at the pixel cap in
// every format among them. For each, the peak memory above the start of the
// read (VmHWM, reset before it) and the time; the pictures at the cap also
// decoded whole at their own size, as the window held them once; each SVG
// drawn in this process without a budget, and through the drawing helper as
// the program draws it (the 3 s budget, the helper's own peak from its
// rusage). The smoke run uses small sides.
#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <png.h>
#include <stb_image_write.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "tests/PictureFiles.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PictureWire.h"
#include "toolkit/image/Svg.h"

namespace {

namespace fs = std::filesystem;
namespace pf = picture_files;

constexpr toolkit::PixelBound Screen { 1920, 1080 };

bool smoke() { return benchutil::smokeRun(); }
// 5792² is the most pixels a picture may have; 33,554,432 its longest side.
int capSide() { return smoke() ? 512 : 5792; }
std::uint32_t longest() { return smoke() ? 1u << 14 : 1u << 25; }
// A side with which the longest makes the cap.
int across(std::uint32_t side) { return int((std::uint64_t(capSide()) * std::uint64_t(capSide())) / side); }

// A flat PNG of `w` × `h` (grey at 1 bit, or RGBA), every row the same.
std::string flatPng(int w, int h, int depth, int colour, bool interlaced = false, const std::string& text = "")
{
    const int channels = colour == PNG_COLOR_TYPE_RGBA ? 4 : 1;
    std::vector<png_byte> row((std::size_t(w) * std::size_t(channels) * std::size_t(depth) + 7) / 8, 0x80);
    return pf::pngWith(w, h, { colour, depth, interlaced, text }, [&](int, std::vector<png_byte>& r) {
        if (r.size() != row.size())
            r = row;
    });
}

std::string jpegOf(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t y = 0; y < std::size_t(h); ++y)
        for (std::size_t x = 0; x < std::size_t(w); ++x)
            for (std::size_t c = 0; c < 3; ++c)
                px[(y * std::size_t(w) + x) * 3 + c] = std::uint8_t(((x >> 3) * (c + 1) + (y >> 2) + ((x * y) >> 7)) & 0xff);
    std::string out;
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), std::size_t(size)); },
        &out, w, h, 3, px.data(), 92);
    return out;
}

// A flat frame of `fw` × `fh` on a `w` × `h` screen.
std::string gifOf(int w, int h, int fw, int fh)
{
    return pf::viaFile([=](const std::string& path) {
        int error = 0;
        GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
        GifColorType colours[2] = { { 40, 80, 200 }, { 255, 255, 255 } };
        ColorMapObject* map = GifMakeMapObject(2, colours);
        EGifPutScreenDesc(g, w, h, 1, 0, map);
        EGifPutImageDesc(g, 0, 0, fw, fh, false, nullptr);
        std::vector<GifPixelType> line(std::size_t(fw), 0);
        for (int y = 0; y < fh; ++y)
            EGifPutLine(g, line.data(), fw);
        GifFreeMapObject(map);
        EGifCloseFile(g, &error);
    });
}

std::string faxTiffOfSide(int n)
{
    return pf::viaFile([n](const std::string& path) {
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

// A bitmap of `w` × `h` at `bpp` bits, its rows zeros.
std::string flatBmp(int w, int h, int bpp)
{
    pf::BmpShape shape { bpp };
    if (bpp <= 8)
        shape.palette = { { 255, 255, 255, 255 }, { 0, 0, 0, 255 } };
    return pf::bmpWith(w, h, shape, [](int) { return std::string(); });
}

// Its header claims 5792 × 5792 at 32 bits with compression 0xFFFFFFFF; 16
// bytes follow.
std::string unknownCompressionBmp()
{
    std::string bmp = pf::bmpWith(1, 1, { 32, 0xffffffffu }, [](int) { return std::string(); });
    bmp.replace(18, 8, "\xa0\x16\0\0\xa0\x16\0\0", 8);
    bmp.resize(54 + 16);
    return bmp;
}

std::string icoHolding(const std::string& png)
{
    return pf::icoHolding(png, 0, 0, 32);
}

// A picture of the bench: its bytes, and for those read from a file as the
// window reads them, what the file holds past them (zeros, not written).
struct Picture {
    const char* name;
    const char* extension;
    std::function<std::string()> make;
    std::uint64_t zerosAfter = 0;
    bool atTheCap = false; // also decoded whole at its own size
};

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = {
        // The shapes of the faults found.
        { "portrait png 1000x3000", ".png", [] { return flatPng(1000, smoke() ? 600 : 3000, 8, PNG_COLOR_TYPE_RGBA); } },
        { "portrait jpeg 1080x1920", ".jpg", [] { return jpegOf(1080, smoke() ? 600 : 1920); } },
        { "fax tiff 33554432x1", ".tif", [] { return pf::whiteFaxTiff(longest(), 1); } },
        { "fax tiff 8388608x4", ".tif", [] { return pf::whiteFaxTiff(longest() / 4, 4); } },
        { "rgba png 16777216x2", ".png", [] { return flatPng(int(longest() / 2), 2, 8, PNG_COLOR_TYPE_RGBA); } },
        { "1-bit bmp 16777216x2", ".bmp", [] { return flatBmp(int(longest() / 2), 2, 1); } },
        { "bmp of compression 0xffffffff", ".bmp", unknownCompressionBmp },
        { "fax tiff 1x33554432", ".tif", [] { return pf::whiteFaxTiff(1, longest()); } },
        { "png 300x200 and 500 MiB of zeros", ".png", [] { return flatPng(300, 200, 8, PNG_COLOR_TYPE_RGBA); },
            smoke() ? 1u << 20 : 500u << 20 },
        { "svg of a 500 MiB comment", ".svg", [] { return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><!--"); },
            smoke() ? 70u << 20 : 500u << 20 },
        { "png whose text says <svg", ".png", [] { return flatPng(300, 200, 8, PNG_COLOR_TYPE_RGBA, false, "<svg>"); } },
        { "honest 4000x4000 jpeg", ".jpg", [] { return jpegOf(smoke() ? 500 : 4000, smoke() ? 500 : 4000); }, 0, true },
        // The widest and tallest at the cap, in every format.
        { "1-bit png 33554432x1", ".png", [] { return flatPng(int(longest()), 1, 1, PNG_COLOR_TYPE_GRAY); } },
        { "1-bit png 1x33554432", ".png", [] { return flatPng(1, int(longest()), 1, PNG_COLOR_TYPE_GRAY); } },
        { "rgba png 4194304x8", ".png", [] { return flatPng(int(longest() / 8), 8, 8, PNG_COLOR_TYPE_RGBA); } },
        { "rgba png 1x33554432", ".png", [] { return flatPng(1, int(longest()), 8, PNG_COLOR_TYPE_RGBA); } },
        { "jpeg 65500x512", ".jpg", [] { return jpegOf(smoke() ? 8000 : 65500, across(smoke() ? 8000 : 65500)); } },
        { "jpeg 512x65500", ".jpg", [] { return jpegOf(across(smoke() ? 8000 : 65500), smoke() ? 8000 : 65500); } },
        { "gif 65535x512", ".gif", [] { return gifOf(smoke() ? 8000 : 65535, across(smoke() ? 8000 : 65535), smoke() ? 8000 : 65535, across(smoke() ? 8000 : 65535)); } },
        { "gif 512x65535", ".gif", [] { return gifOf(across(smoke() ? 8000 : 65535), smoke() ? 8000 : 65535, across(smoke() ? 8000 : 65535), smoke() ? 8000 : 65535); } },
        { "24-bit bmp 33554432x1", ".bmp", [] { return flatBmp(int(longest()), 1, 24); } },
        { "24-bit bmp 1x33554432", ".bmp", [] { return flatBmp(1, int(longest()), 24); } },
        { "ico holding a 1-bit png 33554432x1", ".ico", [] { return icoHolding(flatPng(int(longest()), 1, 1, PNG_COLOR_TYPE_GRAY)); } },
        // Square at the cap.
        { "png 1-bit at the cap", ".png", [] { return flatPng(capSide(), capSide(), 1, PNG_COLOR_TYPE_GRAY); }, 0, true },
        { "png rgba at the cap", ".png", [] { return flatPng(capSide(), capSide(), 8, PNG_COLOR_TYPE_RGBA); }, 0, true },
        { "interlaced png at the cap", ".png", [] { return flatPng(capSide(), capSide(), 1, PNG_COLOR_TYPE_GRAY, true); }, 0, true },
        { "g4 tiff at the cap", ".tif", [] { return faxTiffOfSide(capSide()); }, 0, true },
        { "ico holding the png", ".ico", [] { return icoHolding(flatPng(capSide(), capSide(), 1, PNG_COLOR_TYPE_GRAY)); }, 0, true },
        { "gif frame of a quarter screen", ".gif", [] { return gifOf(capSide(), capSide(), capSide() / 2, capSide() / 2); }, 0, true },
        // SVGs, drawn by the helper.
        { "svg 5792x5792", ".svg", [] { return hostile_svg::svgOf(capSide(), capSide(), ""); } },
        { "svg blur 500", ".svg", [] { return hostile_svg::blur(capSide()); } },
        { "svg turbulence 10 octaves", ".svg", [] { return hostile_svg::turbulence(capSide()); } },
        { "svg 200000 rectangles", ".svg", [] { return hostile_svg::rectangles(200000, capSide(), capSide()); } },
        { "svg use fan-out", ".svg", [] { return hostile_svg::useFanOut(capSide()); } },
    };
    return all;
}

int indexOf(const char* name)
{
    const auto& all = pictures();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (std::string(all[i].name) == name)
            return int(i);
    return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The picture as a file (its zeros after it left unwritten), where the
// window reads it: in PICTURE_BENCH_WRITE=<folder> when set, for the
// measurement from outside (bench/background_picture_outside.py), else in
// the temporary folder, removed after the case.
fs::path fileOf(const Picture& p, const std::string& bytes, bool& keep)
{
    std::string name = p.name;
    for (char& c : name)
        if (c == ' ' || c == '<')
            c = '_';
    const char* folder = std::getenv("PICTURE_BENCH_WRITE");
    keep = folder != nullptr;
    fs::path path = keep ? fs::path(folder) / (name + p.extension)
                         : fs::temp_directory_path() / ("picture-bench-" + std::to_string(::getpid()) + p.extension);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (p.zerosAfter)
        fs::resize_file(path, bytes.size() + p.zerosAfter);
    return path;
}

// Reads `p` once through `read` (its outcome: a size or why not), with the
// peak memory above the start of the read and the time.
void measure(benchmark::State& state, const Picture& p, const std::function<std::string()>& read, std::size_t bytes)
{
    double peak = 0, ms = 0;
    std::string outcome;
    for (auto _ : state) {
        // What earlier cases freed goes back first, so it is not counted
        // as this one's.
        ::malloc_trim(0);
        double before = benchutil::rssMb();
        resetPeak();
        auto t = Clock::now();
        outcome = read();
        ms = msSince(t);
        peak = benchutil::statusMiB("VmHWM:") - before;
    }
    state.SetLabel(std::string(p.name) + " (" + std::to_string(bytes + p.zerosAfter) + " B): " + outcome.substr(0, 110));
    state.counters["peak_mib"] = peak;
    state.counters["ms"] = ms;
}

template <typename R>
std::string outcomeOf(const R& r, int width, int height)
{
    return r ? std::to_string(width) + "x" + std::to_string(height) : r.error().message();
}

fs::path drawer()
{
    auto dir = core::programDir();
    return (dir ? dir->parent_path() : fs::path()) / std::string(toolkit::wire::DrawerProgram);
}

// Held at the screen's size, as the window reads it: from its file, a part
// at a time; an SVG drawn in this process (its size refused as the window
// refuses it).
void BM_Held(benchmark::State& state)
{
    const Picture& p = pictures()[std::size_t(state.range(0))];
    std::string bytes = p.make();
    bool keep = false;
    fs::path path = fileOf(p, bytes, keep);
    const std::size_t size = bytes.size();
    const bool svg = toolkit::drawnAsSvg(bytes);
    std::string().swap(bytes);
    measure(state, p, [&] {
        if (svg) {
            if (fs::file_size(path) > toolkit::wire::MostSvgBytes)
                return std::string("image decode failed: the SVG is larger than 64 MiB");
            auto svgBytes = core::readRegularFile(path, toolkit::wire::MostSvgBytes);
            if (!svgBytes)
                return svgBytes.error().message();
            auto held = toolkit::drawSvgHeld(*svgBytes, Screen);
            return outcomeOf(held, held ? held->whole.width : 0, held ? held->whole.height : 0);
        }
        auto read = ui::readBackgroundPicture(path.string(), Screen, {});
        return outcomeOf(read, read ? (*read)->whole->width : 0, read ? (*read)->whole->height : 0);
    }, size);
    if (!keep)
        fs::remove(path);
}
BENCHMARK(BM_Held)->ArgName("picture")->DenseRange(0, int(pictures().size()) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole picture at its own size, as the window held it before (the
// pictures at the cap).
void BM_WholeAtItsOwnSize(benchmark::State& state)
{
    const Picture& p = pictures()[std::size_t(state.range(0))];
    if (!p.atTheCap) {
        state.SkipWithError("not a picture at the cap");
        return;
    }
    std::string bytes = p.make();
    measure(state, p, [&] {
        auto img = toolkit::decodeImage(bytes);
        return outcomeOf(img, img ? img->width : 0, img ? img->height : 0);
    }, bytes.size());
}
BENCHMARK(BM_WholeAtItsOwnSize)
    ->ArgName("picture")
    ->Arg(indexOf("honest 4000x4000 jpeg"))
    ->DenseRange(indexOf("png 1-bit at the cap"), indexOf("gif frame of a quarter screen"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
    const Picture& p = pictures()[std::size_t(state.range(0))];
    const std::string bytes = p.make();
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
    state.SetLabel(std::string(p.name) + ": " + outcome.substr(0, 90));
    state.counters["ms"] = ms;
    state.counters["helper_peak_mib"] = helperPeakMiB(bytes);
}
BENCHMARK(BM_SvgThroughTheHelper)
    ->ArgName("picture")
    ->DenseRange(indexOf("svg 5792x5792"), indexOf("svg use fan-out"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
