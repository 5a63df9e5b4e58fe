#include "toolkit/MainThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/core/Log.h"
#include "internal/core/MainThread.h"
#include "internal/core/Task.h"

namespace toolkit {

namespace {

struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> calls;
    std::function<void()> wakeLoop;
    uint64_t wakeGen = 0;
    // Calls are accepted from the start (they run once the driver runs) until
    // the driver stops.
    bool accepting = true;
    bool open = false;
    std::thread::id mainId;
    // Tells core (core::Event) that the loop's thread serves main-thread
    // calls; made and dropped on that thread.
    std::optional<core::MainThreadBinding> binding;
};

Queue& q()
{
    static Queue queue;
    return queue;
}

void runOne(const std::function<void()>& fn)
{
    auto failure = core::runCatching(fn);
    if (!failure.empty())
        core::logf("toolkit: main-thread call failed: %s", failure);
}

// Returns false when the queue is closed (the call is dropped).
bool post(std::function<void()> fn)
{
    auto& s = q();
    std::function<void()> wake;
    {
        std::lock_guard lk(s.mu);
        if (!s.accepting)
            return false;
        bool wasEmpty = s.calls.empty();
        s.calls.push_back(std::move(fn));
        if (wasEmpty)
            wake = s.wakeLoop;
    }
    s.cv.notify_all();
    if (wake)
        wake();
    return true;
}

} // namespace

bool isMainThread()
{
    auto& s = q();
    std::lock_guard lk(s.mu);
    return s.open && std::this_thread::get_id() == s.mainId;
}

void runOnMain(std::function<void()> fn)
{
    if (!post(std::move(fn)))
        core::logf("toolkit: main-thread call dropped after shutdown");
}

void runOnMainAndWait(std::function<void()> fn)
{
    if (isMainThread()) {
        runOne(fn);
        return;
    }
    struct Done {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    auto d = std::make_shared<Done>();
    bool queued = post([fn = std::move(fn), d] {
        runOne(fn);
        std::lock_guard lk(d->mu);
        d->done = true;
        d->cv.notify_all();
    });
    if (!queued)
        return;
    std::unique_lock lk(d->mu);
    // A queue closed while we wait still runs what it holds (stopMainQueue
    // serves it), so this wait always ends.
    d->cv.wait(lk, [&] { return d->done; });
}

namespace detail {

bool mainQueueOpen()
{
    auto& s = q();
    std::lock_guard lk(s.mu);
    return s.open;
}

void startMainQueue(std::function<void()> wakeLoop)
{
    auto& s = q();
    {
        std::lock_guard lk(s.mu);
        s.open = true;
        s.accepting = true;
        s.mainId = std::this_thread::get_id();
        s.wakeLoop = std::move(wakeLoop);
    }
    s.binding.reset();
    s.binding.emplace(core::MainThreadHooks {
        .serveUntil = [](const std::function<bool()>& done) { serveUntil(done); },
        .wake =
            [] {
                auto& s = q();
                {
                    std::lock_guard lk(s.mu);
                    ++s.wakeGen;
                }
                s.cv.notify_all();
            },
    });
}

int serveMainQueue()
{
    auto& s = q();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lk(s.mu);
        batch.swap(s.calls);
    }
    for (auto& fn : batch)
        runOne(fn);
    return int(batch.size());
}

void stopMainQueue()
{
    auto& s = q();
    s.binding.reset();
    {
        std::lock_guard lk(s.mu);
        s.open = false;
        s.accepting = false;
        s.wakeLoop = nullptr;
    }
    // Calls queued before the close still run, so their waiters return.
    while (serveMainQueue() > 0) { }
}

void serveUntil(const std::function<bool()>& done)
{
    auto& s = q();
    for (;;) {
        uint64_t gen;
        {
            std::lock_guard lk(s.mu);
            gen = s.wakeGen;
        }
        serveMainQueue();
        if (done())
            return;
        std::unique_lock lk(s.mu);
        s.cv.wait(lk, [&] { return !s.calls.empty() || s.wakeGen != gen; });
    }
}

} // namespace detail

} // namespace toolkit
