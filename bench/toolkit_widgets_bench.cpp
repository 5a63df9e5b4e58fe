// Laying out and painting a control window's worth of widgets (about 150:
// button grids, selects, labels, checks, an entry and a 50-bar level meter),
// the way the control window is built, per frame.
#include <benchmark/benchmark.h>

#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "toolkit/UiContext.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/RichText.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Separator.h"

using namespace toolkit;

namespace {

// Builds the whole widget tree once, in the constructor. `root` is what gets laid out or shown;
// `bars` and `status` keep typed handles to widgets inside that tree, so a benchmark can change
// them between frames without searching for them.
struct ControlWindow {
    std::shared_ptr<Container> root;
    std::vector<std::shared_ptr<Rectangle>> bars;
    std::shared_ptr<Label> status;
    int widgets = 0;

    ControlWindow()
    {
        // Counts a widget and hands the same pointer back, so a call can wrap any factory in
        // place. Grids, boxes, padding and spacers are not passed through it: 48 grid buttons, 48
        // row widgets, 50 bars, and the targets line, separator, entry and status make 150.
        auto count = [this](auto p) {
            ++widgets;
            return p;
        };
        std::vector<ObjectPtr> grids;
        const char* captions[] = { "热词识别优化", "敏感词配置", "替换词配置", "会议场景", "会议 AI 控制台", "讲稿模式",
            "重置翻译框", "颜色设置", "字幕设置", "ASR识别配置", "窗口置顶：关闭", "窗口透明：关闭" };
        for (int g = 0; g < 8; ++g) {
            std::vector<ObjectPtr> cells;
            // Eight grids of six walk the 12 captions four times: grid 0 takes captions 0 to 5,
            // grid 1 takes 6 to 11, grid 2 starts again at 0.
            for (int i = 0; i < 6; ++i)
                cells.push_back(count(Button::makeWithIcon(captions[(g * 6 + i) % 12], "settings")));
            grids.push_back(newGrid(6, cells, 3));
        }
        std::vector<ObjectPtr> rows;
        for (int r = 0; r < 12; ++r) {
            auto sel = count(Select::make({ "新加坡", "北京" }));
            rows.push_back(newHBox({ count(Label::make("服务器区域")), sel, count(Check::make("隐藏识别窗口")),
                count(Button::make("多选")), Spacer::make() }));
        }
        std::vector<ObjectPtr> meter;
        for (int i = 0; i < 50; ++i) {
            auto bar = std::make_shared<Rectangle>(Color { 30, 30, 30, 255 });
            bar->setMinSize({ 1, 10 });
            // The same bar goes into both lists: `bars` keeps the Rectangle type, needed to reach
            // `fillColor`, while `meter` holds it as a plain object for the grid.
            bars.push_back(bar);
            meter.push_back(bar);
            ++widgets;
        }
        status = count(Label::make("状态：等待输入"));
        status->setWrapping(TextWrap::Word);
        auto targets = count(RichText::make({ { "目前选择翻译语言：英语/日语", { .bold = true } } }));
        targets->setTruncation(TextTruncation::Ellipsis);
        std::vector<ObjectPtr> all { targets, count(Separator::make()) };
        all.insert(all.end(), rows.begin(), rows.end());
        all.insert(all.end(), grids.begin(), grids.end());
        all.push_back(count(Entry::makeMultiLine(3)));
        all.push_back(newPadded({ newGrid(50, meter, 1) }));
        all.push_back(status);
        root = newPadded({ newVBox(all, 4) });
    }
};

// Minimum sizes and placement of the whole tree, without a window.
void BM_LayoutControlWindowWidgets(benchmark::State& state)
{
    OwnUiContext ui;
    ControlWindow cw;
    Size size = cw.root->minSize();
    int frame = 0;
    for (auto _ : state) {
        // Frame 0 takes one off the height and frame 1 puts it back, so successive resizes never
        // get the same size.
        size.height += (frame++ & 1) ? 1 : -1;
        benchmark::DoNotOptimize(cw.root->minSize());
        cw.root->resize(size);
    }
    state.counters["widgets"] = cw.widgets;
}
BENCHMARK(BM_LayoutControlWindowWidgets)->Unit(benchmark::kMicrosecond);

// A frame of a shown window: one level bar and the status line change,
// then the window is laid out and painted.
void BM_FrameControlWindowWidgets(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    ControlWindow cw;
    auto w = d.app().newWindow("bench");
    w->setContent(cw.root);
    w->resize({ 1000, 800 });
    w->show();
    // Run before the timed loop, so the window's first frames are not measured.
    d.runFrames(2);
    int frame = 0;
    for (auto _ : state) {
        auto& bar = cw.bars[size_t(frame++) % cw.bars.size()];
        // Flips green between 30 and 222 (0x1E ^ 0xC0 = 0xDE); a bar's turn comes round again
        // after 50 frames.
        bar->fillColor.g ^= 0xC0;
        bar->refresh();
        // `frame` was already incremented when the bar was picked, so bar 0 goes with the text for
        // frame 1.
        cw.status->setText("状态：第 " + std::to_string(frame) + " 帧");
        d.runFrames(1);
    }
    state.counters["widgets"] = cw.widgets;
    state.counters["draw_calls"] = d.driver().painter().drawCalls();
    w->close();
}
BENCHMARK(BM_FrameControlWindowWidgets)->Unit(benchmark::kMillisecond);

} // namespace
