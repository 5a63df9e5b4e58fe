#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/MainThread.h"
#include "internal/core/Result.h"
#include "internal/core/QuitDeadline.h"
#include "internal/core/Task.h"

// The serial queue of native window operations (creating, showing, hiding and
// re-laying out subtitle windows): one worker runs them one at a time in
// arrival order, so they never overlap. Each native call inside an operation
// goes to the main thread through the toolkit's runOnMainAndWait.
namespace ui {

// The completion signal of one operation: fired after the operation ran,
// whether it returned or failed. `failure` is written before the signal fires.
struct WindowOpDone {
    core::Event signal;
    std::string failure;
};

struct WindowOpItem {
    std::string label;
    std::function<void()> fn;
    std::shared_ptr<WindowOpDone> done; // absent when nobody waits
};

// Runs one operation, catching any failure ("[window_op_queue] panic
// recovered label=%q recovered=%v" plus the stack on the standard log), then
// fires `done` when present. Returns the failure text, empty on success.
std::string runWindowOpItem(const std::string& label, const std::function<void()>& fn,
    const std::shared_ptr<WindowOpDone>& done);

class WindowOpQueue {
public:
    static constexpr std::size_t capacity = 64;

    // Stops the worker after its current operation. Operations still queued
    // are not run; callers waiting on them are released with a failure.
    ~WindowOpQueue();
    WindowOpQueue(const WindowOpQueue&) = delete;
    WindowOpQueue& operator=(const WindowOpQueue&) = delete;

    // Queues the operation (waiting for a free place when all 64 are taken)
    // and waits until it has run. On the main thread both waits keep serving
    // queued main-thread calls, so an operation that needs the main thread
    // completes. The result tells whether the operation failed; called from
    // inside a window operation, the operation runs at once instead of
    // waiting for itself.
    core::Result<> Do(std::string label, std::function<void()> fn);
    // Queues the operation (waiting for a free place when all 64 are taken)
    // and returns without waiting for it to run.
    void Enqueue(std::string label, std::function<void()> fn);

    // Operations waiting (not counting the one running).
    std::size_t size() const;

    // Shutdown's first half, without waiting: operations still queued are
    // released with a failure and never run, later ones are refused; the one
    // running goes on. Called before waking a running operation, so the
    // worker cannot take the next one in between. close() does it too.
    void refuse();
    // Shutdown: closes the queue (operations still queued are released with a
    // failure and never run, later ones are refused) and waits for the
    // operation running to finish, under the quit's deadline of the thread
    // that made the queue (core::QuitDeadline). On the main thread the wait
    // keeps serving main-thread calls, which that operation may need. True
    // once the worker has ended; false when it was still running as the
    // deadline passed (its end returned: a test's). A second call only waits.
    bool close();
    // The label of the operation running, empty when idle.
    std::string running() const;
    // Fires at close: operations that wait on the clock end early with it.
    std::stop_token stopToken() const { return m_closing.get_token(); }

private:
    friend std::shared_ptr<WindowOpQueue> newWindowOpQueue();
    WindowOpQueue();

    bool onWorker() const { return m_workerId.load(std::memory_order_acquire) == std::this_thread::get_id(); }
    // Puts an item into the queue, waiting for a free place; false after the
    // queue was shut down.
    bool put(WindowOpItem item);
    void run(std::stop_token stop);
    void releaseQueued();

    mutable std::mutex m_mu;
    std::condition_variable_any m_notEmpty;
    std::deque<WindowOpItem> m_ops;
    // Posters waiting for a free place; all are woken when a place frees.
    std::vector<std::shared_ptr<core::Event>> m_placeWaiters;
    bool m_closed = false;
    bool m_workerEnded = false;
    std::string m_running;
    std::stop_source m_closing;
    // close() calls waiting for the worker's end.
    std::vector<std::shared_ptr<core::Event>> m_endWaiters;
    std::atomic<std::thread::id> m_workerId {};
    const std::weak_ptr<core::QuitDeadline> m_deadline;
    core::Task m_worker;
};

// Creates the queue with 64 places and starts its worker.
std::shared_ptr<WindowOpQueue> newWindowOpQueue();

} // namespace ui
