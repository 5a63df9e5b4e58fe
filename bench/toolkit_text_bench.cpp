// The toolkit's text painter: measuring, shaping, rasterising and the cached
// redraw of a 40-character Chinese label and of a mixed-script label.
#include <benchmark/benchmark.h>

#include "toolkit/Resource.h"
#include "toolkit/text/FontCache.h"
#include "toolkit/text/TextPainter.h"

using namespace toolkit;

namespace {

FacePtr face(const std::string& path)
{
    auto r = loadResourceFromPath(path);
    return r ? loadMeasureFont(*r) : nullptr;
}

const FaceList& faces()
{
    static const FaceList list = [] {
        FaceList l;
        const std::string noto = "/usr/share/fonts/truetype/noto/";
        for (auto f : { face("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"), face(noto + "NotoSansThai-Regular.ttf"),
                 face(noto + "NotoSansArabic-Regular.ttf"), face(noto + "NotoSansDevanagari-Regular.ttf"),
                 face(noto + "NotoSansMyanmar-Regular.ttf"), face(noto + "NotoSansKhmer-Regular.ttf") })
            if (f)
                l.push_back(f);
        return l;
    }();
    return list;
}

const std::string kChinese = "同声传译控制台正在接收演讲者的语音并实时翻译成多种语言字幕显示在投影屏幕上请稍候片刻";
const std::string kMixed = "中文 English ไทย مرحبا 123 हिन्दी မြန်မာ ខ្មែរ";

const std::string& textFor(int which) { return which == 0 ? kChinese : kMixed; }

void BM_Measure(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    for (auto _ : state)
        benchmark::DoNotOptimize(measureText(faces(), textFor(int(state.range(0))), 14, {}));
}
BENCHMARK(BM_Measure)->Arg(0)->Arg(1);

void BM_MeasureCached(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(renderedTextSize(textFor(int(state.range(0))), 14, {}));
}
BENCHMARK(BM_MeasureCached)->Arg(0)->Arg(1);

void BM_ShapeOnly(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    size_t glyphs = 0;
    for (auto _ : state)
        walkText(faces(), textFor(int(state.range(0))), 14, {}, 1,
            [&](const ShapedRun& r, float) { glyphs += r.glyphs.size(); });
    benchmark::DoNotOptimize(glyphs);
}
BENCHMARK(BM_ShapeOnly)->Arg(0)->Arg(1);

// Shaping plus drawing into an image; glyph bitmaps come from the cache
// after the first iteration.
void BM_Rasterise(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    for (auto _ : state)
        benchmark::DoNotOptimize(renderString(textFor(int(state.range(0))), { 255, 255, 255, 255 }, faces(), 14, 1, {}));
}
BENCHMARK(BM_Rasterise)->Arg(0)->Arg(1);

// Every glyph rasterised anew: a size never used before each time.
void BM_RasteriseCold(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    float size = 9;
    for (auto _ : state) {
        size += 0.37f;
        benchmark::DoNotOptimize(renderString(textFor(int(state.range(0))), { 255, 255, 255, 255 }, faces(), size, 1, {}));
    }
}
BENCHMARK(BM_RasteriseCold)->Arg(0)->Arg(1);

} // namespace
