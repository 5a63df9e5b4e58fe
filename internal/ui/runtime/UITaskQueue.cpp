/*
 * Carries tasks from posting threads to the UI thread through three priority lanes. enqueueUI
 * picks the lane from the source name, makes room in a full one and fires the wake callbacks;
 * pumpUITasks runs a share of each lane within a budget that grows with the backlog, and
 * pumpUrgentUITasks takes the two upper lanes alone. One mutex guards the lanes, the total depth,
 * the callbacks and the logger. Tasks, drop handlers and wakes run without it, so they may call
 * back into the queue.
 */
#include "internal/ui/runtime/UITaskQueue.h"

#include <algorithm>

#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"

namespace ui {

int getUIPriority(std::string_view source)
{
    const std::string_view trimmed = core::trimSpace(source);
    // Task names are ASCII in practice; full case mapping only when needed.
    const bool ascii = std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string name = ascii ? core::toLowerAscii(trimmed) : core::toLower(trimmed);
    // The order matters: a name holding both "asr" and "translation" goes to the high lane.
    if (name.find("asr") != std::string::npos)
        return uiPriorityHigh;
    if (name.find("translation") != std::string::npos)
        return uiPriorityNormal;
    return uiPriorityLow;
}

std::size_t uiPumpBudget(std::size_t depth)
{
    // A backlog of 200 gives 160 tasks for one pump, one of 1000 gives 512, the ceiling.
    if (depth < 192)
        return 64;
    if (depth < 384)
        return 160;
    if (depth < 640)
        return 256;
    if (depth < 896)
        return 384;
    return 512;
}

UIQueuedTask UITaskQueue::Lane::pop()
{
    // The lane must not be empty; tryTake checks that under the same lock.
    UIQueuedTask t = std::move(m_tasks.front());
    m_tasks.pop_front();
    return t;
}

bool UITaskQueue::Lane::dropOldestDroppable(UIQueuedTask& out, bool& skippedKept)
{
    skippedKept = false;
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->keep) {
            // Stays set even when a droppable task is found further on, so the caller can tell
            // that a kept one was passed over.
            skippedKept = true;
            continue;
        }
        out = std::move(*it);
        m_tasks.erase(it);
        return true;
    }
    return false;
}

UITaskQueue::UITaskQueue(WakeFn wake)
    : m_wake(std::move(wake))
    , m_stats(newUISourceStats())
{
}

void UITaskQueue::setWake(WakeFn wake)
{
    std::lock_guard lk(m_mu);
    m_wake = std::move(wake);
}

void UITaskQueue::setUrgentWake(WakeFn wake)
{
    std::lock_guard lk(m_mu);
    m_urgentWake = std::move(wake);
}

void UITaskQueue::setDiagLogger(DiagLoggerPtr logger)
{
    std::lock_guard lk(m_mu);
    m_diag = std::move(logger);
}

DiagLoggerPtr UITaskQueue::diagLogger() const
{
    std::lock_guard lk(m_mu);
    return m_diag;
}

void UITaskQueue::enqueueUI(std::string_view source, std::function<void()> fn, UITaskOptions options)
{
    // Returns before counting, so an empty function leaves no trace in the statistics.
    if (!fn)
        return;
    const std::string name = uiSourceName(source);
    m_stats->addEnqueued(name);
    const int priority = getUIPriority(name);
    m_posted.fetch_add(1, std::memory_order_relaxed);

    UIQueuedTask lost;
    bool droppedOldest = false;
    bool spared = false;
    std::size_t depthAfter = 0;
    WakeFn wake;
    WakeFn urgent;
    {
        std::lock_guard lk(m_mu);
        Lane& lane = m_lanes[static_cast<std::size_t>(priority)];
        if (lane.full()) {
            // The lost task is destroyed after the lock is released: its
            // captures may post again from their destructors. Kept tasks are
            // passed over; a lane of kept tasks only grows.
            bool skippedKept = false;
            if (lane.dropOldestDroppable(lost, skippedKept)) {
                // m_depth is the sum over all lanes, so each removal has to lower it under the
                // same lock.
                --m_depth;
                droppedOldest = true;
            }
            spared = skippedKept || !droppedOldest;
        }
        const bool wasEmpty = m_depth == 0;
        lane.push(UIQueuedTask { name, std::move(fn), priority, options.keep, std::move(options.onDrop) });
        depthAfter = ++m_depth;
        // The wake fires when the queue goes from empty to non-empty; later posts rely on that
        // one. The urgent wake fires for every high or normal post, whatever is already waiting.
        if (wasEmpty)
            wake = m_wake;
        if (priority != uiPriorityLow)
            urgent = m_urgentWake;
    }
    if (droppedOldest) {
        // The drop is charged to the poster, not to the task that is lost.
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        m_stats->addDropped(name);
    }
    if (spared)
        m_spared.fetch_add(1, std::memory_order_relaxed);
    // Runs on the posting thread, before the wakes for the new task.
    if (lost.onDrop)
        lost.onDrop();
    raisePeak(depthAfter);
    if (wake)
        wake();
    if (urgent)
        urgent();
}

void UITaskQueue::raisePeak(std::size_t depth)
{
    const auto d = static_cast<std::uint64_t>(depth);
    auto peak = m_peakDepth.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop stops as soon as another thread has stored a
    // value at least as high.
    while (d > peak && !m_peakDepth.compare_exchange_weak(peak, d, std::memory_order_relaxed)) {
    }
}

std::size_t UITaskQueue::depth() const
{
    std::lock_guard lk(m_mu);
    return m_depth;
}

std::size_t UITaskQueue::laneDepth(int priority) const
{
    // The priority is used as an array index, so values outside the lanes must not get through.
    if (priority < uiPriorityHigh || priority > uiPriorityLow)
        return 0;
    std::lock_guard lk(m_mu);
    return m_lanes[static_cast<std::size_t>(priority)].size();
}

void UITaskQueue::stop()
{
    // The runners look at this flag before each task: one already running finishes, and the rest
    // stay in their lanes.
    m_stopped.store(true, std::memory_order_release);
}

bool UITaskQueue::tryTake(int priority, UIQueuedTask& out)
{
    std::lock_guard lk(m_mu);
    Lane& lane = m_lanes[static_cast<std::size_t>(priority)];
    if (lane.empty())
        return false;
    out = lane.pop();
    --m_depth;
    return true;
}

void UITaskQueue::runTask(UIQueuedTask& task)
{
    // Counted before the call, so a failing task still counts as executed.
    m_executed.fetch_add(1, std::memory_order_relaxed);
    m_stats->addExecuted(task.source);
    std::string stack;
    const std::string failure = core::runCatching(task.fn, &stack);
    if (failure.empty())
        return;
    core::logf("ui task panic source=%q recovered=%v\n%s", task.source, failure, stack);
    DiagLoggerPtr diag;
    {
        // The logger is copied under the lock and used after it, since another thread may replace
        // it meanwhile.
        std::lock_guard lk(m_mu);
        diag = m_diag;
    }
    diagPrintf(diag, "ui_task_panic source=%q recovered=%v stack=%q", task.source, failure, stack);
}

std::size_t UITaskQueue::runLane(int priority, std::size_t limit)
{
    std::size_t ran = 0;
    UIQueuedTask task;
    // The lock is taken anew for each task and is free while the task runs, so a task can post to
    // this queue.
    while (ran < limit && !stopped() && tryTake(priority, task)) {
        ++ran;
        runTask(task);
        // Frees the captures here, outside the lock. Otherwise the next tryTake would destroy them
        // while it holds the mutex, and a destructor that posts would deadlock.
        task = {};
    }
    return ran;
}

std::size_t UITaskQueue::pumpUITasks()
{
    if (stopped())
        return 0;
    // A task that pumps (or a second thread) must not run tasks alongside the
    // running one: UI tasks never overlap.
    if (m_pumping.exchange(true, std::memory_order_acquire))
        return 0;
    m_uiThread.bindToCurrentThread();
    const std::size_t budget = uiPumpBudget(depth());
    // Each lane gets at most what the earlier ones left, so the subtractions can't go below zero.
    // With 400 waiting the budget is 256: up to 64 high, 128 normal, and at least 64 low.
    const std::size_t high = runLane(uiPriorityHigh, std::min<std::size_t>(budget, 64));
    const std::size_t normal = runLane(uiPriorityNormal, std::min<std::size_t>(budget - high, 128));
    const std::size_t low = runLane(uiPriorityLow, budget - high - normal);
    std::size_t left = budget - high - normal - low;
    // What the shares left unused goes to normal tasks first, then to high ones, including those
    // posted while this pump ran.
    if (left > 0)
        left -= runLane(uiPriorityNormal, left);
    if (left > 0)
        left -= runLane(uiPriorityHigh, left);
    // Cleared before the urgent wake below, so a wake that pumps at once is not turned away.
    m_pumping.store(false, std::memory_order_release);
    // Results the budget left behind would otherwise wait a whole frame while
    // the windows whose results ran are painted: the urgent pump, which the
    // loop runs before it paints, takes them.
    WakeFn urgent;
    {
        std::lock_guard lk(m_mu);
        if (!m_lanes[uiPriorityHigh].empty() || !m_lanes[uiPriorityNormal].empty())
            urgent = m_urgentWake;
    }
    if (urgent && !stopped())
        urgent();
    return budget - left;
}

std::size_t UITaskQueue::pumpUrgentUITasks()
{
    if (stopped())
        return 0;
    // Shares the flag with the full pump, so the two never run tasks at the same time; the one
    // turned away returns 0 and leaves the flag to its holder.
    if (m_pumping.exchange(true, std::memory_order_acquire))
        return 0;
    // At most 64 + 128 = 192 tasks whatever the depth; low ones wait for the full pump.
    const std::size_t high = runLane(uiPriorityHigh, 64);
    const std::size_t normal = runLane(uiPriorityNormal, 128);
    m_pumping.store(false, std::memory_order_release);
    return high + normal;
}

void enqueueUI(UITaskQueue& queue, std::string_view source, std::function<void()> fn, UITaskOptions options)
{
    queue.enqueueUI(source, std::move(fn), std::move(options));
}

std::size_t pumpUITasks(UITaskQueue& queue)
{
    return queue.pumpUITasks();
}

} // namespace ui
