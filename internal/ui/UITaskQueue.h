#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/DiagLog.h"
#include "internal/ui/UISourceStats.h"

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

struct uiQueuedTask {
    std::string source;
    std::function<void()> fn;
    int priority = uiPriorityLow;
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
    // Where failing tasks also write "ui_task_panic" lines (nullptr: none).
    void setDiagLogger(DiagLoggerPtr logger);

    // Posts a task; a full lane loses its oldest task (counted for `source`).
    // An absent fn is ignored.
    void enqueueUI(std::string_view source, std::function<void()> fn);

    // Runs one frame's share of tasks in lane order; returns how many ran.
    std::size_t pumpUITasks();

    // After stop, posts are still accepted (or dropped) but never run.
    void stop();
    bool stopped() const { return m_stopped.load(std::memory_order_acquire); }

    std::size_t depth() const;
    std::size_t laneDepth(int priority) const;
    static constexpr std::size_t capacity() { return uiQueueCapacity; }

    std::uint64_t posted() const { return m_posted.load(std::memory_order_relaxed); }
    std::uint64_t executed() const { return m_executed.load(std::memory_order_relaxed); }
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    std::uint64_t peakDepth() const { return m_peakDepth.load(std::memory_order_relaxed); }
    uiSourceStats& sourceStats() const { return *m_stats; }

private:
    // A fixed-capacity FIFO; guarded by the queue's mutex.
    class Lane {
    public:
        explicit Lane(std::size_t capacity)
            : m_slots(capacity)
        {
        }
        bool full() const { return m_count == m_slots.size(); }
        bool empty() const { return m_count == 0; }
        std::size_t size() const { return m_count; }
        void push(uiQueuedTask&& t);
        uiQueuedTask pop();

    private:
        std::vector<uiQueuedTask> m_slots;
        std::size_t m_head = 0;
        std::size_t m_count = 0;
    };

    // Runs up to `limit` tasks of one lane, stopping early when it is empty.
    std::size_t runLane(int priority, std::size_t limit);
    bool tryTake(int priority, uiQueuedTask& out);
    void runTask(uiQueuedTask& task);
    void raisePeak(std::size_t depth);

    mutable std::mutex m_mu;
    std::array<Lane, 3> m_lanes { Lane(uiHighLaneCapacity), Lane(uiNormalLaneCapacity), Lane(uiLowLaneCapacity) };
    std::size_t m_depth = 0;
    WakeFn m_wake;
    DiagLoggerPtr m_diag;

    std::shared_ptr<uiSourceStats> m_stats;
    std::atomic<std::uint64_t> m_posted { 0 };
    std::atomic<std::uint64_t> m_executed { 0 };
    std::atomic<std::uint64_t> m_dropped { 0 };
    std::atomic<std::uint64_t> m_peakDepth { 0 };
    std::atomic<bool> m_stopped { false };
    std::atomic<bool> m_pumping { false };
};

// The process's queue, created on first use and never destroyed (tasks may be
// posted by threads still running at exit). The shell plugs in the wake-up
// and the diagnostics logger at start-up.
UITaskQueue& uiTaskQueue();
void enqueueUI(std::string_view source, std::function<void()> fn);
std::size_t pumpUITasks();

// The hook through which subtitle widgets post work ("generic" tasks) when
// the shell has set it; without it they act directly.
using UIPostFn = std::function<void(std::function<void()>)>;
void setUIPostHook(UIPostFn hook);
// Posts through the hook; false (and nothing done) when no hook is set.
bool uiPostHook(std::function<void()> fn);
bool hasUIPostHook();

} // namespace ui
