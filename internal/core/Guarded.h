#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

// A value that is reachable only while its lock is held:
//
//     core::Guarded<Record> m_record;
//     auto r = m_record.lock();
//     r->count += 1;            // the lock is held until `r` goes
//
// A function that takes `Record&` therefore always runs under the lock; no
// name has to say so. The lock is a plain mutex, not recursive: a second
// lock() on the same thread while a handle lives deadlocks.
namespace core {

template<class T>
class Guarded {
public:
    // The value and its held lock; movable, not copyable. `Value` is T or
    // const T.
    template<class Value>
    class Handle {
    public:
        Handle(Handle&&) noexcept = default;
        Handle& operator=(Handle&&) noexcept = default;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

        Value* operator->() const { return m_value; }
        Value& operator*() const { return *m_value; }

        // Sleeps on `cv` with the lock released until `ready(value)` holds;
        // the lock is held again when it returns.
        template<class CV, class Ready>
        void wait(CV& cv, Ready ready)
        {
            cv.wait(m_lock, [&] { return ready(*m_value); });
        }
        // The same, ending early when `st` asks to stop: false then.
        template<class Ready>
        bool wait(std::condition_variable_any& cv, std::stop_token st, Ready ready)
        {
            return cv.wait(m_lock, st, [&] { return ready(*m_value); });
        }

    private:
        friend class Guarded;
        Handle(std::mutex& mu, Value& value)
            : m_lock(mu)
            , m_value(&value)
        {
        }

        std::unique_lock<std::mutex> m_lock;
        Value* m_value;
    };

    template<class... Args>
        requires std::is_constructible_v<T, Args...>
    explicit Guarded(Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Handle<T> lock() { return Handle<T>(m_mu, m_value); }
    Handle<const T> lock() const { return Handle<const T>(m_mu, m_value); }

private:
    mutable std::mutex m_mu;
    T m_value;
};

} // namespace core
