// The streaming display's wrap caches with the overlay text engine (warm
// font caches): a one-character append against a full 128-line rebuild, a
// change of an older or newer locked cue among 50, and one update carrying
// the 3000 cues of a four-hour meeting.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/StreamBench.h"
#include "internal/core/Clock.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/stream/SourceStreamModel.h"

namespace {

// Each layout in these benchmarks asks for this one width, so between updates only the text
// differs.
constexpr float kWidth = 1280;

// The order of the members matters: the overlay engine is built on the font system, the stream
// engine on the overlay engine, and the model is handed plain pointers to clock, frames and
// engine. Declared last, the model is destroyed first, while those still exist.
struct Bench {
    core::ManualClock clock;
    benchutil::IdleFrames frames;
    toolkit::FontSystem fonts;
    ui::OverlayTextEngine overlay { fonts, ui::defaultFontFolderRoots(), core::Clock::steady() };
    ui::OverlayStreamTextEngine engine { overlay };
    std::unique_ptr<ui::SourceStreamModel> model;

    Bench()
    {
        model = std::make_unique<ui::SourceStreamModel>(ui::SourceStreamParts { &clock, &frames, &engine, {} }, "");
        model->SetStyle(benchutil::subtitleBenchStyle("/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"));
    }
};

// The trailing space keeps the last word of one copy apart from the first of the next.
const std::string kSentence = "The committee will now vote on the renewable energy proposal before the break. ";

// Whole sentences of 79 bytes are added until there is enough, then the cut gives exactly `chars`
// bytes: 100 takes two copies (158) and keeps the first 100. The sentence is plain ASCII, so the
// cut cannot split a character.
std::string longText(std::size_t chars)
{
    std::string t;
    while (t.size() < chars)
        t += kSentence;
    return t.substr(0, chars);
}

void BM_CommittedAppendOneCharacter(benchmark::State& st)
{
    Bench b;
    const std::string text = longText(60000); // far more than 128 lines
    std::size_t n = 20000;
    b.model->SetStreaming(text.substr(0, n), "");
    // Laid out once before the loop, so the first timed step starts from a display that already
    // holds these 20000 bytes.
    b.model->allDisplayLines(kWidth);
    for (auto _ : st) {
        // Texts from the roads arrive normalised: no trailing space.
        if (text[++n - 1] == ' ')
            ++n;
        // Near the end of the text the prefix goes back to 20000 bytes, untimed, since a shorter
        // text is no append.
        if (n >= text.size()) {
            st.PauseTiming();
            n = 20000;
            b.model->SetStreaming(text.substr(0, n), "");
            b.model->allDisplayLines(kWidth);
            st.ResumeTiming();
        }
        b.model->SetStreaming(std::string_view(text).substr(0, n), "");
        benchmark::DoNotOptimize(b.model->allDisplayLines(kWidth));
    }
    st.counters["rebuilds"] = b.model->committedCache().rebuilds();
}
BENCHMARK(BM_CommittedAppendOneCharacter);

void BM_CommittedRebuild128Lines(benchmark::State& st)
{
    Bench b;
    // Two revisions of a long text: neither extends the other.
    const std::string a = longText(20000), c = "Revised: " + a;
    // Flipped before use, so each update sends the text that the one before did not.
    bool flip = false;
    for (auto _ : st) {
        flip = !flip;
        b.model->SetStreaming(flip ? a : c, "");
        benchmark::DoNotOptimize(b.model->allDisplayLines(kWidth));
    }
    st.counters["lines"] = double(b.model->committedCache().state().complete.size());
}
BENCHMARK(BM_CommittedRebuild128Lines)->Unit(benchmark::kMillisecond);

void BM_CueChange(benchmark::State& st)
{
    Bench b;
    std::vector<std::string> cues;
    for (int i = 0; i < 50; ++i)
        cues.push_back("Cue number " + std::to_string(i) + ": the delegates discussed the budget at length.");
    b.model->SetStreamingLockedCues(cues, "");
    b.model->allDisplayLines(kWidth);
    // The argument counts from the newest cue: 10 changes index 40 of the 50, 40 changes index 10.
    const std::size_t changed = cues.size() - std::size_t(st.range(0));
    const std::string original = cues[changed];
    bool flip = false;
    for (auto _ : st) {
        flip = !flip;
        cues[changed] = flip ? original + " Revised." : original;
        b.model->SetStreamingLockedCues(cues, "");
        benchmark::DoNotOptimize(b.model->allDisplayLines(kWidth));
    }
    // The added one is the update before the loop, which wrapped too.
    st.counters["cues_wrapped_per_update"] = double(b.model->cueCache().cuesWrapped()) / double(st.iterations() + 1);
}
BENCHMARK(BM_CueChange)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_ThreeThousandCues(benchmark::State& st)
{
    Bench b;
    std::vector<std::string> cues;
    for (int i = 0; i < 3000; ++i)
        cues.push_back("Utterance " + std::to_string(i) + " of the meeting, as translated.");
    b.model->SetStreamingLockedCues(cues, "");
    b.model->allDisplayLines(kWidth);
    // The reference stays valid because nothing is added to `cues` after this.
    std::string& last = cues.back();
    const std::string original = last;
    // The suffix runs through 1 to 39 letters, then none, so the cue stays short and still differs
    // from the previous update.
    int grow = 0;
    for (auto _ : st) {
        // The newest cue grows by a word, as a translation revision does.
        last = original + std::string(std::size_t(++grow % 40), 'x');
        b.model->SetStreamingLockedCues(cues, "");
        benchmark::DoNotOptimize(b.model->allDisplayLines(kWidth));
    }
}
BENCHMARK(BM_ThreeThousandCues)->Unit(benchmark::kMicrosecond);

} // namespace
