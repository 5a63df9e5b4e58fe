#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "internal/core/Guarded.h"
#include "internal/ui/recognition/SpeechScriptPort.h"

// The follow worker's queue: recognition results handed over by the UI side
// and taken in arrival order by the worker, apart from the script's record
// so that handing over never waits for a pass. Only the newest interim can
// still be shown, so a waiting interim is replaced by a newer one; a final
// is never merged. Threads: any.
namespace ui {

// A result waiting for the worker.
struct ScriptFollowItem {
    std::weak_ptr<ScriptFollowPort> sink;
    std::uint64_t ticket = 0;
    std::string text;
    std::string lang;
    bool final = false;
};

class ScriptFollowQueue {
public:
    // False while no worker runs: the result keeps the direct road.
    bool offer(ScriptFollowItem item);
    // The worker's turn: marks it running, then waits for the next item
    // (none while held) until `st` asks to stop; nothing then, and what is
    // still queued is forgotten.
    void start();
    std::optional<ScriptFollowItem> take(std::stop_token st);
    // The item taken is done.
    void done();
    void stop();
    bool running() const { return m_running.load(); }

    // Tests: a held worker takes nothing.
    void hold(bool hold);
    // Tests: until the worker has nothing queued or in hand.
    void waitIdle();

private:
    struct State {
        std::deque<ScriptFollowItem> queue;
        bool busy = false;
        bool held = false;
    };
    core::Guarded<State> m_state;
    std::condition_variable_any m_cv;
    std::atomic<bool> m_running { false };
};

} // namespace ui
