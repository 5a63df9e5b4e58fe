// The text functions of the live road: they run on the UI thread for every
// interim and final recognition result and on every translation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "internal/core/Utf8.h"

#include "internal/asr/ContextEcho.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/asr/TextCleaning.h"
#include "internal/meetingai/CorrectionDiff.h"
#include "internal/meetingai/Tokens.h"
#include "internal/meetingai/TermMatching.h"
#include "internal/translate/ResultCleaning.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/translate/TextHelpers.h"

namespace {

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string committedHistory = repeat("今天我们讨论一下新的方案和明年的计划，大家有什么意见可以随时提出来。", 140);

asr::ASREchoContext echoContext()
{
    asr::ASREchoContext ctx;
    for (int i = 0; i < 60; ++i)
        ctx.hotwords.push_back("术语" + std::to_string(i));
    ctx.hotwords.push_back("华为");
    ctx.hotwords.push_back("小米");
    ctx.scene = "智能制造与工业互联网产业峰会";
    return ctx;
}

// One interim result as the UI side sees it: the session's echo filter, then
// normalisation, fillers, repeat collapse and de-duplication against the
// committed 240-character window.
void BM_InterimResultChain(benchmark::State& state)
{
    const asr::ASREchoContext ctx = echoContext();
    const asr::QwenRealtimeResult result { "嗯，我们接下来看一下华为和小米在智能制造方面的", " 合作进展\r\n以及明年的", "zh", "", false, 12 };
    const std::string previousLive = "我们接下来看一下华为和小米在智能制造方面的合作";
    for (auto _ : state) {
        auto [keep, cleaned] = asr::filterQwenResultEcho(&ctx, result);
        std::string text = asr::normalizeASRRecognizedText(cleaned.Text + cleaned.Stash);
        text = asr::stripASRFillers(text);
        text = translate::collapseExcessiveRepeatUnits(text);
        std::string tail = textfix::trimTrailingTextWindowPreferBoundary(committedHistory, 240);
        bool stale = textfix::isStaleRepeatOfCommitted(text, tail, "");
        auto append = textfix::computeSnapshotAppend(previousLive, text);
        benchmark::DoNotOptimize(keep);
        benchmark::DoNotOptimize(stale);
        benchmark::DoNotOptimize(append);
    }
}
BENCHMARK(BM_InterimResultChain);

// One translation of one target on its way to the screen: output cleaning,
// then the sensitive-word filter with a list of state.range(0) words.
void BM_TranslationCleaningAndSensitiveWords(benchmark::State& state)
{
    std::vector<std::string> words;
    for (int i = 0; i < state.range(0); ++i)
        words.push_back("badword" + std::to_string(i));
    words.push_back("secret");
    const std::string source = "今天我们讨论一下新的方案和明年的计划，华为和小米的代表也在现场。";
    const std::string translation = "Today we will discuss the new plan and next year's schedule; the secret representatives of "
                                    "Huawei and Xiaomi are also here. 华为 Let's begin with the secret agenda, item by item.";
    for (auto _ : state) {
        std::string cleaned = translate::sanitizeTranslatedOutput("中文", "英语", source, translation);
        benchmark::DoNotOptimize(translate::filterSensitiveTranslation(cleaned, words));
    }
}
BENCHMARK(BM_TranslationCleaningAndSensitiveWords)->Arg(20)->Arg(500);

// Worst cases the UI thread may meet.
void BM_SnapshotAppendLongTail(benchmark::State& state)
{
    const std::string old = textfix::trimTrailingTextWindowPreferBoundary(committedHistory, 4800);
    const std::string next = "方案和明年的计划，大家有什么意见可以随时提出来。好的我们继续";
    for (auto _ : state)
        benchmark::DoNotOptimize(textfix::computeSnapshotAppend(old, next));
}
BENCHMARK(BM_SnapshotAppendLongTail);

void BM_HotwordRuns(benchmark::State& state)
{
    std::vector<std::string> hotwords;
    for (int i = 0; i < 200; ++i)
        hotwords.push_back("词" + std::to_string(i));
    const std::string text = repeat("我们讨论词17和词18，", 10) + "词1，词2，词3，词4";
    for (auto _ : state)
        benchmark::DoNotOptimize(asr::stripHotwordRuns(text, hotwords, true));
}
BENCHMARK(BM_HotwordRuns);

void BM_CollapseRepeats800(benchmark::State& state)
{
    const std::string text = repeat("谢谢大家的支持和帮助", 80);
    for (auto _ : state)
        benchmark::DoNotOptimize(translate::collapseExcessiveRepeatUnits(text));
}
BENCHMARK(BM_CollapseRepeats800);

void BM_MatchSentenceWords(benchmark::State& state)
{
    std::vector<std::string> terms;
    for (int i = 0; i < 1000; ++i)
        terms.push_back("term" + std::to_string(i));
    const std::string sentence = repeat("the term17 and Term230 meet term999 in 机器学习 ", 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(meetingai::MatchSentenceWords(terms, sentence, 20));
}
BENCHMARK(BM_MatchSentenceWords);

// A corrected sentence of state.range(0) characters with one word changed
// in its middle: the common beginning is matched one to one, the rest
// through the longest-common-subsequence table, (n/2 + 3)^2 cells. Its
// floor beside it, in the same loop: the two tokenisations every diff
// starts with (`floor_us`, p50). The time is the diff's alone.
void BM_DiffCorrection(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string produced = repeat("甲乙", n / 4) + "很好" + repeat("丙丁", n / 4);
    const std::string corrected = repeat("甲乙", n / 4) + "真好" + repeat("丙丁", n / 4);
    using Clock = std::chrono::steady_clock;
    std::vector<double> floorUs;
    std::size_t fragments = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto f = meetingai::DiffCorrection(produced, corrected);
        const auto t1 = Clock::now();
        auto a = meetingai::tokenize(produced);
        auto b = meetingai::tokenize(corrected);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        fragments = f.size();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        floorUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    std::sort(floorUs.begin(), floorUs.end());
    state.counters["chars"] = double(core::utf8::runeCount(produced));
    state.counters["table_cells"] = double((n / 2 + 3) * (n / 2 + 3));
    state.counters["fragments"] = double(fragments);
    state.counters["floor_us"] = floorUs.empty() ? 0 : floorUs[floorUs.size() / 2];
}
BENCHMARK(BM_DiffCorrection)->Arg(50)->Arg(500)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Past the table's cap (meetingai::maxCorrectionDiffCells) the diff refuses
// at once and finds nothing: a change at the start of a 2,001-character
// sentence needs 2,002 x 2,002 cells. The 2,000 case above measured this
// while its change sat after 2,000 equal characters.
void BM_DiffCorrectionOverTheCap(benchmark::State& state)
{
    const std::string tail = repeat("甲乙", 1000);
    const std::string produced = "很" + tail, corrected = "真" + tail;
    std::size_t fragments = 0;
    for (auto _ : state) {
        auto f = meetingai::DiffCorrection(produced, corrected);
        fragments = f.size();
        benchmark::DoNotOptimize(f);
    }
    state.counters["fragments"] = double(fragments);
}
BENCHMARK(BM_DiffCorrectionOverTheCap)->Unit(benchmark::kMicrosecond);

} // namespace
