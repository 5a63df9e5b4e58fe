#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/ThreadChecker.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/UISourceStats.h"

// The UI task queue: any thread posts a named piece of work for the UI thread
// without ever waiting; the UI thread runs a bounded number per frame,
// recognition work first.
namespace ui {

// Lanes by source name: names containing "asr" (any case) run first, then
// names containing "translation", then everything else.
inline constexpr int uiPriorityHigh = 0;
inline constexpr int uiPriorityNormal = 1;
inline constexpr int uiPriorityLow = 2;
int getUIPriority(std::string_view source);

inline constexpr std::size_t uiHighLaneCapacity = 256;
inline constexpr std::size_t uiNormalLaneCapacity = 512;
inline constexpr std::size_t uiLowLaneCapacity = 1024;
inline constexpr std::size_t uiQueueCapacity = uiHighLaneCapacity + uiNormalLaneCapacity + uiLowLaneCapacity;

// Tasks a frame may run at a given queue depth: 64 at a small backlog, up to
// 512 when 896 or more wait, so a backlog drains within a few frames.
std::size_t uiPumpBudget(std::size_t depth);

struct UIQueuedTask {
    std::string source;
    std::function<void()> fn;
    int priority = uiPriorityLow;
    bool keep = false;
    std::function<void()> onDrop;
};

// How a full lane treats a task.
struct UITaskOptions {
    // A kept task is never dropped: a full lane loses its oldest droppable
    // task instead, or, when it holds only kept tasks, grows past its
    // capacity. For tasks whose loss loses data, such as committed sentences.
    bool keep = false;
    // Runs when the task is dropped unrun, on the thread whose post dropped
    // it and outside the queue's lock (it may post again).
    std::function<void()> onDrop;
};

// Thread contract: enqueueUI from any thread, never blocking and never running
// the task inline. pumpUITasks on the UI thread only (the toolkit calls it
// once per frame); tasks never run concurrently with each other.
class UITaskQueue {
public:
    // Called after a post that found the queue empty, so a sleeping event
    // loop wakes once per empty-to-non-empty change, not once per task.
    using WakeFn = std::function<void()>;

    explicit UITaskQueue(WakeFn wake = {});
    UITaskQueue(const UITaskQueue&) = delete;
    UITaskQueue& operator=(const UITaskQueue&) = delete;

    void setWake(WakeFn wake);
    // Called after every post to the high or normal lane (recognition and
    // translation results), whatever the queue holds: the event loop wakes at
    // once and runs pumpUrgentUITasks before it paints, instead of leaving
    // the result waiting for the next frame. The toolkit wiring is
    // setUrgentWake([&d] { d.requestUrgent(); }) with
    // d.addUrgentCallback([&q] { q.pumpUrgentUITasks(); }).
    void setUrgentWake(WakeFn wake);
    // Where failing tasks also write "ui_task_panic" lines (nullptr: none).
    void setDiagLogger(DiagLoggerPtr logger);
    DiagLoggerPtr diagLogger() const;

    // Posts a task; a full lane loses its oldest droppable task (counted for
    // `source`). An absent fn is ignored.
    void enqueueUI(std::string_view source, std::function<void()> fn, UITaskOptions options = {});

    // Runs one frame's share of tasks in lane order; returns how many ran.
    std::size_t pumpUITasks();
    // Runs the waiting high-lane, then normal-lane tasks with a frame's
    // budgets for those lanes; the low lane waits for the frame. UI thread.
    std::size_t pumpUrgentUITasks();

    // After stop, posts are still accepted (or dropped) but never run.
    void stop();
    bool stopped() const { return m_stopped.load(std::memory_order_acquire); }

    // The UI thread: the thread that pumps (each pump binds it, so a test may
    // hand pumping to another thread), or before any pump the first thread
    // that checks. UI-side entry points check it with ST_ASSERT_UI_THREAD.
    const core::ThreadChecker& uiThread() const { return m_uiThread; }

    std::size_t depth() const;
    std::size_t laneDepth(int priority) const;
    static constexpr std::size_t capacity() { return uiQueueCapacity; }

    std::uint64_t posted() const { return m_posted.load(std::memory_order_relaxed); }
    std::uint64_t executed() const { return m_executed.load(std::memory_order_relaxed); }
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    std::uint64_t peakDepth() const { return m_peakDepth.load(std::memory_order_relaxed); }
    // Posts that found their lane full with a kept task where the oldest
    // droppable one would have been: each is a kept task that a plain lane
    // would have lost.
    std::uint64_t spared() const { return m_spared.load(std::memory_order_relaxed); }
    UISourceStats& sourceStats() const { return *m_stats; }

private:
    // A FIFO whose droppable tasks are bounded by its capacity; guarded by
    // the queue's mutex.
    class Lane {
    public:
        explicit Lane(std::size_t capacity)
            : m_capacity(capacity)
        {
        }
        bool full() const { return m_tasks.size() >= m_capacity; }
        bool empty() const { return m_tasks.empty(); }
        std::size_t size() const { return m_tasks.size(); }
        void push(UIQueuedTask&& t) { m_tasks.push_back(std::move(t)); }
        UIQueuedTask pop();
        // Removes the oldest droppable task into `out`; false when every task
        // is kept. `skippedKept` tells whether a kept task was older.
        bool dropOldestDroppable(UIQueuedTask& out, bool& skippedKept);

    private:
        std::size_t m_capacity;
        std::deque<UIQueuedTask> m_tasks;
    };

    // Runs up to `limit` tasks of one lane, stopping early when it is empty.
    std::size_t runLane(int priority, std::size_t limit);
    bool tryTake(int priority, UIQueuedTask& out);
    void runTask(UIQueuedTask& task);
    void raisePeak(std::size_t depth);

    mutable std::mutex m_mu;
    std::array<Lane, 3> m_lanes { Lane(uiHighLaneCapacity), Lane(uiNormalLaneCapacity), Lane(uiLowLaneCapacity) };
    std::size_t m_depth = 0;
    WakeFn m_wake;
    WakeFn m_urgentWake;
    DiagLoggerPtr m_diag;

    std::shared_ptr<UISourceStats> m_stats;
    std::atomic<std::uint64_t> m_posted { 0 };
    std::atomic<std::uint64_t> m_executed { 0 };
    std::atomic<std::uint64_t> m_dropped { 0 };
    std::atomic<std::uint64_t> m_peakDepth { 0 };
    std::atomic<std::uint64_t> m_spared { 0 };
    std::atomic<bool> m_stopped { false };
    std::atomic<bool> m_pumping { false };
    core::ThreadChecker m_uiThread;
};

// The program's queue is the application context's (AppContext::queue);
// these are the thin calls on a queue that the rest of the code names.
void enqueueUI(UITaskQueue& queue, std::string_view source, std::function<void()> fn, UITaskOptions options = {});
std::size_t pumpUITasks(UITaskQueue& queue);

} // namespace ui

// Debug builds: aborts, naming the caller, when not called on the UI thread
// of `queue` (a UITaskQueue).
#define ST_ASSERT_UI_THREAD(queue) ST_ASSERT_ON_THREAD((queue).uiThread(), "a UI-thread entry point")
