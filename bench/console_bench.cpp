// The console's pop-up and list windows: opening the target picker (with
// the frame that shows it), ticking all 21 targets and confirming them; searching 5,000 sensitive words, as
// the search function alone and as the window's refresh after a keystroke.
#include <benchmark/benchmark.h>

#include "internal/core/Format.h"
#include "internal/ui/console/TranslationPanel.h"
#include "internal/ui/console/WordFilterWindows.h"
#include "internal/ui/console/WordFilters.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "tests/ui/translation/RoadFakes.h"
#include "toolkit/Layouts.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Entry.h"

using namespace toolkit;

namespace {

// Even indexes give Latin words and odd ones Chinese, 2,500 of each: Word-0, 敏感词1, Word-2 and so
// on. A query in one script can therefore match at most half the list.
std::vector<std::string> fiveThousandWords()
{
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i)
        words.push_back((i % 2 ? core::sprintf("敏感词%d", i) : core::sprintf("Word-%d", i)));
    return words;
}

void BM_PickerOpenTickAllConfirm(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    roadtest::RoadHarness road;
    // Pumped once on this thread before the panel exists, as the other benches do to make it the
    // UI thread.
    road.queue.pumpUITasks();
    auto main = d.app().newWindow("bench");
    {
        // The inner block ends the panel's life before the main window is closed; the road and
        // queue it refers to are declared earlier and outlive it.
        ui::TranslationPanel panel(*road.road, nullptr, road.queue, main, {});
        main->setContent(newVBox({ panel.multiSelectButton(), panel.selectedTargetsLabel() }));
        main->resize({ 700, 500 });
        main->show();
        panel.showCurrentState();
        d.runFrames(2);
        for (auto _ : state) {
            panel.showTargetLanguagePicker();
            for (const auto& box : panel.pickerBoxes())
                box->setChecked(true);
            d.runFrames(1);
            panel.controls().confirmTargetLanguagePicker();
            panel.hideTargetLanguagePicker();
            // Untimed: the frame after the picker is hidden, and the return to two selected
            // targets. Without that reset, later iterations would open with the confirmed
            // selection of the one before, and ticking would change nothing.
            state.PauseTiming();
            d.runFrames(1);
            road.road->languages.replaceSelection({ "英语", "泰语" });
            state.ResumeTiming();
        }
    }
    main->close();
}
BENCHMARK(BM_PickerOpenTickAllConfirm)->Unit(benchmark::kMillisecond);

void BM_SensitiveWordSearch5000(benchmark::State& state)
{
    const auto words = fiveThousandWords();
    std::size_t matches = 0;
    for (auto _ : state) {
        // 56 words have 12 right after the hyphen: Word-12, five from 120 to 128 and fifty from
        // 1200 to 1298. The query's small w meets their capital W only if the search ignores case.
        auto rows = ui::matchingSensitiveWords(words, "word-12");
        auto text = ui::sensitiveWordsCountText(words.size(), rows.size());
        matches = rows.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_SensitiveWordSearch5000)->Unit(benchmark::kMillisecond);

// A keystroke in the search entry: search, count label, list rows, a frame.
void BM_SensitiveWordWindowSearch5000(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    translate::ProtectionLists lists;
    lists.setSensitiveWords(fiveThousandWords());
    ui::SensitiveWordsConfigParams params;
    // The window gets a pointer, so the lists must outlive it.
    params.Words = &lists;
    auto w = ui::createSensitiveWordsConfigWindow(d.app(), params);
    w->show();
    d.runFrames(2);
    auto search = d.find<Entry>(*w, [](Entry& e) { return e.placeholder() == "输入关键词查询历史敏感词"; });
    int i = 0;
    for (auto _ : state) {
        // Alternates so that the text differs from the previous iteration's: "" on even counts,
        // then 敏感词1, which 556 words contain (1 + 5 + 50 + 500, by number of digits). The reported
        // time averages the two.
        search->setText(i++ % 2 ? "敏感词1" : "");
        d.runFrames(1);
    }
    w->close();
}
BENCHMARK(BM_SensitiveWordWindowSearch5000)->Unit(benchmark::kMillisecond);

} // namespace
