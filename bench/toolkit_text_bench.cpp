// The toolkit's text painter: measuring, shaping, rasterising and the cached
// redraw of a 40-character Chinese label and of a mixed-script label, at 14,
// 28 and 48 px; a changed line on the glyph-atlas path against raw HarfBuzz
// shaping of the same line.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <chrono>
#include <map>
#include <optional>
#include <unordered_set>

#include "internal/core/Utf8.h"
#include "toolkit/Resource.h"
#include "toolkit/UiContext.h"
#include "toolkit/text/FontCache.h"
#include "toolkit/text/GlyphCache.h"
#include "toolkit/text/TextPainter.h"

using namespace toolkit;

namespace {

// The toolkit context of the thread that runs the benchmarks, entered once
// and kept to the end (never left: its thread outlives every case).
void enterToolkitContext()
{
    static auto* context = new OwnUiContext();
    (void)context;
}

FacePtr face(const std::string& path)
{
    auto r = loadResourceFromPath(path);
    return r ? loadMeasureFont(*r) : nullptr;
}

const FaceList& faces()
{
    enterToolkitContext();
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

// Fonts parsed and sized fonts made before any timing.
void warmFonts()
{
    for (float px : { 14.f, 28.f, 48.f })
        for (auto& t : { kChinese, kMixed })
            (void)placeGlyphs(*shapeText(faces(), t, px, {}), px, 1);
}

float sizeOf(const benchmark::State& state) { return float(state.range(1)); }

void BM_Measure(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    warmFonts();
    for (auto _ : state)
        benchmark::DoNotOptimize(measureText(faces(), textFor(int(state.range(0))), sizeOf(state), {}));
}
BENCHMARK(BM_Measure)->ArgsProduct({ { 0, 1 }, { 14, 28, 48 } });

void BM_MeasureCached(benchmark::State& state)
{
    enterToolkitContext();
    // The theme's face list and the first measure before timing.
    (void)renderedTextSize(textFor(int(state.range(0))), sizeOf(state), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(renderedTextSize(textFor(int(state.range(0))), sizeOf(state), {}));
}
BENCHMARK(BM_MeasureCached)->ArgsProduct({ { 0, 1 }, { 14, 28, 48 } });

// Shaping plus drawing into an image (the image-per-line path); glyph
// bitmaps come from the cache after the first iteration.
void BM_Rasterise(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    warmFonts();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            renderString(textFor(int(state.range(0))), { 255, 255, 255, 255 }, faces(), sizeOf(state), 1, {}));
}
BENCHMARK(BM_Rasterise)->ArgsProduct({ { 0, 1 }, { 14, 28, 48 } });

// 42 characters of CJK ideographs starting at `first`.
std::string ideographs(char32_t first)
{
    std::u32string s;
    for (int i = 0; i < 42; ++i)
        s += char32_t(first + char32_t(i));
    return core::utf8::fromRunes(s);
}

// The warm line's first ideograph.
constexpr char32_t kWarmLine = 0x5000;

// Raw HarfBuzz shaping of a line with the primary face at a size: the floor.
double rawShapeNs(const std::string& line, float size)
{
    hb_font_t* font = faces().front()->font().sizedFont(int(size * 64));
    hb_buffer_t* buf = hb_buffer_create();
    constexpr int reps = 400;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, line.data(), int(line.size()), 0, -1);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / reps;
    hb_buffer_destroy(buf);
    return ns;
}

// What a changed line costs on the atlas path before the GPU: one shaping,
// the glyphs placed in pixels and looked up in the glyph cache. Warm: the
// glyphs were seen before. The counter x_raw_hb is the time over raw
// HarfBuzz shaping of the same line in this process.
void BM_ChangedLineWarm(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    warmFonts();
    const float size = sizeOf(state);
    const std::string line = ideographs(kWarmLine);
    for (auto& g : placeGlyphs(*shapeText(faces(), line, size, {}), size, 1))
        (void)glyphBitmap(*g.font, g.id, g.px);
    size_t n = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto placed = placeGlyphs(*shapeText(faces(), line, size, {}), size, 1);
        for (auto& g : placed)
            n += glyphBitmap(*g.font, g.id, g.px)->width;
    }
    double perIter = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count()
        / double(std::max<int64_t>(state.iterations(), 1));
    benchmark::DoNotOptimize(n);
    state.counters["x_raw_hb"] = perIter / rawShapeNs(line, size);
}
BENCHMARK(BM_ChangedLineWarm)->ArgsProduct({ { 0 }, { 14, 28, 48 } });

// Ideographs whose glyphs no case of this process has drawn at a size: the
// cold line takes the next 42 of them every iteration, and the walk goes on
// across repetitions, so every repetition is as cold as the first. The
// glyphs of the other cases' lines are passed over.
class FreshIdeographs {
public:
    FreshIdeographs()
    {
        for (const std::string& seen : { kChinese, kMixed, ideographs(kWarmLine) })
            for (char32_t c : core::utf8::runes(seen))
                m_used.insert(faces().front()->font().glyphFor(c));
    }
    // 42 ideographs of glyphs never used, or nothing when the ranges ran out.
    std::optional<std::string> nextLine()
    {
        ParsedFont& font = faces().front()->font();
        std::u32string line;
        while (line.size() < 42) {
            char32_t c = next();
            if (!c)
                return std::nullopt;
            unsigned g = font.glyphFor(c);
            if (g != 0 && m_used.insert(g).second)
                line += c;
        }
        return core::utf8::fromRunes(line);
    }

private:
    // CJK Unified Ideographs, Extension A, Extension B.
    static constexpr std::pair<char32_t, char32_t> kRanges[] = { { 0x4E00, 0x9FFF }, { 0x3400, 0x4DBF }, { 0x20000, 0x2A6DF } };
    char32_t next()
    {
        while (m_range < std::size(kRanges)) {
            if (m_at == 0)
                m_at = kRanges[m_range].first;
            if (m_at <= kRanges[m_range].second)
                return m_at++;
            ++m_range;
            m_at = 0;
        }
        return 0;
    }
    std::unordered_set<unsigned> m_used;
    size_t m_range = 0;
    char32_t m_at = 0;
};

FreshIdeographs& freshIdeographs(int px)
{
    static std::map<int, FreshIdeographs> walks;
    return walks[px];
}

// The same with 42 glyphs never rasterised before at a fixed size, rasterised
// ahead as the painter does (on the font system's helper threads; range 0
// = 1: on the drawing thread alone, one by one). A fixed iteration count
// keeps the glyph cache and the run bounded.
void BM_ChangedLineCold(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    warmFonts();
    const float size = sizeOf(state);
    FreshIdeographs& fresh = freshIdeographs(int(size));
    size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = fresh.nextLine();
        if (!line) {
            state.SkipWithError("no fresh ideographs left: fewer repetitions");
            break;
        }
        state.ResumeTiming();
        auto placed = placeGlyphs(*shapeText(faces(), *line, size, {}), size, 1);
        // As the painter does: the new glyphs of a line are rasterised ahead.
        if (state.range(0) == 0)
            prepareGlyphs(placed);
        for (auto& g : placed)
            n += glyphBitmap(*g.font, g.id, g.px)->width;
    }
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_ChangedLineCold)->ArgsProduct({ { 0, 1 }, { 14, 28, 48 } })->Iterations(50);

void BM_ShapeOnly(benchmark::State& state)
{
    if (faces().empty())
        return state.SkipWithError("fonts missing");
    warmFonts();
    size_t glyphs = 0;
    for (auto _ : state)
        glyphs += shapeText(faces(), textFor(int(state.range(0))), sizeOf(state), {})->glyphCount;
    benchmark::DoNotOptimize(glyphs);
}
BENCHMARK(BM_ShapeOnly)->ArgsProduct({ { 0, 1 }, { 14, 28, 48 } });

} // namespace
