// Cost of posting to and pumping the UI task queue: the per-post price every
// recognition and translation result pays, and the per-frame price of a
// backlog.
#include <benchmark/benchmark.h>

#include "internal/ui/runtime/UITaskQueue.h"

namespace {

// One post and its run, lanes mixed as in a busy session.
void BM_PostAndPump(benchmark::State& state)
{
    ui::UITaskQueue q;
    const char* sources[] = { "qwen_asr_result", "translation_result", "audio_state" };
    std::size_t i = 0;
    int sink = 0;
    for (auto _ : state) {
        q.enqueueUI(sources[i++ % 3], [&sink] { ++sink; });
        q.pumpUITasks();
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndPump);

// A backlog of N low-lane tasks drained frame by frame.
void BM_DrainBacklog(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    ui::UITaskQueue q;
    int sink = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            q.enqueueUI("audio_state", [&sink] { ++sink; });
        while (q.pumpUITasks() > 0)
            ++frames;
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrainBacklog)->Arg(64)->Arg(1000);

// Posting from several threads at once while one thread pumps: the lock
// contention a burst of results meets.
void BM_ContendedPost(benchmark::State& state)
{
    // The timed loop starts and ends at a barrier of all threads, so the
    // queue exists before anyone posts and outlives every post.
    static ui::UITaskQueue* q = nullptr;
    if (state.thread_index() == 0)
        q = new ui::UITaskQueue;
    for (auto _ : state) {
        if (state.thread_index() == 0)
            q->pumpUITasks();
        else
            q->enqueueUI("ds_asr_result", [] {});
    }
    if (state.thread_index() == 0) {
        state.counters["dropped"] = static_cast<double>(q->dropped());
        delete q;
        q = nullptr;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContendedPost)->Threads(2)->Threads(4);

} // namespace
