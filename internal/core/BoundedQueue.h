#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "internal/core/Clock.h"

namespace core {

// A wake-up several queues share, so that one reader can wait on all of
// them at once: each queue watched rings it when an entry arrives or when it
// closes (and so can anything else that should wake the reader, such as a
// timer). The reader notes seq() before it looks at the queues and then
// waits past that count: a ring in between is never missed.
class QueueSignal {
public:
    void notify()
    {
        {
            std::lock_guard lk(m_mu);
            ++m_seq;
        }
        m_cv.notify_all();
    }
    std::uint64_t seq() const
    {
        std::lock_guard lk(m_mu);
        return m_seq;
    }
    // Waits until the count has moved past `seen`; false when stopped first.
    bool waitPast(std::uint64_t seen, std::stop_token stop = {})
    {
        std::unique_lock lk(m_mu);
        return m_cv.wait(lk, stop, [&] { return m_seq != seen; });
    }

private:
    mutable std::mutex m_mu;
    std::condition_variable_any m_cv;
    std::uint64_t m_seq = 0;
};

// A bounded FIFO shared between threads. Publishers never wait: `offer`
// drops the oldest entry when full (the drop is reported). Consumers may
// wait, with a stop token and an optional deadline. After close(), offers
// are refused and consumers drain what is left, then get nullopt. A producer
// that must lose nothing uses `push`, which waits for room (back-pressure).
template<class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity)
        : m_capacity(capacity == 0 ? 1 : capacity)
    {
    }

    // Adds without waiting; false when full or closed.
    bool tryPush(T v)
    {
        {
            std::lock_guard lk(m_mu);
            if (m_closed || m_items.size() >= m_capacity)
                return false;
            m_items.push_back(std::move(v));
        }
        m_cv.notify_one();
        ring();
        return true;
    }

    // Waits for room, then adds. False when stopped first or closed.
    bool push(T v, std::stop_token stop = {})
    {
        {
            std::unique_lock lk(m_mu);
            m_spaceCv.wait(lk, stop, [&] { return m_closed || m_items.size() < m_capacity; });
            if (m_closed || m_items.size() >= m_capacity)
                return false;
            m_items.push_back(std::move(v));
        }
        m_cv.notify_one();
        ring();
        return true;
    }

    enum class Offer { Queued, QueuedDroppedOldest, Closed };

    // Adds without waiting; a full queue loses its oldest entry first.
    Offer offer(T v)
    {
        Offer r = Offer::Queued;
        {
            std::lock_guard lk(m_mu);
            if (m_closed)
                return Offer::Closed;
            if (m_items.size() >= m_capacity) {
                m_items.pop_front();
                r = Offer::QueuedDroppedOldest;
                ++m_dropped;
            }
            m_items.push_back(std::move(v));
        }
        m_cv.notify_one();
        ring();
        return r;
    }

    std::optional<T> tryPop()
    {
        std::optional<T> v;
        {
            std::lock_guard lk(m_mu);
            if (m_items.empty())
                return std::nullopt;
            v = std::move(m_items.front());
            m_items.pop_front();
        }
        m_spaceCv.notify_one();
        return v;
    }

    // Waits for an entry; nullopt when stopped, or closed and drained.
    std::optional<T> pop(std::stop_token stop = {})
    {
        std::unique_lock lk(m_mu);
        m_cv.wait(lk, stop, [&] { return !m_items.empty() || m_closed; });
        if (m_items.empty())
            return std::nullopt;
        T v = std::move(m_items.front());
        m_items.pop_front();
        lk.unlock();
        m_spaceCv.notify_one();
        return v;
    }

    // Waits in real time up to `deadline` (steady clock).
    std::optional<T> popUntil(TimePoint deadline, std::stop_token stop = {})
    {
        std::unique_lock lk(m_mu);
        m_cv.wait_until(lk, stop, deadline, [&] { return !m_items.empty() || m_closed; });
        if (m_items.empty())
            return std::nullopt;
        T v = std::move(m_items.front());
        m_items.pop_front();
        lk.unlock();
        m_spaceCv.notify_one();
        return v;
    }

    void close()
    {
        {
            std::lock_guard lk(m_mu);
            m_closed = true;
        }
        m_cv.notify_all();
        m_spaceCv.notify_all();
        ring();
    }

    // Rings `signal` at every arrival and at the close from now on (null:
    // none). A queue rings one signal.
    void watchWith(std::shared_ptr<QueueSignal> signal)
    {
        std::lock_guard lk(m_mu);
        m_signal = std::move(signal);
    }

    bool closed() const
    {
        std::lock_guard lk(m_mu);
        return m_closed;
    }
    std::size_t size() const
    {
        std::lock_guard lk(m_mu);
        return m_items.size();
    }
    std::size_t capacity() const { return m_capacity; }
    std::size_t dropped() const
    {
        std::lock_guard lk(m_mu);
        return m_dropped;
    }
    void clear()
    {
        {
            std::lock_guard lk(m_mu);
            m_items.clear();
        }
        m_spaceCv.notify_all();
    }

private:
    void ring()
    {
        std::shared_ptr<QueueSignal> s;
        {
            std::lock_guard lk(m_mu);
            s = m_signal;
        }
        if (s)
            s->notify();
    }

    const std::size_t m_capacity;
    mutable std::mutex m_mu;
    std::condition_variable_any m_cv;      // items or close
    std::condition_variable_any m_spaceCv; // room or close
    std::deque<T> m_items;
    std::size_t m_dropped = 0;
    bool m_closed = false;
    std::shared_ptr<QueueSignal> m_signal;
};

} // namespace core
