/*
 * Runs posted tasks on a bounded set of workers, or as zero-delay timers on an inline clock. Each
 * task is an Entry in m_queue that a worker, its timer, a batch's wait() or the shutdown may
 * reach; the one whose claim() succeeds runs or drops it, and finish() then settles its batch and
 * the hook. m_mu guards the queue, the worker list and the shutdown flags, and is released while a
 * task runs. Shutdown drops what the fates allow, requests stop, waits for the live workers and
 * runs leftover Block work itself.
 */
#include "internal/core/TaskRunner.h"

#include <algorithm>

#include "internal/core/Clock.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/MainThread.h"
#include "internal/core/QuitDeadline.h"
#include "internal/core/ThreadContext.h"

namespace core {

struct TaskRunner::Batch {
    std::mutex mu;
    std::condition_variable cv;
    // Entries queued and not yet finished, guarded by mu; wait() returns at zero.
    std::size_t outstanding = 0;
};

struct TaskRunner::Entry {
    std::string name;
    ShutdownFate fate = ShutdownFate::Skip;
    std::function<void(std::stop_token)> fn;
    std::shared_ptr<Batch> batch;
    // The poster's thread context: the task logs where its poster does.
    ThreadContext context = ThreadContext::current();
    Timer timer; // inline mode: the step that runs it

    // Whoever claims an entry runs or drops it; everyone else leaves it be.
    std::atomic<bool> claimed { false };
    // The exchange hands back the old value, so of two threads that reach an entry together one
    // gets true and the other false.
    bool claim() { return !claimed.exchange(true, std::memory_order_acq_rel); }
};

TaskRunner::TaskRunner(Options options)
    : m_options(std::move(options))
    , m_inlineClock(m_options.inlineClock)
    , m_deadline(currentQuitDeadline())
{
    // With a bound of zero enqueue() would never start a worker, and tasks would sit in the queue
    // until shutdown.
    if (m_options.maxWorkers == 0)
        m_options.maxWorkers = 1;
}

TaskRunner::~TaskRunner()
{
    (void)shutdown();
    std::vector<std::string> left;
    {
        // Read from the member, not from shutdown()'s answer: after an earlier explicit shutdown
        // the call above returns an empty list.
        std::lock_guard lk(m_mu);
        left = m_leftRunning;
    }
    if (left.empty())
        return;
    // Freeing the runner would free the workers those tasks run on.
    QuitDeadline::endNow(m_deadline.lock().get(), std::move(left));
}

bool TaskRunner::post(std::string_view name, ShutdownFate fate, std::function<void(std::stop_token)> fn)
{
    if (!fn)
        return false;
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->fate = fate;
    e->fn = std::move(fn);
    return enqueue(std::move(e));
}

bool TaskRunner::post(std::string_view name, ShutdownFate fate, std::function<void()> fn)
{
    if (!fn)
        return false;
    return post(name, fate, [fn = std::move(fn)](std::stop_token) { fn(); });
}

bool TaskRunner::enqueue(std::shared_ptr<Entry> e)
{
    std::unique_lock lk(m_mu);
    // Between the two flags Block work still gets in, so a task that runs during the shutdown may
    // post more of it.
    if (m_shutDown || (m_shuttingDown && e->fate != ShutdownFate::Block)) {
        lk.unlock();
        m_tasksDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Counted while m_mu is held, before a worker can take the entry; a finish() that came first
    // would wrap the count below zero.
    if (e->batch) {
        std::lock_guard blk(e->batch->mu);
        ++e->batch->outstanding;
    }
    // Entries a batch ran itself stay behind until they reach the front.
    while (!m_queue.empty() && m_queue.front()->claimed.load(std::memory_order_acquire))
        m_queue.pop_front();
    m_queue.push_back(e);
    if (m_inlineClock) {
        // The queue holds the entry; a strong capture would tie it to its own
        // timer for good.
        e->timer = m_inlineClock->after(Duration {}, [this, weak = std::weak_ptr<Entry>(e)] {
            auto self = weak.lock();
            if (self && self->claim())
                run(*self);
        });
        return true;
    }
    // Idle workers that were notified but have not woken yet still count in m_idle, so the queue
    // length is compared with it. With one idle worker the first post gives 1 > 1 and starts
    // nothing; a second post before it wakes gives 2 > 1 and starts a thread, if the bound allows.
    if (!m_shuttingDown && m_queue.size() > m_idle && m_workers.size() < m_options.maxWorkers) {
        m_threadsStarted.fetch_add(1, std::memory_order_relaxed);
        ++m_live;
        m_workers.emplace_back([this] { workerLoop(); });
    }
    lk.unlock();
    m_cv.notify_one();
    return true;
}

// The caller has claimed the entry and does not hold m_mu, since the task may post.
void TaskRunner::run(Entry& e)
{
    ThreadContext::Scope scope(e.context);
    // Tasks of the other fates get an empty token, on which stop_requested() stays false.
    std::stop_token token = e.fate == ShutdownFate::Cancel ? m_stop.get_token() : std::stop_token {};
    std::string stack;
    const std::string failure = runCatching([&] { e.fn(token); }, &stack);
    e.fn = nullptr; // the captures go with the task, not with the last holder of the entry
    if (!failure.empty()) {
        logLine(sprintf("named task panic name=%q recovered=%v\n%s", e.name, failure, stack));
        if (m_options.onFailure)
            m_options.onFailure(e.name, failure, stack);
    }
    m_tasksRun.fetch_add(1, std::memory_order_relaxed);
    finish(e, false);
}

void TaskRunner::finish(Entry& e, bool dropped)
{
    if (dropped) {
        // Captures are released before the batch count falls, here as in run(), so once wait()
        // returns no task of the batch still holds them.
        e.fn = nullptr;
        m_tasksDropped.fetch_add(1, std::memory_order_relaxed);
    }
    if (auto b = e.batch) {
        std::lock_guard lk(b->mu);
        --b->outstanding;
        b->cv.notify_all();
    }
    if (m_options.onTaskDone)
        m_options.onTaskDone();
}

void TaskRunner::workerLoop()
{
    std::unique_lock lk(m_mu);
    for (;;) {
        // A worker leaves only when shutdown has begun and the queue is empty, so Block work still
        // queued is run first.
        while (m_queue.empty() && !m_shuttingDown) {
            ++m_idle;
            m_cv.wait(lk);
            --m_idle;
        }
        if (m_queue.empty())
            break;
        auto e = std::move(m_queue.front());
        m_queue.pop_front();
        // A batch's wait() took this one and runs it on its own thread.
        if (!e->claim())
            continue;
        // The raw pointer stays valid because `e` holds the entry until after the erase below.
        m_running.push_back(e.get());
        lk.unlock();
        run(*e);
        lk.lock();
        std::erase(m_running, e.get());
    }
    if (--m_live == 0 && m_drained)
        m_drained->set();
}

bool TaskRunner::beginShutdown()
{
    std::vector<std::shared_ptr<Entry>> dropped;
    {
        // The flag and the sorting of the queue share one lock, so no Skip or Cancel post can slip
        // in between. An entry already claimed is neither kept nor dropped here: its claimer
        // finishes it.
        std::lock_guard lk(m_mu);
        if (m_shuttingDown)
            return false;
        m_shuttingDown = true;
        std::deque<std::shared_ptr<Entry>> kept;
        for (auto& e : m_queue) {
            if (e->fate == ShutdownFate::Block)
                kept.push_back(std::move(e));
            else if (e->claim())
                dropped.push_back(std::move(e));
        }
        m_queue = std::move(kept);
    }
    // Done without m_mu: stop callbacks run on this thread, and one that posts would deadlock on
    // the lock.
    m_stop.request_stop();
    for (auto& e : dropped) {
        e->timer.cancel();
        finish(*e, true);
    }
    m_cv.notify_all();
    return true;
}

// Names what workers run first, then what waits unclaimed: a worker on "a" with "b" queued gives
// "a", "b".
std::vector<std::string> TaskRunner::runningLocked() const
{
    std::vector<std::string> names;
    for (const Entry* e : m_running)
        names.push_back(e->name);
    for (const auto& e : m_queue)
        if (!e->claimed.load(std::memory_order_acquire))
            names.push_back(e->name);
    return names;
}

std::vector<std::string> TaskRunner::shutdown()
{
    if (m_inlineClock) {
        if (beginShutdown())
            runLeftovers();
        return {};
    }
    auto drained = std::make_shared<Event>();
    {
        std::lock_guard lk(m_mu);
        if (m_shuttingDown)
            return {};
        // Stored before the shutdown begins, so the last worker to leave finds it to set. With no
        // live worker nobody would set it, hence the check below.
        m_drained = drained;
        if (m_live == 0)
            drained->set();
    }
    beginShutdown();
    if (auto deadline = m_deadline.lock())
        deadline->waitFor(drained, [this] {
            // The callback takes m_mu itself, so the wait must start without it.
            std::lock_guard lk(m_mu);
            return runningLocked();
        });
    else
        drained->wait();
    std::vector<std::string> left;
    std::vector<std::jthread> workers;
    {
        std::lock_guard lk(m_mu);
        // Moved out so that the joins happen without m_mu, which a worker needs to leave its loop.
        workers = std::move(m_workers);
        if (m_live > 0) {
            left = runningLocked();
            m_leftRunning.insert(m_leftRunning.end(), left.begin(), left.end());
        }
    }
    // Nothing is listed even if m_live is above zero when a worker is just between its last task
    // and its exit; joining it is then brief.
    if (left.empty()) {
        for (auto& w : workers)
            w.join();
        runLeftovers();
        return left;
    }
    // Never joined: the task may hold its worker for good.
    for (auto& w : workers)
        w.detach();
    return left;
}

void TaskRunner::runLeftovers()
{
    // What is left is Block work nobody picked up: inline mode's queue, or
    // posts that found no worker. It runs here, including what it posts.
    for (;;) {
        std::shared_ptr<Entry> next;
        {
            std::lock_guard lk(m_mu);
            while (!m_queue.empty() && !next) {
                auto e = std::move(m_queue.front());
                m_queue.pop_front();
                if (e->claim())
                    next = std::move(e);
            }
            if (!next) {
                // Set under the same lock that found the queue empty, so no post is accepted after
                // the last look.
                m_shutDown = true;
                return;
            }
        }
        next->timer.cancel();
        // Run here, on the thread that shuts down: listed while it runs.
        QuitDeadline::Listing listed;
        if (auto deadline = m_deadline.lock())
            listed = deadline->listing(next->name);
        run(*next);
    }
}

TaskBatch::TaskBatch(TaskRunner& runner)
    : m_runner(runner)
    , m_state(std::make_shared<TaskRunner::Batch>())
{
}

// Tasks may refer to anything that outlives the batch object, as it does not go away before they
// have ended.
TaskBatch::~TaskBatch() { wait(); }

bool TaskBatch::post(std::string_view name, ShutdownFate fate, std::function<void(std::stop_token)> fn)
{
    if (!fn)
        return false;
    auto e = std::make_shared<TaskRunner::Entry>();
    e->name = name;
    e->fate = fate;
    e->fn = std::move(fn);
    e->batch = m_state;
    // A refused entry was not counted in the batch, so leaving it out of m_entries keeps wait()
    // from expecting it.
    if (!m_runner.enqueue(e))
        return false;
    m_entries.push_back(std::move(e));
    return true;
}

bool TaskBatch::post(std::string_view name, ShutdownFate fate, std::function<void()> fn)
{
    if (!fn)
        return false;
    return post(name, fate, [fn = std::move(fn)](std::stop_token) { fn(); });
}

// With three tasks posted and one taken by a worker, this claims and runs the other two in post
// order, then sleeps until the worker brings outstanding from 1 to 0. m_entries has no lock, so
// posting to a batch and waiting for it must not overlap.
void TaskBatch::wait()
{
    for (auto& e : m_entries) {
        if (e->claim()) {
            e->timer.cancel();
            m_runner.run(*e);
        }
    }
    m_entries.clear();
    std::unique_lock lk(m_state->mu);
    m_state->cv.wait(lk, [&] { return m_state->outstanding == 0; });
}

} // namespace core
