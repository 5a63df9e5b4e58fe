#pragma once

#include <functional>

#include "internal/core/Context.h"
#include "internal/asr/EngineSeams.h"

// The two waits of the Qwen realtime session when it replaces a broken
// connection. Both run on the session's tasks and touch the engine only
// through its own locked operations and its queues.
namespace ui {

inline constexpr core::Duration qwenConnectWait = std::chrono::seconds(20);
inline constexpr core::Duration qwenConnectPoll = std::chrono::milliseconds(100);
inline constexpr core::Duration qwenOldSessionWait = std::chrono::seconds(5);

// Until 20 s have passed, offers the engine an empty chunk every 100 ms;
// once it takes it (a session is connected), calls onConnected and returns.
// Returns silently at the deadline or when the context ends.
void waitQwenConnected(const core::Context& ctx, asr::AudioSink& engine, const std::function<void()>& onConnected);

// Stops the engine, then reads and discards both queues until both are
// closed; after 5 s on `clock` it writes
// "[qwen-asr] reconnect_old_session_not_ended" and returns anyway. A stop
// request ends the wait at once (the session task is ending).
void endQwenSessionForReconnect(asr::QwenEngine& engine, const asr::SessionQueues<asr::QwenRealtimeResult>& queues,
    core::Clock& clock, std::stop_token stop = {});

} // namespace ui
