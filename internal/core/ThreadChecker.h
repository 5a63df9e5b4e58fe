#pragma once

#include <atomic>
#include <source_location>
#include <thread>

namespace core {

// Remembers the one thread an object is meant to be used on: the first
// thread that asks, or the one bound explicitly. Cheap enough for every
// entry point; the check itself only runs in debug builds (see
// ST_ASSERT_ON_THREAD), so a wrong-thread call fails on the spot in tests
// instead of racing in production.
class ThreadChecker {
public:
    // True when called on the bound thread; binds the calling thread when
    // none is bound yet.
    bool calledOnValidThread() const
    {
        const auto self = std::this_thread::get_id();
        std::thread::id owner = m_owner.load(std::memory_order_acquire);
        if (owner == std::thread::id {} && m_owner.compare_exchange_strong(owner, self, std::memory_order_acq_rel))
            return true;
        return owner == self;
    }
    // Binds the calling thread from now on.
    void bindToCurrentThread() { m_owner.store(std::this_thread::get_id(), std::memory_order_release); }
    // Forgets the thread; the next caller becomes the owner.
    void detach() { m_owner.store(std::thread::id {}, std::memory_order_release); }

private:
    mutable std::atomic<std::thread::id> m_owner {};
};

// Prints where the wrong-thread call came from and aborts.
[[noreturn]] void wrongThread(const char* what, std::source_location where = std::source_location::current());

} // namespace core

#ifdef NDEBUG
#define ST_ASSERT_ON_THREAD(checker, what) ((void)0)
#else
#define ST_ASSERT_ON_THREAD(checker, what)         \
    do {                                           \
        if (!(checker).calledOnValidThread())      \
            ::core::wrongThread(what);             \
    } while (0)
#endif
