/*
 * Keeps a thread's entries as an immutable linked list whose head is thread-local. with() puts a
 * node in front of the shared tail, so snapshots taken earlier stay as they were, and Scope swaps
 * a head in and later puts the former one back. withThreadContext() ties a snapshot to a function
 * for use on another thread.
 */
#include "internal/core/ThreadContext.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace core {

struct ThreadContext::Node {
    const void* tag;
    std::shared_ptr<void> value;
    std::shared_ptr<const Node> next;
};

namespace {
// Set only by scopes on this thread, or by a task start carrying its
// starter's entries over.
thread_local std::shared_ptr<const void> t_head;
}

ThreadContext ThreadContext::current()
{
    ThreadContext c;
    c.m_head = std::static_pointer_cast<const Node>(t_head);
    return c;
}

std::shared_ptr<void> ThreadContext::findTagged(const void* tag) const
{
    // The newest node comes first: after two entries with the same tag, the second is found until
    // its scope ends.
    for (const Node* n = m_head.get(); n; n = n->next.get())
        if (n->tag == tag)
            return n->value;
    return nullptr;
}

ThreadContext ThreadContext::with(const void* tag, std::shared_ptr<void> value) const
{
    ThreadContext c;
    c.m_head = std::make_shared<const Node>(Node { tag, std::move(value), m_head });
    return c;
}

ThreadContext::Scope::Scope(ThreadContext context)
    : m_previous(std::exchange(t_head, std::move(context.m_head)))
    , m_thread(std::this_thread::get_id())
{
}

ThreadContext::Scope::~Scope()
{
    if (std::this_thread::get_id() != m_thread) {
        // Restoring here would hand this thread another thread's entries.
        std::fputs("core::ThreadContext scope ended off the thread it started on\n", stderr);
        std::abort();
    }
    t_head = std::move(m_previous);
}

std::function<void()> withThreadContext(std::function<void()> fn)
{
    auto context = ThreadContext::current();
    // With no entries `fn` comes back unwrapped, so it runs under whatever entries its thread has
    // then.
    if (context.empty() || !fn)
        return fn;
    // The wrapper shares ownership of the entries and keeps them alive as long as it exists.
    return [context = std::move(context), fn = std::move(fn)] {
        ThreadContext::Scope scope(context);
        fn();
    };
}

} // namespace core
