#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "internal/core/Context.h"

namespace core {
class TaskRunner;
}

namespace speechscript {

// Runs work(ctx, i) for every i in [0, count) on the runner, at most `limit`
// at a time, and returns when all have run. `limit` worker loops take the
// items in order, so a job never holds more than `limit` of the pool's
// threads whatever its size; a loop the pool has not started yet runs on the
// calling thread. Each item gets a child of `ctx` that a shutdown of the
// runner cancels. Items whose turn comes after `ctx` ended still get their
// call: the item decides that it sends nothing.
void runLimited(core::TaskRunner& runner, std::string_view name, const core::Context& ctx, std::size_t limit,
    std::size_t count, const std::function<void(const core::Context&, std::size_t)>& work);

} // namespace speechscript
