// Cost of handing one 80 ms chunk of audio (2560 bytes) to each recognition
// engine: encoding and sending, against local stand-ins of the services.
// The "of_80ms" counter is the share of the chunk period that one Feed takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "internal/asr/AzureSidecarEngine.h"
#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenProtocol.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/core/Files.h"
#include "tests/fakes/DashScopeFakes.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fills the chunk with bytes that climb by 31 and wrap at 256, so byte 9 is 279 - 256 = 23. As 31
// is odd, each run of 256 bytes holds every value once, and every call gives the same data.
std::vector<std::uint8_t> chunk()
{
    std::vector<std::uint8_t> pcm(2560);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::uint8_t>(i * 31);
    return pcm;
}

// Runs `feed` once per iteration and reports its share of the chunk period.
template<class F>
void measure(benchmark::State& state, F&& feed)
{
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A refused chunk ends the run here, before the counter is set, so a failed case shows no
        // share.
        if (!feed()) {
            state.SkipWithError("feed failed");
            return;
        }
    }
    // Wall time of the whole loop over the iterations done; the floor of 1 keeps the divisor from
    // being zero. 1000 iterations in 8 ms give 8 µs each, a share of 0.0001.
    auto per = (std::chrono::steady_clock::now() - start) / std::max<std::int64_t>(1, state.iterations());
    state.counters["of_80ms"] = std::chrono::duration<double>(per) / std::chrono::duration<double>(80ms);
}

void BM_QwenAppendEncode(benchmark::State& state)
{
    auto pcm = chunk();
    std::uint64_t seq = 0;
    measure(state, [&] {
        // A new sequence number each time puts the making of the event ID inside the measured
        // cost.
        benchmark::DoNotOptimize(asr::buildQwenAppend(asr::qwenEventID(1700000000000, ++seq), pcm));
        return true;
    });
}
BENCHMARK(BM_QwenAppendEncode);

void BM_QwenFeed(benchmark::State& state)
{
    fakes::RealtimeScenario sc;
    sc.record = false;
    // Declared before the engine and so destroyed after it: the server outlives its client.
    fakes::DashScopeRealtimeFake fake({ sc });
    asr::QwenRealtimeConfig cfg;
    cfg.enabled = true;
    cfg.apiKey = "sk-bench";
    cfg.model = "qwen3-asr-flash-realtime";
    cfg.baseURL = fake.url();
    asr::QwenEngineOptions o;
    o.extraCaPem = fake.caPem();
    o.clock = &core::Clock::steady();
    asr::QwenRealtimeEngine e(cfg, o);
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    // Offers empty chunks until one is accepted, sleeping 5 ms between tries, about 10 s in all.
    // If none is, the loop just ends and the first real Feed in measure reports the failure.
    for (int i = 0; i < 2000 && !e.Feed({}); ++i)
        std::this_thread::sleep_for(5ms);
    auto pcm = chunk();
    measure(state, [&] { return e.Feed(pcm); });
    ctx.cancel();
}
// Wall time sets the iteration count, since CPU time would leave out any time Feed spends blocked.
BENCHMARK(BM_QwenFeed)->UseRealTime();

void BM_InferenceFeed(benchmark::State& state)
{
    fakes::InferenceScenario sc;
    sc.record = false;
    fakes::DashScopeInferenceFake fake({ sc });
    asr::DashScopeInferenceConfig cfg;
    cfg.apiKey = "sk-bench";
    cfg.baseURL = fake.url();
    asr::InferenceEngineOptions o;
    o.extraCaPem = fake.caPem();
    asr::DashScopeInferenceEngine e(cfg, o);
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    // Here readiness is asked of running(), with the same limit of 2000 waits of 5 ms.
    for (int i = 0; i < 2000 && !e.running(); ++i)
        std::this_thread::sleep_for(5ms);
    auto pcm = chunk();
    measure(state, [&] { return e.Feed(pcm); });
    ctx.cancel();
}
BENCHMARK(BM_InferenceFeed)->UseRealTime();

// The fake Ketterlin of the test tree, when it was built beside this program.
void BM_AzureFeed(benchmark::State& state)
{
    auto self = core::programDir();
    // A program in /b/bench looks for /b/tests/fakes/ketterlin/fake_ketterlin. An unknown program
    // folder gives an empty path, which the next check turns into a skip.
    fs::path fake = self ? (*self / "../tests/fakes/ketterlin/fake_ketterlin").lexically_normal() : fs::path();
    if (fake.empty() || !fs::exists(fake)) {
        state.SkipWithError("fake Ketterlin not built");
        return;
    }
    // A writable array, because mkdtemp puts the real name over the X's in place.
    char tmpl[] = "/tmp/engines-bench-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "tools/ketterlin/bin/linux-x64");
    // The engine is given the temporary folder as its first option, so the fake is linked in under
    // it. The link needs its parent folders made first.
    fs::create_symlink(fake, dir / "tools/ketterlin/bin/linux-x64/Ketterlin");
    asr::AzureConfig cfg;
    cfg.enabled = true;
    cfg.apiKey = "bench";
    cfg.region = "eastus";
    // The fake without a script, frame or environment file: it only reads.
    asr::AzureSidecarEngine e(cfg,
        { dir, nullptr,
            core::Environment::fromProcess()
                .without("FAKE_KETTERLIN_FRAMES_FILE")
                .without("FAKE_KETTERLIN_SCRIPT")
                .without("FAKE_KETTERLIN_ENV_FILE") });
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    auto pcm = chunk();
    measure(state, [&] { return e.Feed(pcm); });
    ctx.cancel();
    // Takes results until pop yields nothing, after the cancel and before the folder goes.
    while (q.results->pop()) {
    }
    // Removes the link itself and not the fake it points to.
    fs::remove_all(dir);
}
BENCHMARK(BM_AzureFeed)->UseRealTime();

} // namespace
