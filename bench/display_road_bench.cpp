// The display road's cost per update of one language whose store holds 3000
// locked cues: the new cue is promoted, the cues re-read and normalised
// through the memo, the state compared and the UI task run against a
// display that only counts. And the cost of an update that changes nothing.
#include <benchmark/benchmark.h>

#include "internal/core/Clock.h"
#include "internal/ui/display/AudienceDisplayRoad.h"

namespace {

struct CountingTargets final : ui::AudienceDisplayTargets {
    std::size_t cues = 0;
    bool showLanguageCues(const std::string&, const std::vector<std::string>& c, const std::string&) override
    {
        cues = c.size();
        return true;
    }
    bool hasSpeakerDisplay() const override { return false; }
    void showSpeakerText(const std::string&, const std::string&) override { }
};

struct Road {
    core::ManualClock clock;
    ui::UITaskQueue queue;
    std::shared_ptr<ui::ProjCueStore> store = ui::NewProjCueStore(3000, clock);
    CountingTargets targets;
    std::unique_ptr<ui::AudienceDisplayRoad> road;

    explicit Road(int cues)
    {
        ui::AudienceDisplayParts deps;
        deps.queue = &queue;
        deps.store = store;
        deps.clock = &clock;
        road = std::make_unique<ui::AudienceDisplayRoad>(std::move(deps));
        road->setTargets(&targets);
        for (int i = 0; i < cues; ++i) {
            auto id = store->OnSourceCommit("句子 " + std::to_string(i) + "。", true);
            store->PromoteCue("英语", id, "Sentence number " + std::to_string(i) + " of the meeting.");
        }
        while (queue.pumpUITasks()) { }
    }
};

// Filling 3000 cues is the slow part of a run; both cases share one road.
Road& sharedRoad()
{
    static Road road(3000);
    return road;
}

void BM_FinalUpdateWith3000Cues(benchmark::State& state)
{
    Road& r = sharedRoad();
    int i = 0;
    for (auto _ : state) {
        auto id = r.store->OnSourceCommit("新句子 " + std::to_string(i) + "。", true);
        r.road->updateAudienceDisplay("英语", "A new sentence " + std::to_string(i++) + ".", "", id, true, false);
        r.queue.pumpUITasks();
    }
    state.counters["cues_shown"] = static_cast<double>(r.targets.cues);
}
BENCHMARK(BM_FinalUpdateWith3000Cues)->Unit(benchmark::kMicrosecond);

void BM_UnchangedUpdateWith3000Cues(benchmark::State& state)
{
    Road& r = sharedRoad();
    auto parts = r.store->DisplayParts("英语");
    r.road->showProjectionTranslationStreaming("英语", parts.first, parts.second);
    r.queue.pumpUITasks();
    for (auto _ : state) {
        r.road->showProjectionTranslationStreaming("英语", parts.first, parts.second);
        r.queue.pumpUITasks();
    }
    state.counters["noop_skips"] = static_cast<double>(r.road->counters().noopSkips);
}
BENCHMARK(BM_UnchangedUpdateWith3000Cues)->Unit(benchmark::kMicrosecond);

} // namespace
