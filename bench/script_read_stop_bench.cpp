// Reading a long markdown table script (41,640 rows, 60 MiB; 2,000 rows in
// the smoke run) as the script window reads it, and how soon a stop ends the
// reading: the whole read and its stages, then stops requested at points
// across it, each timed from the request to the reader's return
// ("stop_to_return_ms").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include <unistd.h>

#include "bench/BenchUtil.h"
#include "internal/speechscript/LongUnits.h"
#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/TableScript.h"
#include "tests/speechscript/DocxFixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int scriptRows() { return benchutil::smokeRun() ? 2000 : 41640; }

// The file, written once per run into the temporary folder.
const fs::path& longScript()
{
    static const fs::path file = [] {
        const fs::path p = fs::temp_directory_path() / ("script_read_stop_bench_" + std::to_string(::getpid()) + ".md");
        speechscript::fixtures::writeLongMarkdownScript(p, scriptRows());
        std::atexit([] {
            std::error_code ec;
            fs::remove(fs::temp_directory_path() / ("script_read_stop_bench_" + std::to_string(::getpid()) + ".md"), ec);
        });
        return p;
    }();
    return file;
}

// What the script window does with a chosen file.
bool readAsTheWindowDoes(const std::string& path, const std::stop_token& stop)
{
    auto script = speechscript::ParseDocx(path, stop);
    if (!script)
        return false;
    auto split = speechscript::SplitLongUnitsBySentence(*script, stop).first;
    benchmark::DoNotOptimize(split.Units.size());
    return !stop.stop_requested();
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_ReadLongMarkdownTable(benchmark::State& state)
{
    const std::string path = longScript().string();
    for (auto _ : state) {
        if (!readAsTheWindowDoes(path, {}))
            state.SkipWithError("the script did not read");
    }
    state.counters["file_MiB"] = double(fs::file_size(longScript())) / (1 << 20);
    state.counters["rows"] = scriptRows();
}
BENCHMARK(BM_ReadLongMarkdownTable)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same read by stage, in milliseconds: the file's blocks, the script
// built from them, the long units cut by sentences.
void BM_ReadStages(benchmark::State& state)
{
    const std::string path = longScript().string();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto blocks = speechscript::readScriptBlocks(path);
        const double blocksMs = msSince(t0);
        if (!blocks) {
            state.SkipWithError("the script did not read");
            return;
        }
        const auto t1 = Clock::now();
        auto script = speechscript::buildScript(std::move(*blocks));
        const double buildMs = msSince(t1);
        if (!script) {
            state.SkipWithError("the script did not read");
            return;
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(speechscript::SplitLongUnitsBySentence(*script).first.Units.size());
        state.counters["blocks_ms"] = blocksMs;
        state.counters["build_ms"] = buildMs;
        state.counters["split_ms"] = msSince(t2);
    }
}
BENCHMARK(BM_ReadStages)->Unit(benchmark::kMillisecond)->Iterations(1);

// The stop requested `state.range(0)` percent into a whole read's time.
void BM_StopDuringRead(benchmark::State& state)
{
    const std::string path = longScript().string();
    const auto whole0 = Clock::now();
    readAsTheWindowDoes(path, {});
    const double wholeMs = msSince(whole0);
    benchutil::Samples latency;
    for (auto _ : state) {
        std::stop_source stop;
        Clock::time_point requested;
        std::thread reader([&] { benchmark::DoNotOptimize(readAsTheWindowDoes(path, stop.get_token())); });
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wholeMs * double(state.range(0)) / 100));
        requested = Clock::now();
        stop.request_stop();
        reader.join();
        latency.add(msSince(requested));
    }
    state.counters["whole_read_ms"] = wholeMs;
    latency.report(state, "stop_to_return_ms");
}
BENCHMARK(BM_StopDuringRead)->DenseRange(10, 90, 20)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
