// Script following: the cost of Match per interim result on a long script,
// replaying interims that land near the cursor, jump ahead, or miss (which
// reaches the whole-script and the trimmed-word searches); building a tracker
// with its trigram index; rebuilding one after an edit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "internal/core/Utf8.h"
#include "internal/speechscript/Tracker.h"
#include "tests/speechscript/ScriptFixture.h"

namespace {

namespace fx = speechscript::fixtures;
using speechscript::Script;
using speechscript::Tracker;

const std::string& langOf(bool cjk)
{
    static const std::string zh = "中文", en = "英语";
    return cjk ? zh : en;
}

const Script& script(bool cjk, int runes)
{
    static std::map<std::pair<bool, int>, Script> made;
    auto& s = made[{ cjk, runes }];
    if (s.Units.empty()) {
        fx::Rng rng(cjk ? 101 : 202);
        s = fx::randomScript(rng, langOf(cjk), cjk, runes);
    }
    return s;
}

enum Kind { Near, Jump, Miss, Mixed };

// Interims of 3 to 400 runes: script text just after the cursor with a few
// recognition errors, text far ahead of it, or text the script lacks.
std::vector<std::string> interims(const Script& s, bool cjk, int cursorShare, Kind kind)
{
    std::u32string all;
    for (const auto& u : s.Units)
        all += core::utf8::runes(u.Text.at(langOf(cjk)) + " ");
    fx::Rng rng(7);
    std::vector<std::string> out;
    const int size = static_cast<int>(all.size());
    const int cursorAt = size * cursorShare / 100;
    for (int i = 0; i < 200; ++i) {
        const int len = i % 10 == 0 ? rng.between(100, 400) : rng.between(3, 60);
        const Kind k = kind == Mixed ? static_cast<Kind>(i % 3) : kind;
        if (k == Miss) {
            fx::Rng other(rng.next());
            out.push_back(fx::randomText(other, cjk, len));
            continue;
        }
        int at = k == Near ? cursorAt + rng.between(0, 40) : rng.below(size - len);
        std::u32string q = all.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
        if (q.size() > 10)
            q[q.size() / 2] = cjk ? U'的' : U'e';
        out.push_back(core::utf8::fromRunes(q));
    }
    return out;
}

void BM_MatchInterim(benchmark::State& state)
{
    const bool cjk = state.range(0) != 0;
    const auto kind = static_cast<Kind>(state.range(1));
    const Script& s = script(cjk, 50000);
    auto t = Tracker::NewTracker(&s, langOf(cjk));
    const int mid = static_cast<int>(s.Units.size()) / 2;
    t->SetPosition(mid);
    const auto queries = interims(s, cjk, 50, kind);
    t->Match(queries.front()); // the trigram index is built once per tracker
    std::vector<double> ms;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto& q = queries[i++ % queries.size()];
        auto begin = std::chrono::steady_clock::now();
        auto m = t->Match(q);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        found += m.ok;
        benchmark::DoNotOptimize(m);
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double p) { return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(p * (ms.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["found"] = ms.empty() ? 0.0 : static_cast<double>(found) / ms.size();
}

void BM_NewTracker(benchmark::State& state)
{
    const bool cjk = state.range(0) != 0;
    const Script& s = script(cjk, static_cast<int>(state.range(1)));
    // A locally missing eight-rune result makes the tracker build its index.
    const std::string probe = cjk ? "甲乙丙丁戊己庚辛" : "zzqqzzqqzzqq";
    for (auto _ : state) {
        auto t = Tracker::NewTracker(&s, langOf(cjk));
        if (state.range(2))
            benchmark::DoNotOptimize(t->Match(probe));
        benchmark::DoNotOptimize(t);
    }
}

void BM_Rebuild(benchmark::State& state)
{
    const bool cjk = state.range(0) != 0;
    const Script& s = script(cjk, 50000);
    auto t = Tracker::NewTracker(&s, langOf(cjk));
    t->SetPosition(static_cast<int>(s.Units.size()) / 2);
    Script edited = s;
    auto& text = edited.Units[edited.Units.size() / 3].Text[langOf(cjk)];
    text = text.substr(0, text.size() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(t->Rebuild(&edited));
}

} // namespace

BENCHMARK(BM_MatchInterim)
    ->ArgNames({ "cjk", "kind" })
    ->ArgsProduct({ { 1, 0 }, { Near, Jump, Miss, Mixed } })
    ->Unit(benchmark::kMicrosecond);
// With --benchmark_repetitions, the fastest repetition beside the mean and
// median: on a shared machine the other work there slows the larger script
// more (its arrays leave the caches), and the fastest run is the one least
// disturbed.
BENCHMARK(BM_NewTracker)
    ->ArgNames({ "cjk", "runes", "index" })
    ->ArgsProduct({ { 1, 0 }, { 50000, 200000 }, { 0, 1 } })
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->ArgNames({ "cjk" })->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
