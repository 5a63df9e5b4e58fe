// The display road's cost per final update of one language over a meeting
// of any length: the store holds 500, 3,000 or 30,000 locked cues of that
// language (a three-hour meeting at a sentence every 5 s holds about 2,000)
// under the program's cue limit. An update promotes the new cue, reads the
// cues the display texts join, normalises them through the memo, compares
// them with what was shown and runs the UI task that hands them to the
// language's display. Two displays: one that only counts (the road alone),
// and a streaming display with the overlay text engine, laid out after each
// update (the road and what the window then does with what it is handed:
// flattening, the typewriter's target, wrapping). And the cost of an update
// that changes nothing. The cost should follow what a window can show, not
// the run: the 30,000-cue figures stay near the 500-cue ones. Beside them,
// the speaker window's update over a history of as many sentences, which
// still hands the window everything committed since the last clear.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/BenchUtil.h"
#include "bench/StreamBench.h"
#include "internal/core/Clock.h"
#include "internal/core/Utf8.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/ui/app/LivePort.h"
#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/stream/SourceStreamModel.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "toolkit/text/FontSystem.h"

namespace {

struct Targets final : ui::AudienceDisplayTargets {
    ui::SourceStreamModel* model = nullptr;
    std::size_t cues = 0;
    bool showLanguageCues(const std::string&, const std::vector<std::string>& c, const std::string& live) override
    {
        cues = c.size();
        if (model)
            model->SetStreamingLockedCues(c, live);
        return true;
    }
    bool hasSpeakerDisplay() const override { return false; }
    void showSpeakerText(const std::string&, const std::string&) override { }
};

constexpr float kWidth = 1280;

// The overlay engine with its fonts, made once: its caches warm as the
// program's do.
ui::OverlayStreamTextEngine& overlayEngine()
{
    static toolkit::FontSystem fonts;
    static ui::OverlayTextEngine overlay { fonts, ui::defaultFontFolderRoots(), core::Clock::steady() };
    static ui::OverlayStreamTextEngine engine { overlay };
    return engine;
}

struct Road {
    core::ManualClock clock;
    ui::UITaskQueue queue;
    // The program's cue limit: the projection profile's locked cue count.
    std::shared_ptr<ui::ProjCueStore> store = ui::NewProjCueStore(
        ui::lockedCueCountForMode(ui::LoadDisplayProfiles(""), ui::DisplayMode::Projection), clock);
    Targets targets;
    // Animation frames are not run: the typewriter is set to its end between
    // updates, so each update types only its own cue.
    benchutil::IdleFrames frames;
    std::unique_ptr<ui::SourceStreamModel> model;
    std::unique_ptr<ui::AudienceDisplayRoad> road;
    int next = 0;

    Road(int cues, bool display)
    {
        ui::AudienceDisplayParts deps;
        deps.queue = &queue;
        deps.store = store;
        deps.clock = &clock;
        road = std::make_unique<ui::AudienceDisplayRoad>(std::move(deps));
        road->setTargets(&targets);
        if (display) {
            model = std::make_unique<ui::SourceStreamModel>(
                ui::SourceStreamParts { &clock, &frames, &overlayEngine(), {} }, "");
            model->SetStyle(benchutil::subtitleBenchStyle("/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"));
            model->SetSmooth(true);
            model->SetReveal(true);
            targets.model = model.get();
        }
        for (; next < cues; ++next) {
            clock.advance(std::chrono::seconds(5));
            auto id = store->OnSourceCommit("句子 " + std::to_string(next) + "。", true);
            store->PromoteCue("英语", id, "Sentence number " + std::to_string(next) + " of the meeting.");
        }
        update();
    }

    // One final result of the next sentence, shown.
    void update()
    {
        clock.advance(std::chrono::seconds(5));
        auto id = store->OnSourceCommit("新句子 " + std::to_string(next) + "。", true);
        road->updateAudienceDisplay("英语", "A new sentence " + std::to_string(next++) + ".", "", id, true, false);
        queue.pumpUITasks();
        if (model)
            benchmark::DoNotOptimize(model->allDisplayLines(kWidth));
    }
    // The typewriter at its end, as between two sentences.
    void typed()
    {
        if (model) {
            model->SetReveal(false);
            model->SetReveal(true);
        }
    }
};

// The smoke run (ST_BENCH_SMOKE) fills a tenth of each count.
int meetingSize(std::int64_t count) { return int(benchutil::smokeRun() ? count / 10 : count); }

// Filling 30,000 cues is the slow part of a run: each count's road is made
// once and shared by the cases.
Road& sharedRoad(int cues, bool display)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Road>> roads;
    auto& r = roads[{ cues, display }];
    if (!r)
        r = std::make_unique<Road>(meetingSize(cues), display);
    return *r;
}

void BM_FinalUpdate(benchmark::State& state)
{
    Road& r = sharedRoad(int(state.range(0)), state.range(1) != 0);
    benchutil::Samples us;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        r.update();
        us.add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        state.PauseTiming();
        r.typed();
        state.ResumeTiming();
    }
    us.report(state, "update_us");
    state.counters["cues_stored"] = double(r.store->LockedCueTexts("英语").size());
    state.counters["cues_shown"] = double(r.targets.cues);
}
BENCHMARK(BM_FinalUpdate)
    ->ArgNames({ "cues", "display" })
    ->ArgsProduct({ { 500, 3000, 30000 }, { 0, 1 } })
    ->Unit(benchmark::kMicrosecond);

void BM_UnchangedUpdate(benchmark::State& state)
{
    Road& r = sharedRoad(int(state.range(0)), false);
    auto parts = r.store->DisplayParts("英语");
    r.road->showProjectionTranslationStreaming("英语", parts.first, parts.second);
    r.queue.pumpUITasks();
    for (auto _ : state) {
        r.road->showProjectionTranslationStreaming("英语", parts.first, parts.second);
        r.queue.pumpUITasks();
    }
    state.counters["noop_skips"] = double(r.road->counters().noopSkips);
}
BENCHMARK(BM_UnchangedUpdate)->ArgNames({ "cues" })->Arg(500)->Arg(30000)->Unit(benchmark::kMicrosecond);

// The recognised text as the joint gives it: the committed history and the
// live text.
struct History final : ui::LivePort {
    std::string history, live;
    std::string speakerLanguage() const override { return "中文"; }
    std::vector<std::string> targets() const override { return {}; }
    std::vector<std::string> selectedTargets() const override { return {}; }
    std::string sourceHistory() const override { return history; }
    std::string sourceLive() const override { return live; }
    std::uint64_t latestUtteranceID() const override { return 0; }
    ui::DisplayMode displayMode() const override { return ui::DisplayMode::Projection; }
    void forgetRequestSignature() override { }
    void clearSourceBox() override { }
    void clearLiveText() override { }
    void applyDisplayModeProfile(ui::DisplayMode) override { }
};

struct SpeakerDisplay final : ui::AudienceDisplayTargets {
    ui::SourceStreamModel* model = nullptr;
    bool showLanguageCues(const std::string&, const std::vector<std::string>&, const std::string&) override
    {
        return false;
    }
    bool hasSpeakerDisplay() const override { return true; }
    void showSpeakerText(const std::string& committed, const std::string& live) override
    {
        model->SetStreaming(committed, live);
    }
};

// One interim result shown on the speaker window (the road protects the
// history with 20 replacement rules and 20 sensitive words, the display
// takes it and is laid out) after `sentences` committed sentences.
void BM_SpeakerUpdate(benchmark::State& state)
{
    core::ManualClock clock;
    ui::UITaskQueue queue;
    benchutil::IdleFrames frames;
    History live;
    translate::ProtectionLists protection;
    std::vector<translate::ReplacementRule> rules;
    std::vector<std::string> words;
    for (int i = 0; i < 20; ++i) {
        rules.push_back({ "旧词" + std::to_string(i), "新词" + std::to_string(i) });
        words.push_back("敏感" + std::to_string(i));
    }
    protection.setReplacementRules(rules);
    protection.setSensitiveWords(words);
    ui::SourceStreamModel model({ &clock, &frames, &overlayEngine(), {} }, "");
    model.SetStyle(benchutil::subtitleBenchStyle("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"));
    model.SetReveal(true);
    SpeakerDisplay display;
    display.model = &model;
    ui::AudienceDisplayParts deps;
    deps.queue = &queue;
    deps.clock = &clock;
    deps.live = &live;
    deps.protection = &protection;
    ui::AudienceDisplayRoad road(std::move(deps));
    road.setTargets(&display);
    queue.pumpUITasks(); // this thread is the UI thread
    for (int i = 0; i < meetingSize(state.range(0)); ++i)
        live.history += "第" + std::to_string(i) + "句，我们讨论一下新的方案和明年的计划。";
    road.updateSourceDisplay();
    model.allDisplayLines(kWidth);
    const std::string sentence = "接下来请各位代表看一下大屏幕上的数据";
    std::size_t n = 0;
    for (auto _ : state) {
        n = n % core::utf8::runeCount(sentence) + 1;
        live.live = std::string(core::utf8::firstRunes(sentence, n));
        road.updateSourceDisplay();
        benchmark::DoNotOptimize(model.allDisplayLines(kWidth));
        state.PauseTiming();
        model.SetReveal(false);
        model.SetReveal(true);
        state.ResumeTiming();
    }
    state.counters["history_kb"] = double(live.history.size()) / 1024;
}
BENCHMARK(BM_SpeakerUpdate)->ArgNames({ "sentences" })->Arg(500)->Arg(3000)->Arg(30000)->Unit(benchmark::kMicrosecond);

} // namespace
