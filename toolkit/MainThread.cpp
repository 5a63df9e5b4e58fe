/*
 * Lets any thread with a UI context hand calls to one main thread through a locked queue. Posters
 * append to the queue and wake the loop; the main thread swaps the whole queue out and runs it
 * with the lock released, so a running call may post more. Starting claims the calling thread as
 * the main one. Closing either runs what is left or drops it, and both ways let go the threads
 * that wait.
 */
#include "toolkit/MainThread.h"

#include <stdexcept>

#include "internal/core/Log.h"
#include "internal/core/Task.h"
#include "toolkit/UiContext.h"

namespace toolkit {

namespace {

void runOne(const std::function<void()>& fn)
{
    // A failure comes back as text and is only logged, so one failing call does not stop those
    // behind it.
    auto failure = core::runCatching(fn);
    if (!failure.empty())
        core::logf("toolkit: main-thread call failed: %s", failure);
}

std::shared_ptr<detail::MainCalls> callsOrThrow()
{
    auto calls = currentMainCalls();
    if (!calls)
        throw std::logic_error("toolkit: a main-thread call from a thread without a UI context");
    return calls;
}

} // namespace

namespace detail {

void MainCalls::Waiter::finish()
{
    std::lock_guard lk(m_mu);
    // The flag stays set, so a wait that begins after finish returns at once, and a second finish
    // changes nothing.
    m_done = true;
    m_cv.notify_all();
}

void MainCalls::Waiter::wait()
{
    std::unique_lock lk(m_mu);
    m_cv.wait(lk, [&] { return m_done; });
}

bool MainCalls::post(std::function<void()> fn, const std::shared_ptr<Waiter>& waiter)
{
    {
        // The waiter is listed before its call is queued, so an abandon between the two steps
        // still finds it. The lock is released again because the other post takes it too.
        std::lock_guard lk(m_mu);
        if (!m_accepting)
            return false;
        std::erase_if(m_waiters, [](const std::weak_ptr<Waiter>& w) { return w.expired(); });
        m_waiters.push_back(waiter);
    }
    if (post(std::move(fn)))
        return true;
    // Closed in between: nobody will finish it.
    std::lock_guard lk(m_mu);
    std::erase_if(m_waiters, [&](const std::weak_ptr<Waiter>& w) { return w.lock() == waiter; });
    return false;
}

bool MainCalls::post(std::function<void()> fn)
{
    // Copied under the lock but called after it is released, so the wake-up may itself use the
    // queue.
    std::function<void()> wake;
    {
        std::lock_guard lk(m_mu);
        if (!m_accepting)
            return false;
        bool wasEmpty = m_calls.empty();
        m_calls.push_back(std::move(fn));
        // Three posts in a row wake the loop once: the second and third find the queue non-empty.
        if (wasEmpty)
            wake = m_wakeLoop;
    }
    // Reaches a main thread blocked in serveUntil, which waits on m_cv.
    m_cv.notify_all();
    if (wake)
        wake();
    return true;
}

bool MainCalls::isMainThread()
{
    std::lock_guard lk(m_mu);
    // After stop this is false on every thread; abandon leaves m_open set, so there the main
    // thread still runs its calls inline.
    return m_open && std::this_thread::get_id() == m_mainId;
}

bool MainCalls::open()
{
    std::lock_guard lk(m_mu);
    return m_open;
}

void MainCalls::start(std::function<void()> wakeLoop)
{
    {
        std::lock_guard lk(m_mu);
        m_open = true;
        m_accepting = true;
        m_abandoned = false;
        m_mainId = std::this_thread::get_id();
        m_wakeLoop = std::move(wakeLoop);
    }
    m_binding.reset();
    // The hooks hold a bare `this`. m_binding is the last member, so it is destroyed before the
    // state they use.
    m_binding.emplace(core::MainThreadHooks {
        .serveUntil = [this](const std::function<bool()>& done) { serveUntil(done); },
        .wake =
            [this] {
                {
                    std::lock_guard lk(m_mu);
                    ++m_wakeGen;
                }
                m_cv.notify_all();
            },
    });
}

int MainCalls::serve(const std::function<bool()>& enough)
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lk(m_mu);
        // Calls posted from here on wait for the next serve, so a call that posts itself again
        // cannot keep this one going for ever.
        batch.swap(m_calls);
    }
    int ran = 0;
    while (!batch.empty()) {
        auto fn = std::move(batch.front());
        batch.pop_front();
        runOne(fn);
        ++ran;
        // The batch is out of m_calls, where abandon cannot drop it, so the flag is asked after
        // each call.
        if (!batch.empty() && abandoned())
            break; // the rest of the turn was let go with its waiters
        if (!batch.empty() && enough && enough()) {
            std::lock_guard lk(m_mu);
            // With A, B and C taken, `enough` holding after A and D posted meanwhile, the queue
            // becomes B, C, D.
            m_calls.insert(m_calls.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            break;
        }
    }
    return ran;
}

bool MainCalls::abandoned()
{
    std::lock_guard lk(m_mu);
    return m_abandoned;
}

bool MainCalls::pending()
{
    std::lock_guard lk(m_mu);
    return !m_calls.empty();
}

void MainCalls::stop()
{
    m_binding.reset();
    {
        std::lock_guard lk(m_mu);
        m_open = false;
        m_accepting = false;
        m_wakeLoop = nullptr;
    }
    // Calls queued before the close still run, so their waiters return.
    while (serve() > 0) { }
}

void MainCalls::abandon()
{
    // Destroying a call may run code that uses the queue, so both lists are emptied outside the
    // lock.
    std::deque<std::function<void()>> dropped;
    std::vector<std::weak_ptr<Waiter>> waiters;
    {
        std::lock_guard lk(m_mu);
        m_accepting = false;
        m_abandoned = true;
        m_wakeLoop = nullptr;
        dropped.swap(m_calls);
        waiters.swap(m_waiters);
    }
    dropped.clear();
    for (auto& w : waiters)
        if (auto waiter = w.lock())
            waiter->finish();
    m_cv.notify_all();
}

void MainCalls::serveUntil(const std::function<bool()>& done)
{
    for (;;) {
        uint64_t gen;
        {
            std::lock_guard lk(m_mu);
            // Read before serving: if a wake raises it from 4 to 5 while done() is being asked,
            // the wait below returns at once instead of missing it.
            gen = m_wakeGen;
        }
        serve();
        if (done())
            return;
        std::unique_lock lk(m_mu);
        m_cv.wait(lk, [&] { return !m_calls.empty() || m_wakeGen != gen; });
    }
}

bool mainQueueOpen()
{
    auto calls = currentMainCalls();
    return calls && calls->open();
}

void startMainQueue(std::function<void()> wakeLoop) { callsOrThrow()->start(std::move(wakeLoop)); }

int serveMainQueue(const std::function<bool()>& enough) { return callsOrThrow()->serve(enough); }

bool mainQueuePending() { return callsOrThrow()->pending(); }

void stopMainQueue() { callsOrThrow()->stop(); }

void abandonMainQueue() { callsOrThrow()->abandon(); }

void serveUntil(const std::function<bool()>& done) { callsOrThrow()->serveUntil(done); }

} // namespace detail

bool isMainThread()
{
    auto calls = currentMainCalls();
    return calls && calls->isMainThread();
}

void runOnMain(std::function<void()> fn)
{
    if (!callsOrThrow()->post(std::move(fn)))
        core::logf("toolkit: main-thread call dropped after shutdown");
}

void runOnMainAndWait(std::function<void()> fn)
{
    auto calls = callsOrThrow();
    // Waiting here would block the very thread that has to serve the call.
    if (calls->isMainThread()) {
        runOne(fn);
        return;
    }
    auto waiter = std::make_shared<detail::MainCalls::Waiter>();
    bool queued = calls->post(
        [fn = std::move(fn), waiter]() mutable {
            runOne(fn);
            // What the call holds goes before its waiter returns.
            fn = nullptr;
            waiter->finish();
        },
        waiter);
    if (!queued)
        return;
    // A queue closed while we wait still runs what it holds (stop serves
    // it) or lets its waiters go (abandon), so this wait always ends.
    waiter->wait();
}

} // namespace toolkit
