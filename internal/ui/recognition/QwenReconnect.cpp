/*
 * Provides the two waits around a reconnect: one polls the engine until it accepts audio, the
 * other stops the old session and empties its queues. Both have a deadline and end early on a
 * stop, so neither can hold up the session task for good.
 */
#include "internal/ui/recognition/QwenReconnect.h"

#include "internal/core/Log.h"

namespace ui {

void waitQwenConnected(const core::Context& ctx, asr::AudioSink& engine, const std::function<void()>& onConnected)
{
    const core::TimePoint deadline = ctx.clock().now() + qwenConnectWait;
    while (!ctx.done() && ctx.clock().now() < deadline) {
        if (engine.Feed({})) {
            // The callback may be empty; it runs at most once per call.
            if (onConnected)
                onConnected();
            return;
        }
        if (!ctx.sleepFor(qwenConnectPoll))
            return;
    }
}

void endQwenSessionForReconnect(asr::QwenEngine& engine, const asr::SessionQueues<asr::QwenRealtimeResult>& q,
    core::Clock& clock, std::stop_token stop)
{
    engine.Stop();
    const core::TimePoint deadline = clock.now() + qwenOldSessionWait;
    for (;;) {
        while (q.results && q.results->tryPop()) {
        }
        while (q.errors && q.errors->tryPop()) {
        }
        // A queue that does not exist counts as closed, so a session without queues returns in the
        // first round.
        const bool resultsDone = !q.results || q.results->closed();
        const bool errorsDone = !q.errors || q.errors->closed();
        if (resultsDone && errorsDone)
            return;
        if (clock.now() >= deadline) {
            core::logf("[qwen-asr] reconnect_old_session_not_ended");
            return;
        }
        if (!clock.sleepFor(std::chrono::milliseconds(10), stop))
            return;
    }
}

} // namespace ui
