#include "internal/speechscript/Workers.h"

#include <algorithm>
#include <atomic>
#include <stop_token>

#include "internal/core/TaskRunner.h"

namespace speechscript {

void runLimited(core::TaskRunner& runner, std::string_view name, const core::Context& ctx, std::size_t limit,
    std::size_t count, const std::function<void(const core::Context&, std::size_t)>& work)
{
    if (count == 0)
        return;
    core::Context job = ctx.withCancel();
    std::atomic<std::size_t> next { 0 };
    auto loop = [&](std::stop_token stop) {
        std::stop_callback onStop(stop, [&job] { job.cancel(); });
        for (std::size_t i = next++; i < count; i = next++)
            work(job, i);
    };
    core::TaskBatch batch(runner);
    std::size_t loops = std::min(std::max<std::size_t>(limit, 1), count);
    for (std::size_t k = 0; k < loops; ++k) {
        if (!batch.post(name, core::ShutdownFate::Cancel, loop))
            job.cancel(); // the runner is shutting down: what is left sends nothing
    }
    batch.wait();
    // Items are left only when every loop was dropped by a shutdown: they
    // still get their call, under the cancelled context, so each is
    // accounted for and none sends anything.
    if (next.load() < count)
        job.cancel();
    for (std::size_t i = next++; i < count; i = next++)
        work(job, i);
}

} // namespace speechscript
