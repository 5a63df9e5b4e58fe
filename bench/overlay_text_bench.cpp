// Measuring, wrapping and rendering one subtitle line with the overlay text
// engine, cold (text caches emptied each time; glyph bitmaps stay warm) and
// warm (answered from the caches). Lines in Latin, Chinese, Thai and Arabic
// (argument "script" 0..3), each in its own bold font.
#include <benchmark/benchmark.h>

#include <string>

#include "internal/ui/overlay/OverlayTextEngine.h"
#include "toolkit/text/FontSystem.h"

namespace {

// One engine for the whole program, as the application holds one.
ui::OverlayTextEngine& engine()
{
    static toolkit::FontSystem fonts;
    static ui::OverlayTextEngine e(fonts, ui::defaultFontFolderRoots(), core::Clock::steady());
    return e;
}

ui::OverlayTextStyle style(std::string path)
{
    ui::OverlayTextStyle s;
    s.textColor = { 255, 255, 255, 255 };
    s.shadowColor = { 0, 0, 0, 200 };
    s.textSize = 48;
    s.shadowEnabled = true;
    s.shadowOffsetX = 2;
    s.shadowOffsetY = 2;
    s.fontPath = std::move(path);
    return s;
}

struct Script {
    const char* font;
    const char* line;
};
const Script scripts[] = {
    { "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", "The committee will now vote on the renewable energy proposal" },
    { "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", "今天我们在这里召开一次非常重要的国际会议，讨论可再生能源的未来发展方向" },
    { "/usr/share/fonts/truetype/noto/NotoSansThai-Bold.ttf", "วันนี้เราประชุมกันเพื่อหารือเกี่ยวกับอนาคตของพลังงานหมุนเวียน" },
    { "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf", "نجتمع اليوم لمناقشة مستقبل الطاقة المتجددة في العالم" },
};
const Script& scriptOf(const benchmark::State& st) { return scripts[st.range(0)]; }


// Fonts parsed and glyphs of the line rasterised before timing: cold means
// the text caches only.
void warm(const benchmark::State& st, const ui::OverlayTextStyle& s)
{
    engine().renderLine(scriptOf(st).line, false, 1600, engine().lineHeight(s), s);
}

void BM_MeasureCold(benchmark::State& st)
{
    auto s = style(scriptOf(st).font);
    warm(st, s);
    for (auto _ : st) {
        engine().clearCaches();
        benchmark::DoNotOptimize(engine().measureText(scriptOf(st).line, s));
    }
}
BENCHMARK(BM_MeasureCold)->ArgName("script")->DenseRange(0, 3);

void BM_MeasureWarm(benchmark::State& st)
{
    auto s = style(scriptOf(st).font);
    engine().measureText(scriptOf(st).line, s);
    for (auto _ : st)
        benchmark::DoNotOptimize(engine().measureText(scriptOf(st).line, s));
}
BENCHMARK(BM_MeasureWarm)->ArgName("script")->DenseRange(0, 3);

void BM_WrapCold(benchmark::State& st)
{
    auto s = style(scriptOf(st).font);
    warm(st, s);
    for (auto _ : st) {
        engine().clearCaches();
        benchmark::DoNotOptimize(engine().wrapText(scriptOf(st).line, 640, s));
    }
}
BENCHMARK(BM_WrapCold)->ArgName("script")->DenseRange(0, 3);

void BM_RenderLineCold(benchmark::State& st)
{
    auto s = style(scriptOf(st).font);
    warm(st, s);
    float h = engine().lineHeight(s);
    for (auto _ : st) {
        engine().clearCaches();
        benchmark::DoNotOptimize(engine().renderLine(scriptOf(st).line, true, 1600, h, s));
        benchmark::DoNotOptimize(engine().renderLine(scriptOf(st).line, false, 1600, h, s));
    }
}
BENCHMARK(BM_RenderLineCold)->ArgName("script")->DenseRange(0, 3);

void BM_RenderLineWarm(benchmark::State& st)
{
    auto s = style(scriptOf(st).font);
    float h = engine().lineHeight(s);
    engine().renderLine(scriptOf(st).line, false, 1600, h, s);
    for (auto _ : st)
        benchmark::DoNotOptimize(engine().renderLine(scriptOf(st).line, false, 1600, h, s));
}
BENCHMARK(BM_RenderLineWarm)->ArgName("script")->DenseRange(0, 3);

} // namespace
