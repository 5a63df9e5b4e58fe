#include "internal/core/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace core {

namespace {
// Points at the binding's hooks. A plain pointer: a binding that lives in a
// static object may end after this thread's thread-local objects are gone.
thread_local const std::shared_ptr<const MainThreadHooks>* t_mainHooks = nullptr;
}

MainThreadBinding::MainThreadBinding(MainThreadHooks hooks)
    : m_hooks(std::make_shared<const MainThreadHooks>(std::move(hooks)))
    , m_previous(std::exchange(t_mainHooks, &m_hooks))
    , m_thread(std::this_thread::get_id())
{
}

MainThreadBinding::~MainThreadBinding()
{
    if (std::this_thread::get_id() != m_thread) {
        // Restoring here would mark the wrong thread.
        std::fputs("core::MainThreadBinding destroyed off the thread it binds\n", stderr);
        std::abort();
    }
    t_mainHooks = m_previous;
}

bool onMainThread() { return t_mainHooks != nullptr; }

void Event::set()
{
    std::shared_ptr<const MainThreadHooks> serving;
    {
        std::lock_guard lk(m_mu);
        m_set.store(true, std::memory_order_release);
        serving = m_serving;
    }
    m_cv.notify_all();
    if (serving && serving->wake)
        serving->wake();
}

void Event::wait()
{
    if (isSet())
        return;
    if (auto hooks = t_mainHooks ? *t_mainHooks : nullptr; hooks && hooks->serveUntil) {
        {
            std::lock_guard lk(m_mu);
            m_serving = hooks;
        }
        // serveUntil tests done() before it first waits, so a set() that
        // came before m_serving was seen still ends the wait.
        hooks->serveUntil([this] { return isSet(); });
        std::lock_guard lk(m_mu);
        m_serving = nullptr;
        return;
    }
    std::unique_lock lk(m_mu);
    m_cv.wait(lk, [this] { return isSet(); });
}

} // namespace core
