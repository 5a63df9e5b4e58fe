#include "internal/core/MainThread.h"

#include <memory>

namespace core {

namespace {
std::mutex g_hooksMu;
std::shared_ptr<const MainThreadHooks> g_hooks;

std::shared_ptr<const MainThreadHooks> hooks()
{
    std::lock_guard lk(g_hooksMu);
    return g_hooks;
}
}

void setMainThreadHooks(MainThreadHooks h)
{
    auto p = (h.isMainThread || h.serveUntil || h.wake) ? std::make_shared<const MainThreadHooks>(std::move(h)) : nullptr;
    std::lock_guard lk(g_hooksMu);
    g_hooks = std::move(p);
}

bool onMainThread()
{
    auto h = hooks();
    return h && h->isMainThread && h->isMainThread();
}

bool mainThreadKnown()
{
    auto h = hooks();
    return h && h->isMainThread;
}

void Event::set()
{
    {
        std::lock_guard lk(m_mu);
        m_set.store(true, std::memory_order_release);
    }
    m_cv.notify_all();
    if (auto h = hooks(); h && h->wake)
        h->wake();
}

void Event::wait()
{
    if (isSet())
        return;
    auto h = hooks();
    if (h && h->isMainThread && h->serveUntil && h->isMainThread()) {
        h->serveUntil([this] { return isSet(); });
        return;
    }
    std::unique_lock lk(m_mu);
    m_cv.wait(lk, [this] { return isSet(); });
}

} // namespace core
