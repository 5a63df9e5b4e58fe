// Reading scripts by rules: the sentence alignment of a paragraph group (the
// cached form against the plain form that rebuilds joined texts and anchor
// sets for every candidate) and the table reader over a long table.
#include <benchmark/benchmark.h>

#include <random>

#include "internal/speechscript/ParagraphScript.h"
#include "internal/speechscript/TableScript.h"
#include "tests/speechscript/AlignReference.h"

namespace {

using Lines = std::vector<std::string>;

struct Pair {
    Lines zh, en;
};

// A Chinese and an English sentence list of `n` sentences each, roughly
// translations of each other, with numbers and names as anchors.
const Pair& sentences(int n)
{
    static std::map<int, Pair> made;
    auto& p = made[n];
    if (!p.zh.empty())
        return p;
    std::mt19937 rng(static_cast<unsigned>(n));
    static const char* en[] = { "the", "meeting", "today", "we", "will", "discuss", "our", "plans", "for", "growth",
        "and", "partners", "in", "Paris", "Beijing", "London", "market", "new", "products", "customers" };
    static const char* zh[] = { "会议", "今天", "我们", "讨论", "计划", "增长", "伙伴", "市场", "产品", "客户", "巴黎", "北京" };
    auto pick = [&](auto& words) { return words[std::uniform_int_distribution<std::size_t>(0, std::size(words) - 1)(rng)]; };
    for (int i = 0; i < n; ++i) {
        int words = std::uniform_int_distribution<int>(4, 16)(rng);
        std::string e = "In";
        std::string z;
        for (int w = 0; w < words; ++w) {
            e += std::string(" ") + pick(en);
            z += pick(zh);
        }
        if (i % 5 == 0) {
            auto year = std::to_string(1990 + i % 40);
            e += " " + year;
            z += year + "年";
        }
        p.en.push_back(e + ".");
        p.zh.push_back(z + "。");
    }
    return p;
}

void BM_AlignSentences(benchmark::State& state)
{
    const auto& p = sentences(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(speechscript::alignSentenceLists(p.zh, p.en));
    state.SetComplexityN(state.range(0));
}

void BM_AlignSentencesPlain(benchmark::State& state)
{
    const auto& p = sentences(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(speechscript::fixtures::alignSentenceListsPlain(p.zh, p.en));
}

void BM_AlignParagraphGroup(benchmark::State& state)
{
    const auto& p = sentences(static_cast<int>(state.range(0)));
    Lines texts { speechscript::joinSentences(p.zh, "中文"), speechscript::joinSentences(p.en, "英语") };
    Lines langs { "中文", "英语" };
    std::size_t units = 0;
    for (auto _ : state) {
        auto r = speechscript::alignParagraphGroup(texts, langs);
        units = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["units"] = static_cast<double>(units);
}

void BM_BuildScriptTable(benchmark::State& state)
{
    const auto& p = sentences(static_cast<int>(state.range(0)));
    speechscript::Block table;
    table.table.push_back({ { "讲者" }, { "中文" }, { "英语" } });
    for (std::size_t i = 0; i < p.zh.size(); ++i) {
        if (i % 50 == 0)
            table.table.push_back({ { "第" + std::to_string(i / 50 + 1) + "部分" }, {}, {} });
        table.table.push_back({ { i == 0 ? "主持人中英" : "" }, { p.zh[i] }, { p.en[i], "（掌声）" } });
    }
    std::vector<speechscript::Block> blocks;
    speechscript::Block title;
    title.para = "年会讲稿";
    blocks.push_back(title);
    blocks.push_back(std::move(table));
    for (auto _ : state)
        benchmark::DoNotOptimize(speechscript::buildScript(blocks));
}

BENCHMARK(BM_AlignSentences)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
#ifdef NDEBUG
BENCHMARK(BM_AlignSentencesPlain)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
#else
// The plain form takes seconds already at 100 sentences in a sanitised debug
// build; the smoke run only shows that it works.
BENCHMARK(BM_AlignSentencesPlain)->Arg(40)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_AlignParagraphGroup)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildScriptTable)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
