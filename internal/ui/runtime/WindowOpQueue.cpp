/*
 * Runs posted operations on one worker thread, oldest first, and lets posters wait for a place or
 * for a result. put, run and the shutdown calls meet on m_mu, which guards the deque, the flags
 * and the lists of waiting events. Events are listed under that lock and waited for outside it, so
 * no wake-up is missed. Shutdown sets m_closed before releasing waiters, since a woken poster
 * tries again and must find the queue closed.
 */
#include "internal/ui/runtime/WindowOpQueue.h"

#include "internal/core/Format.h"
#include "internal/core/Log.h"

namespace ui {

std::string runWindowOpItem(const std::string& label, const std::function<void()>& fn,
    const std::shared_ptr<WindowOpDone>& done)
{
    std::string stack;
    std::string failure = fn ? core::runCatching(fn, &stack) : std::string();
    if (!failure.empty())
        core::logf("[window_op_queue] panic recovered label=%q recovered=%v\n%s", label, failure, stack);
    if (done) {
        done->failure = failure;
        done->signal.set();
    }
    return failure;
}

std::shared_ptr<WindowOpQueue> newWindowOpQueue()
{
    std::shared_ptr<WindowOpQueue> q(new WindowOpQueue());
    // The worker gets a raw pointer: an owning one would keep the queue alive while its thread
    // runs, so the destructor that ends the thread could not start.
    q->m_worker = core::goNamed("window_op_queue", [raw = q.get()](std::stop_token stop) { raw->run(stop); });
    return q;
}

WindowOpQueue::WindowOpQueue()
    : m_deadline(core::currentQuitDeadline())
{
}

WindowOpQueue::~WindowOpQueue()
{
    {
        std::lock_guard lk(m_mu);
        m_closed = true;
    }
    m_worker.requestStop();
    m_worker.join();
    releaseQueued();
}

void WindowOpQueue::releaseQueued()
{
    std::deque<WindowOpItem> left;
    std::vector<std::shared_ptr<core::Event>> waiters;
    {
        std::lock_guard lk(m_mu);
        left.swap(m_ops);
        waiters.swap(m_placeWaiters);
    }
    for (auto& item : left) {
        if (item.done) {
            item.done->failure = "window operation queue closed";
            item.done->signal.set();
        }
    }
    for (auto& w : waiters)
        w->set();
}

// The worker gets no stop request here, so it goes back to waiting on an empty queue until close
// or the destructor ends it.
void WindowOpQueue::refuse()
{
    {
        std::lock_guard lk(m_mu);
        m_closed = true;
    }
    releaseQueued();
}

bool WindowOpQueue::close()
{
    auto ended = std::make_shared<core::Event>();
    {
        std::lock_guard lk(m_mu);
        m_closed = true;
        if (m_workerEnded)
            ended->set();
        else
            m_endWaiters.push_back(ended);
    }
    // Released before the wait: a poster blocked on a full queue, or a
    // caller of Do waiting on an operation that will never run, is free now.
    releaseQueued();
    m_closing.request_stop();
    m_worker.requestStop();
    // From inside an operation the worker cannot wait for its own end.
    if (onWorker())
        return false;
    if (auto deadline = m_deadline.lock())
        deadline->waitFor(ended, [this] {
            const std::string op = running();
            return std::vector<std::string> { op.empty() ? std::string("window_op_queue")
                                                          : core::sprintf("window_op_queue in %q", op) };
        });
    else
        ended->wait();
    // The wait may have ended by the deadline, so the outcome is read again under the lock.
    // Joining only a worker marked as ended keeps the join from outlasting the deadline.
    bool done;
    {
        std::lock_guard lk(m_mu);
        done = m_workerEnded;
        std::erase(m_endWaiters, ended);
    }
    if (done)
        m_worker.join();
    return done;
}

std::string WindowOpQueue::running() const
{
    std::lock_guard lk(m_mu);
    return m_running;
}

std::size_t WindowOpQueue::size() const
{
    std::lock_guard lk(m_mu);
    return m_ops.size();
}

// A freed place wakes all waiting posters and is reserved for none: with 64 queued and three
// posters waiting, a pop lets one in, and the other two find 64 again and list new events.
bool WindowOpQueue::put(WindowOpItem item)
{
    for (;;) {
        std::shared_ptr<core::Event> placeFreed;
        {
            std::lock_guard lk(m_mu);
            if (m_closed)
                return false;
            // The worker itself never waits for a place: nobody else would
            // ever free one.
            if (m_ops.size() < capacity || onWorker()) {
                m_ops.push_back(std::move(item));
                m_notEmpty.notify_one();
                return true;
            }
            placeFreed = std::make_shared<core::Event>();
            m_placeWaiters.push_back(placeFreed);
        }
        placeFreed->wait();
    }
}

core::Result<> WindowOpQueue::Do(std::string label, std::function<void()> fn)
{
    std::string failure;
    // Runs nested inside the current operation, ahead of whatever is queued, and even after close,
    // because put is not asked.
    if (onWorker()) {
        failure = runWindowOpItem(label, fn, nullptr);
    } else {
        auto done = std::make_shared<WindowOpDone>();
        if (!put(WindowOpItem { label, std::move(fn), done }))
            return core::fail(core::sprintf("window operation %q not run: queue closed", label));
        done->signal.wait();
        failure = done->failure;
    }
    if (!failure.empty())
        return core::fail(core::sprintf("window operation %q failed: %s", label, failure));
    return {};
}

void WindowOpQueue::Enqueue(std::string label, std::function<void()> fn)
{
    put(WindowOpItem { std::move(label), std::move(fn), nullptr });
}

void WindowOpQueue::run(std::stop_token stop)
{
    // Stored before the first operation, so onWorker is true inside each one.
    m_workerId.store(std::this_thread::get_id(), std::memory_order_release);
    // A destructor marks the end, so each way out of run does it. Flag and list change under one
    // lock: a close either sees the flag or has its event in the list.
    struct EndMark {
        WindowOpQueue& q;
        ~EndMark()
        {
            std::vector<std::shared_ptr<core::Event>> waiters;
            {
                std::lock_guard lk(q.m_mu);
                q.m_workerEnded = true;
                waiters.swap(q.m_endWaiters);
            }
            for (auto& w : waiters)
                w->set();
        }
    } endMark { *this };
    for (;;) {
        WindowOpItem item;
        std::vector<std::shared_ptr<core::Event>> waiters;
        {
            std::unique_lock lk(m_mu);
            m_notEmpty.wait(lk, stop, [&] { return !m_ops.empty(); });
            // Shutting down: what is still queued is released by the
            // destructor, not run.
            if (stop.stop_requested() || m_ops.empty())
                return;
            item = std::move(m_ops.front());
            m_ops.pop_front();
            m_running = item.label;
            waiters.swap(m_placeWaiters);
        }
        for (auto& w : waiters)
            w->set();
        runWindowOpItem(item.label, item.fn, item.done);
        // The completion signal fired earlier, so running may still name the operation just after
        // Do returns. The item is destroyed after lk, so fn's captures are let go without the
        // lock.
        std::lock_guard lk(m_mu);
        m_running.clear();
    }
}

} // namespace ui
