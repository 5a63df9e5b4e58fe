#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace core {

// What a thread has entered for the application it works for (its sinks, the
// toolkit's UI context), each entry found by its type. Every task started
// from a thread carries the thread's entries into the task (goNamed,
// TaskRunner, SteadyClock timers, the WebSocket I/O thread), so a worker
// reports, and reaches its UI thread, where its starter does. A thread's
// entries are that thread's own business: no other thread sees them change.
class ThreadContext {
public:
    // The calling thread's entries: an immutable snapshot.
    static ThreadContext current();
    bool empty() const { return !m_head; }

    // The innermost entry of type T, or null.
    template<class T>
    std::shared_ptr<T> find() const
    {
        return std::static_pointer_cast<T>(findTagged(tagOf<T>()));
    }

    // Makes `context` the calling thread's entries until destroyed, then
    // restores the ones before. Scopes on one thread end in the reverse
    // order of their start, on that thread.
    class Scope {
    public:
        explicit Scope(ThreadContext context);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        std::shared_ptr<const void> m_previous;
        std::thread::id m_thread;
    };

    // Adds `value` to the calling thread's entries (hiding an entry of the
    // same type) for this object's lifetime; ends like a Scope.
    template<class T>
    class Enter {
    public:
        explicit Enter(std::shared_ptr<T> value)
            : m_scope(current().with(tagOf<T>(), std::move(value)))
        {
        }

    private:
        Scope m_scope;
    };

private:
    struct Node;
    template<class T>
    static const void* tagOf()
    {
        // One address per type: the tag itself never changes.
        static const char tag = 0;
        return &tag;
    }
    std::shared_ptr<void> findTagged(const void* tag) const;
    ThreadContext with(const void* tag, std::shared_ptr<void> value) const;

    std::shared_ptr<const Node> m_head;
};

// `fn`, to run under the calling thread's entries wherever it runs.
std::function<void()> withThreadContext(std::function<void()> fn);

} // namespace core
