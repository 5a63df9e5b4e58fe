// Measuring, wrapping and rendering one subtitle line with the overlay text
// engine, cold (text caches emptied each time; glyph bitmaps stay warm) and
// warm (answered from the caches).
#include <benchmark/benchmark.h>

#include <string>

#include "internal/ui/overlay/OverlayText.h"

namespace {

ui::OverlayTextStyle style(const char* file)
{
    ui::OverlayTextStyle s;
    s.textColor = { 255, 255, 255, 255 };
    s.shadowColor = { 0, 0, 0, 200 };
    s.textSize = 48;
    s.shadowEnabled = true;
    s.shadowOffsetX = 2;
    s.shadowOffsetY = 2;
    s.fontPath = std::string("/usr/share/fonts/truetype/noto/") + file;
    return s;
}

const char* const latinLine = "The committee will now vote on the renewable energy proposal";
const char* const chineseLine = "今天我们在这里召开一次非常重要的国际会议，讨论可再生能源的未来发展方向";

void BM_MeasureCold(benchmark::State& st)
{
    auto s = style("NotoSans-Bold.ttf");
    for (auto _ : st) {
        ui::clearOverlayTextCaches();
        benchmark::DoNotOptimize(ui::overlayMeasureText(latinLine, s));
    }
}
BENCHMARK(BM_MeasureCold);

void BM_MeasureWarm(benchmark::State& st)
{
    auto s = style("NotoSans-Bold.ttf");
    ui::overlayMeasureText(latinLine, s);
    for (auto _ : st)
        benchmark::DoNotOptimize(ui::overlayMeasureText(latinLine, s));
}
BENCHMARK(BM_MeasureWarm);

void BM_WrapCold(benchmark::State& st)
{
    auto s = style("NotoSans-Bold.ttf");
    const char* text = st.range(0) ? chineseLine : latinLine;
    for (auto _ : st) {
        ui::clearOverlayTextCaches();
        benchmark::DoNotOptimize(ui::wrapOverlayText(text, 640, s));
    }
}
BENCHMARK(BM_WrapCold)->Arg(0)->Arg(1);

void BM_RenderLineCold(benchmark::State& st)
{
    auto s = style("NotoSans-Bold.ttf");
    float h = ui::overlayTextLineHeight(s);
    for (auto _ : st) {
        ui::clearOverlayTextCaches();
        benchmark::DoNotOptimize(ui::renderOverlayTextLine(latinLine, true, 1600, h, s));
        benchmark::DoNotOptimize(ui::renderOverlayTextLine(latinLine, false, 1600, h, s));
    }
}
BENCHMARK(BM_RenderLineCold);

void BM_RenderLineWarm(benchmark::State& st)
{
    auto s = style("NotoSans-Bold.ttf");
    float h = ui::overlayTextLineHeight(s);
    ui::renderOverlayTextLine(latinLine, false, 1600, h, s);
    for (auto _ : st)
        benchmark::DoNotOptimize(ui::renderOverlayTextLine(latinLine, false, 1600, h, s));
}
BENCHMARK(BM_RenderLineWarm);

} // namespace
