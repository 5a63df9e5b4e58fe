// What the checks that a picture's file holds its pixels cost on large
// honest pictures, next to the whole decode they precede (the background
// picture is decoded at start and on every pick).
#include <benchmark/benchmark.h>

#include <stb_image_write.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchUtil.h"
#include "internal/core/Files.h"
#include "toolkit/image/Decode.h"

namespace {

// 4000×4000 (1000×1000 in the smoke run).
int side() { return benchutil::smokeRun() ? 1000 : 4000; }

// Interleaved rows of n × n pixels, where channel c rises c + 1 times as fast across as down. With
// n = 4000 the last pixel has 127 in channel 0 and 254 in channel 2; a fourth channel reaches 318
// there and wraps to 62.
std::vector<uint8_t> gradient(int channels)
{
    int n = side();
    std::vector<uint8_t> px(size_t(n) * size_t(n) * size_t(channels));
    for (size_t y = 0; y < size_t(n); ++y)
        for (size_t x = 0; x < size_t(n); ++x)
            for (size_t c = 0; c < size_t(channels); ++c)
                px[(y * size_t(n) + x) * size_t(channels) + c] = uint8_t((x * (c + 1) + y) * 255 / (size_t(n) * 4));
    return px;
}

// The stb writers hand over their output in pieces, so each call adds to the string behind ctx and
// never replaces it.
void append(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); }

// Goes through a temporary file, named by process ID so that two runs at once don't share it. A
// file that can't be read back gives an empty string, which picture() takes as not made yet.
std::string tiff(uint16_t compression)
{
    auto path = std::filesystem::temp_directory_path() / ("bench-" + std::to_string(getpid()) + ".tif");
    int n = side();
    auto px = gradient(3);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(n));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(n));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // Rows are 3n bytes apart, so with n = 4000 row 2 starts at byte 24000. The fields above have
    // to be set before the first row is written, as they fix its layout.
    for (int y = 0; y < n; ++y)
        TIFFWriteScanline(t, px.data() + size_t(y) * size_t(n) * 3, uint32_t(y), 0);
    // Closing writes out the last strip and the directory, so it has to come before the file is
    // read.
    TIFFClose(t);
    auto data = core::readFile(path);
    std::filesystem::remove(path);
    return data ? *data : std::string();
}

// The picture of each kind, made once.
const std::string& picture(int kind)
{
    // One slot for each kind; the vector never grows, so references handed out earlier stay valid.
    static std::vector<std::string> made(5);
    auto& p = made[size_t(kind)];
    if (!p.empty())
        return p;
    int n = side();
    // The numbers here, the order of names in kindName and the range 0 to 4 of both benchmarks
    // have to agree.
    switch (kind) {
    case 0: {
        auto px = gradient(3);
        stbi_write_jpg_to_func(append, &p, n, n, 3, px.data(), 90);
        break;
    }
    case 1: {
        auto px = gradient(4);
        stbi_write_png_to_func(append, &p, n, n, 4, px.data(), n * 4);
        break;
    }
    case 2: {
        auto px = gradient(3);
        stbi_write_bmp_to_func(append, &p, n, n, 3, px.data());
        break;
    }
    case 3:
        p = tiff(COMPRESSION_LZW);
        break;
    case 4:
        p = tiff(COMPRESSION_ADOBE_DEFLATE);
        break;
    }
    return p;
}

const char* kindName(int kind)
{
    static const char* names[] = { "jpeg", "png", "bmp", "tiff_lzw", "tiff_deflate" };
    return names[kind];
}

// The checks alone, as decodeImage runs them before it allocates.
void BM_PixelsHeldCheck(benchmark::State& state)
{
    int kind = int(state.range(0));
    // Fetched before the loop, so making the picture on first use isn't timed.
    const std::string& bytes = picture(kind);
    state.SetLabel(std::string(kindName(kind)) + " " + std::to_string(bytes.size() / 1024) + " KiB");
    for (auto _ : state) {
        auto ok = toolkit::checkPixelsInFile(bytes);
        if (!ok) {
            benchutil::checkFailed(state, ok.error().message());
            return;
        }
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_PixelsHeldCheck)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The whole decode the checks precede.
void BM_Decode(benchmark::State& state)
{
    int kind = int(state.range(0));
    // The same stored bytes as the check reads, so the two times for a kind can be compared
    // directly.
    const std::string& bytes = picture(kind);
    state.SetLabel(kindName(kind));
    for (auto _ : state) {
        auto img = toolkit::decodeImage(bytes);
        if (!img) {
            benchutil::checkFailed(state, img.error().message());
            return;
        }
        // Letting the pixel pointer escape keeps the compiler from dropping the decode as unused.
        benchmark::DoNotOptimize(img->pixels.data());
    }
}
BENCHMARK(BM_Decode)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
