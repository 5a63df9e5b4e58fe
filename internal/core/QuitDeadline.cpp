/*
 * Limits how long a quit may take. The first arm() starts a thread that sleeps until the deadline
 * and then runs expire(), which marks it passed, collects the names of what is still listed,
 * cancels the context, runs the hooks and calls the end. waitFor() and listing() add the entries
 * those names come from and take them out again when the work is over. m_mu guards the flags, the
 * source and the entries; the hooks have a mutex of their own.
 */
#include "internal/core/QuitDeadline.h"

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

#include "internal/core/Format.h"
#include "internal/core/MainThread.h"
#include "internal/core/Strings.h"

namespace core {

// One listed piece of work. A null wake marks an entry that is only named, with no wait for
// expire() to end.
struct QuitDeadline::Entry {
    // Set when the deadline passes (waits only).
    std::shared_ptr<Event> wake;
    std::function<std::vector<std::string>()> names;
};

std::string QuitDeadline::Fault::line() const
{
    // Both parts are optional: a zero bound leaves out the time and an empty source the
    // parentheses. With neither, tasks a and b give "fatal: 2 task(s) did not stop (a, b); ...".
    std::string when;
    if (bound > Duration {})
        when = sprintf(" within %s of the quit's request", bound);
    if (!source.empty())
        when += " (" + source + ")";
    if (running.empty())
        return sprintf("fatal: the quit did not end%s; the program ends without freeing what it uses", when);
    return sprintf("fatal: %d task(s) did not stop (%s)%s; the program ends without freeing what they use",
        static_cast<int>(running.size()), join(running, ", "), when);
}

void QuitDeadline::endProcess(const Fault& fault)
{
    // One write: nothing else of the process may run in between.
    const std::string line = fault.line() + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    // Skips destructors and exit handlers, which could free what a running task still uses.
    std::_Exit(1);
}

QuitDeadline::QuitDeadline(Clock& clock, Duration bound, End end)
    : m_clock(clock)
    , m_bound(bound)
    , m_end(end ? std::move(end) : End(endProcess))
    , m_context(Context::background(clock).withCancel())
{
}

QuitDeadline::~QuitDeadline()
{
    // The thread's function holds a bare this, so it must have ended before the members go.
    m_thread.requestStop();
    m_thread.join();
}

bool QuitDeadline::arm(std::string_view source)
{
    std::lock_guard lk(m_mu);
    if (m_armed)
        return false;
    m_armed = true;
    m_source = std::string(source);
    // Fixed at the first request, so asking again does not extend the time.
    const TimePoint at = m_clock.now() + m_bound;
    m_thread = goNamed("quit_deadline", [this, at](std::stop_token stop) {
        if (m_clock.sleepUntil(at, stop))
            expire();
    });
    return true;
}

bool QuitDeadline::armed() const
{
    std::lock_guard lk(m_mu);
    return m_armed;
}

bool QuitDeadline::passed() const
{
    std::lock_guard lk(m_mu);
    return m_passed;
}

Subscription QuitDeadline::atExpiry(std::function<void(const Fault&)> hook)
{
    std::lock_guard lk(m_hooksMu);
    const std::uint64_t id = m_nextHook++;
    m_hooks.emplace_back(id, std::move(hook));
    // Holds the deadline weakly, so a subscription may outlive it. The hook is found by id because
    // earlier removals shift positions.
    return Subscription([weak = weak_from_this(), id] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lk(self->m_hooksMu);
        std::erase_if(self->m_hooks, [id](const auto& h) { return h.first == id; });
    });
}

std::shared_ptr<QuitDeadline::Entry> QuitDeadline::add(std::shared_ptr<Event> wake,
    std::function<std::vector<std::string>()> names)
{
    auto e = std::make_shared<Entry>();
    e->wake = std::move(wake);
    e->names = std::move(names);
    std::lock_guard lk(m_mu);
    // Checked under the lock that expire() sets m_passed in: a wait either is in m_entries for
    // expire() to wake, or is refused here and never begins. Entries without a wake are still
    // accepted.
    if (m_passed && e->wake)
        return nullptr;
    m_entries.push_back(e);
    return e;
}

void QuitDeadline::remove(const std::shared_ptr<Entry>& entry)
{
    std::lock_guard lk(m_mu);
    std::erase(m_entries, entry);
}

void QuitDeadline::waitFor(const std::shared_ptr<Event>& wake, std::function<std::vector<std::string>()> names)
{
    auto entry = add(wake, std::move(names));
    if (!entry)
        return;
    wake->wait();
    remove(entry);
}

void QuitDeadline::waitFor(const std::shared_ptr<Event>& wake, std::string name)
{
    waitFor(wake, [name = std::move(name)] { return std::vector<std::string> { name }; });
}

QuitDeadline::Listing QuitDeadline::listing(std::string name)
{
    Listing l;
    l.m_deadline = shared_from_this();
    l.m_entry = add(nullptr, [name = std::move(name)] { return std::vector<std::string> { name }; });
    return l;
}

QuitDeadline::Listing::~Listing()
{
    // A default or moved-from listing holds null pointers and removes nothing.
    if (m_deadline && m_entry)
        m_deadline->remove(m_entry);
}

std::vector<std::string> QuitDeadline::namesOf(const std::vector<std::shared_ptr<Entry>>& entries) const
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        for (auto& n : e->names())
            names.push_back(std::move(n));
    return names;
}

std::vector<std::string> QuitDeadline::running() const
{
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lk(m_mu);
        // The copies share ownership, so an entry removed meanwhile stays valid while its names
        // are read.
        entries = m_entries;
    }
    return namesOf(entries);
}

void QuitDeadline::expire()
{
    Fault fault;
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lk(m_mu);
        m_passed = true;
        entries = m_entries;
        fault.source = m_source;
    }
    fault.bound = m_bound;
    // Called without the lock: a name function may take its owner's.
    fault.running = namesOf(entries);
    // Comes after the names are collected, so a task that stops because of the cancellation is
    // still named in the fault.
    m_context.cancel();
    {
        // Held around the hooks, so a hook must not add a hook or drop a subscription of this
        // deadline: the mutex is not recursive.
        std::lock_guard lk(m_hooksMu);
        for (auto it = m_hooks.rbegin(); it != m_hooks.rend(); ++it)
            (void)runCatching([&] { it->second(fault); });
    }
    m_end(fault);
    // A test's end returned: every wait ends, also those that began since.
    {
        std::lock_guard lk(m_mu);
        entries = m_entries;
    }
    for (const auto& e : entries)
        if (e->wake)
            e->wake->set();
}

void QuitDeadline::endNow(const QuitDeadline* deadline, std::vector<std::string> running)
{
    Fault fault;
    if (deadline) {
        std::lock_guard lk(deadline->m_mu);
        fault.source = deadline->m_source;
        fault.bound = deadline->m_bound;
    }
    // The names come from the caller, not from m_entries, and endProcess is called directly, so
    // neither the hooks nor a custom end run.
    fault.running = std::move(running);
    endProcess(fault);
}

std::shared_ptr<QuitDeadline> currentQuitDeadline()
{
    const auto entered = ThreadContext::current().find<QuitDeadline::Entered>();
    // Null also when the context still has its entry but the deadline's owners have let it go.
    return entered ? entered->deadline.lock() : nullptr;
}

} // namespace core
