// Frame time of a window holding several hundred canvas objects (rectangles,
// rounded and stroked, lines and text), repainted every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "toolkit/Container.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/testing/TestDriver.h"

using namespace toolkit;

namespace {

// Lays state.range(0) objects on a 25-column grid and runs two frames before timing, so the loop
// times only a colour change and one frame per iteration.
void BM_FrameWithObjects(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    auto w = d.app().newWindow("bench");
    auto root = std::make_shared<Container>();
    std::vector<std::shared_ptr<Rectangle>> cells;
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i) {
        // Objects are 30 by 22 on a 32 by 24 pitch, which leaves a gap of 2 between neighbours;
        // index 27 lands at (64, 24).
        float x = float(i % 25) * 32, y = float(i / 25) * 24;
        ObjectPtr o;
        switch (i % 4) {
        case 0:
        case 1: {
            auto r = std::make_shared<Rectangle>(Color { uint8_t(i * 7), 80, 160, 255 });
            // Here i % 4 is 0 or 1: square corners without a stroke, or radius 6 with a 1.5
            // stroke.
            r->cornerRadius = (i % 4) ? 6 : 0;
            r->strokeColor = { 255, 255, 255, 200 };
            r->strokeWidth = (i % 4) ? 1.5f : 0;
            cells.push_back(r);
            o = r;
            break;
        }
        case 2: {
            auto l = std::make_shared<Line>(Color { 200, 200, 0, 255 });
            o = l;
            break;
        }
        default:
            o = std::make_shared<Text>("字" + std::to_string(i), Color { 255, 255, 255, 255 });
        }
        o->move({ x, y });
        o->resize({ 30, 22 });
        root->add(o);
    }
    w->setPadded(false);
    w->setContent(root);
    w->resize({ 800, float(n / 25 + 1) * 24 });
    w->show();
    d.runFrames(2);
    int frame = 0;
    // `cells` holds the rectangles alone, 150 of 300 objects. The XOR flips green between 80 and
    // 16, so every visit to a cell changes its colour.
    for (auto _ : state) {
        // One cell changes per frame, so the window repaints every frame.
        cells[size_t(frame++) % cells.size()]->fillColor.g ^= 0x40;
        cells[0]->refresh();
        d.runFrames(1);
    }
    state.counters["draw_calls"] = d.driver().painter().drawCalls();
    w->close();
}
BENCHMARK(BM_FrameWithObjects)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

} // namespace
