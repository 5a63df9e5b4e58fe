// Time from a final recognition result arriving from the socket (read and
// parsed by the Qwen realtime engine) to the committed utterance in the cue
// store: the session task's result step, the kept commit UI task, and
// commitASRSentence. Idle, and with the UI queue kept busy by low-lane work.
// The UI queue is pumped as fast as it goes (no 60 Hz frame pacing), so the
// figures are the road's own cost, not the frame wait.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "bench/BenchUtil.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/core/Task.h"
#include "internal/asr/EngineAdapters.h"
#include "internal/ui/recognition/ASRRoad.h"
#include "tests/fakes/DashScopeFakes.h"
#include "tests/ui/FakeLiveFacts.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// One Feed's worth of audio, 1280 samples of 16 bits. The scenario's steps are spaced by the same
// size, which ties one final to one Feed.
constexpr std::size_t chunkBytes = 2560;
// Upper bound on the iterations of one run, as each uses up one final; the 200 registered below
// stay well under it.
constexpr int finals = 4000;

// Passes the engine's results on to the session and stamps when each final
// came off the socket.
class StampingEngine final : public asr::QwenEngine {
public:
    explicit StampingEngine(std::shared_ptr<asr::QwenRealtimeEngineAdapter> inner)
        : m_inner(std::move(inner))
    {
    }
    // The relay's thread reaches mu and arrivals through `this`, so its task is let go before any
    // member is destroyed.
    ~StampingEngine() override { m_relay = {}; }
    asr::SessionQueues<asr::QwenRealtimeResult> Start(const core::Context& ctx, std::string_view language) override
    {
        auto in = m_inner->Start(ctx, language);
        // Only the results take the detour through a second queue; the errors queue is the inner
        // engine's own. The relay captures both sets of queues by value, so they outlive this
        // call.
        asr::SessionQueues<asr::QwenRealtimeResult> out { std::make_shared<core::BoundedQueue<asr::QwenRealtimeResult>>(64),
            in.errors };
        m_relay = core::goNamed("bench_relay", [this, in, out](std::stop_token stop) {
            while (auto r = in.results->pop(stop)) {
                // Stamped before the result is offered onward, so by the time the session can
                // commit a final its stamp is already in arrivals. Partial results pass without
                // one.
                if (r->IsFinal) {
                    std::lock_guard lk(mu);
                    arrivals.push_back(steady::now());
                }
                out.results->offer(std::move(*r));
            }
            // Reached when pop yields nothing more; closing passes the end of the results on to
            // the session's side.
            out.results->close();
        });
        return out;
    }
    void Stop() override { m_inner->Stop(); }
    bool isAuthFailure(const core::Error& err) const override { return m_inner->isAuthFailure(err); }
    bool Feed(std::span<const std::uint8_t> pcm) override { return m_inner->Feed(pcm); }

    // Guards arrivals, which the relay's thread appends to and the benchmark's thread takes from.
    std::mutex mu;
    std::deque<steady::time_point> arrivals;

private:
    std::shared_ptr<asr::QwenRealtimeEngineAdapter> m_inner;
    core::Task m_relay;
};

// Runs the whole road against a local fake server, one final at a time: feed a chunk, pump the UI
// queue on this thread until the store's latest id moves, then take the time since the relay's
// stamp. Network and parsing come before the stamp and are not counted.
void roadLatency(benchmark::State& state, bool busy)
{
    fakes::RealtimeScenario sc;
    sc.record = false;
    // Step i is set at i * 2560 bytes, the total after the i-th Feed: step 3 at 7680.
    for (int i = 1; i <= finals; ++i)
        sc.steps.push_back({ static_cast<std::size_t>(i) * chunkBytes, fakes::realtimeFinal("第" + std::to_string(i) + "句话说完了。") });
    fakes::DashScopeRealtimeFake peer({ sc });
    asr::QwenRealtimeConfig cfg;
    cfg.enabled = true;
    cfg.apiKey = "bench-key";
    cfg.baseURL = peer.url();
    cfg.model = "qwen3-asr-flash-realtime";
    asr::QwenEngineOptions opts;
    opts.extraCaPem = peer.caPem();
    opts.clock = &core::Clock::steady();
    auto engine = std::make_shared<StampingEngine>(
        std::make_shared<asr::QwenRealtimeEngineAdapter>(std::make_shared<asr::QwenRealtimeEngine>(cfg, opts)));

    ui::UITaskQueue queue;
    auto store = ui::NewProjCueStore(200, core::Clock::steady());
    ui::ASRRoadParts parts;
    parts.clock = &core::Clock::steady();
    parts.queue = &queue;
    parts.store = store;
    FakeLiveFacts facts;
    facts.speaker = [] { return std::string("中文"); };
    parts.facts = facts.facts();
    parts.testAudioEnabled = [] { return false; };
    auto road = ui::ASRRoad::create(std::move(parts));
    road->control->setQwenEngine(engine);
    road->control->buildEngineSelects(nullptr, nullptr);
    road->control->startASR();
    const auto connectDeadline = steady::now() + 10s;
    // An empty Feed asks whether the engine takes audio yet without adding to the byte count the
    // steps depend on.
    while (!engine->Feed({}) && steady::now() < connectDeadline)
        std::this_thread::sleep_for(1ms);

    // Busy: low-lane work of 20 us a task, kept at several hundred waiting.
    std::atomic<bool> stopFlood { false };
    core::Task flood;
    if (busy) {
        flood = core::goNamed("bench_flood", [&] {
            while (!stopFlood.load()) {
                // Refills only below 600 waiting tasks, about 12 ms of work at 20 us each, so the
                // backlog stays bounded.
                if (queue.laneDepth(ui::uiPriorityLow) < 600) {
                    queue.enqueueUI("bench_low_work", [] {
                        // Spins instead of sleeping, and counts from the task's own start, so each
                        // task really occupies the pumping thread for 20 us.
                        const auto until = steady::now() + 20us;
                        while (steady::now() < until) {
                        }
                    });
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }

    std::vector<std::uint8_t> pcm(chunkBytes, 0);
    // A square wave: only the high byte is set, giving +8192 or -8192 in little-endian order, and
    // the sign flips every 40 bytes, or 20 samples.
    for (std::size_t i = 0; i < pcm.size(); i += 2)
        pcm[i + 1] = (i / 40) % 2 ? 0x20 : 0xe0;
    std::uint64_t committed = store->LatestID();
    int sent = 0;
    benchutil::Samples latencyUs;
    for (auto _ : state) {
        if (sent >= finals) {
            state.SkipWithError("scenario exhausted");
            break;
        }
        engine->Feed(pcm);
        ++sent;
        const auto deadline = steady::now() + 5s;
        // A commit shows only as a changed latest id. The deadline keeps a lost final from hanging
        // the run; the check after the loop tells the two endings apart.
        while (store->LatestID() == committed && steady::now() < deadline)
            queue.pumpUITasks();
        const auto done = steady::now();
        if (store->LatestID() == committed) {
            state.SkipWithError("no commit");
            break;
        }
        committed = store->LatestID();
        steady::time_point arrived;
        {
            std::lock_guard lk(engine->mu);
            if (engine->arrivals.empty()) {
                state.SkipWithError("no arrival stamp");
                break;
            }
            // The oldest stamp is this iteration's, because no new chunk is fed until the previous
            // final is committed.
            arrived = engine->arrivals.front();
            engine->arrivals.pop_front();
        }
        // Manual time is in seconds, the samples in microseconds: a 250 us road is 0.00025 here
        // and 250 below.
        state.SetIterationTime(std::chrono::duration<double>(done - arrived).count());
        latencyUs.add(std::chrono::duration<double, std::micro>(done - arrived).count());
    }
    latencyUs.report(state, "latency_us");
    // The flood watches this flag, not a stop token, so it is set before the task is let go. The
    // flood must end before the drain below, which would otherwise keep finding new work, and
    // before the queue it refers to is destroyed.
    stopFlood = true;
    flood = {};
    road->control->stopASR();
    while (queue.pumpUITasks() > 0) {
    }
}

void BM_FinalToCueStoreIdle(benchmark::State& state) { roadLatency(state, false); }
void BM_FinalToCueStoreBusyQueue(benchmark::State& state) { roadLatency(state, true); }

BENCHMARK(BM_FinalToCueStoreIdle)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_FinalToCueStoreBusyQueue)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
