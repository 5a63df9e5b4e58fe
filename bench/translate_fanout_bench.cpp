// A sentence fanned out to all 21 target languages at once against the
// chat-completions fake, which waits a fixed time before its first byte and
// then streams 20 fragments. Measures the time until the last target has
// its translation: mode 1 on one client with warm connections; mode 0 on a
// new client shared by the targets (fresh connections: a TCP and TLS
// handshake each, the client's trust store parsed once, as at a session's
// first fan-out); mode 2 on a new client per target (21 stores parsed);
// mode 3 on a client that has talked to the server before but whose
// connections the server has since closed (fresh TCP connections that
// resume the client's TLS sessions, as after an idle pause). Counter cpu_ms:
// the whole process's CPU per fan-out (client and fake together).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "internal/core/Context.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/translate/Languages.h"
#include "tests/fakes/ChatCompletionsFake.h"

namespace {

using namespace std::chrono_literals;

double processCpuMs()
{
    rusage r {};
    getrusage(RUSAGE_SELF, &r);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

void BM_FanOut21Targets(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool reuse = mode == 1 || mode == 3;
    const auto ttfb = std::chrono::milliseconds(state.range(1));

    fakes::ChatCompletionsFake fake;
    fakes::ChatReply reply;
    reply.timeToHeaders = ttfb;
    reply.echoPieces = 20;
    reply.fragmentDelay = 1ms;
    fake.setDefaultReply(reply);

    const auto targets = translate::supportedTargetLanguages();
    auto shared = std::make_shared<net::HttpClient>(net::HttpClientOptions { fake.caPem() });
    auto sharedTranslator
        = std::make_shared<translate::ChatCompletionsTranslator>("sk-bench", fake.endpoint(), "qwen-turbo", 30000, shared);
    auto ctx = core::Context::background();

    auto fanOut = [&](const std::vector<std::shared_ptr<translate::ChatCompletionsTranslator>>& perTarget) {
        std::vector<std::jthread> workers;
        std::atomic<int> failed { 0 };
        for (std::size_t i = 0; i < targets.size(); ++i) {
            auto t = perTarget.empty() ? sharedTranslator : perTarget[i];
            workers.emplace_back([&, t, i] {
                if (!t->Translate(ctx, "英语", targets[i], "Welcome to the conference on large language models."))
                    failed++;
            });
        }
        workers.clear();
        return failed.load();
    };
    // Warm the shared pool, as a running session would have.
    if (reuse)
        fanOut({});

    int failures = 0;
    double cpuMs = 0;
    int before = fake.server().connections();
    int resumedBefore = fake.server().resumedHandshakes();
    for (auto _ : state) {
        std::vector<std::shared_ptr<translate::ChatCompletionsTranslator>> perTarget;
        if (mode == 3) {
            state.PauseTiming();
            // Cuts every open connection; the client keeps its sessions.
            fake.server().setRefusing(true);
            fake.server().setRefusing(false);
            state.ResumeTiming();
        }
        if (!reuse) {
            state.PauseTiming();
            auto fresh = std::make_shared<net::HttpClient>(net::HttpClientOptions { fake.caPem() });
            for (std::size_t i = 0; i < targets.size(); ++i) {
                auto own = mode == 2 ? std::make_shared<net::HttpClient>(net::HttpClientOptions { fake.caPem() }) : fresh;
                perTarget.push_back(std::make_shared<translate::ChatCompletionsTranslator>(
                    "sk-bench", fake.endpoint(), "qwen-turbo", 30000, own));
            }
            state.ResumeTiming();
        }
        const double cpu0 = processCpuMs();
        failures += fanOut(perTarget);
        cpuMs += processCpuMs() - cpu0;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["resumed_per_fanout"]
        = benchmark::Counter(fake.server().resumedHandshakes() - resumedBefore, benchmark::Counter::kAvgIterations);
    state.counters["failures"] = failures;
    state.counters["connections_per_fanout"]
        = benchmark::Counter(fake.server().connections() - before, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_FanOut21Targets)
    ->ArgNames({ "mode", "ttfb_ms" })
    ->Args({ 1, 200 })
    ->Args({ 0, 200 })
    ->Args({ 2, 200 })
    ->Args({ 1, 20 })
    ->Args({ 0, 20 })
    ->Args({ 2, 20 })
    ->Args({ 3, 20 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

namespace {

// One target at a time on a warm connection: the floor under the fan-out.
void BM_OneTargetWarm(benchmark::State& state)
{
    fakes::ChatCompletionsFake fake;
    fakes::ChatReply reply;
    reply.echoPieces = 20;
    fake.setDefaultReply(reply);
    auto client = std::make_shared<net::HttpClient>(net::HttpClientOptions { fake.caPem() });
    translate::ChatCompletionsTranslator t("sk-bench", fake.endpoint(), "qwen-turbo", 30000, client);
    auto ctx = core::Context::background();
    (void)t.Translate(ctx, "英语", "泰语", "warm-up");
    for (auto _ : state)
        benchmark::DoNotOptimize(t.Translate(ctx, "英语", "泰语", "Welcome to the conference."));
}
BENCHMARK(BM_OneTargetWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
