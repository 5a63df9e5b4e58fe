#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/asr/QwenRealtimeResult.h"
#include "internal/core/BoundedQueue.h"
#include "internal/core/Error.h"

namespace asr {

using ResultQueue = core::BoundedQueue<QwenRealtimeResult>;
using ErrorQueue = core::BoundedQueue<core::Error>;

// What Start of a DashScope engine returns; both close when its session task
// ends.
struct RecognitionQueues {
    std::shared_ptr<ResultQueue> results; // 64
    std::shared_ptr<ErrorQueue> errors;   // 8; an error that finds it full is dropped
};

// A handshake refused with 401 or 403 by either DashScope engine wraps this;
// the session loops stop reconnecting when they see it.
inline const core::Error errQwenAuthFailed { "qwen asr 鉴权失败" };

// One line of a log shortened to `limit` characters: line breaks as "\n",
// trimmed, and when still too long the head and the tail around " … ".
std::string abbreviateLogText(std::string_view text, int limit);

} // namespace asr
