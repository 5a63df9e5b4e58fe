#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Subscription.h"
#include "internal/core/Task.h"
#include "internal/core/ThreadContext.h"

namespace core {

class Event;

// The one bound on the quit of a process. The first request to quit, from
// whatever source (closing the console, the test channel, a signal, a lost
// display), arms it, also while the program is still starting; `bound`
// later on the clock it passes, whatever the program is doing then, on a
// thread of its own. The owners of tasks keep no bound of their own: they
// ask their tasks to stop and wait for them, in the quit's order, and a wait
// ends early only when the deadline passes.
//
// When it passes, the hooks run (the latest registered first: the stores
// are written, the fault goes to the diagnostics log), then the end: by
// default the fault's line on standard error and the process's end with
// status 1. A test's end may return instead; every waitFor then returns
// (a plain join that is only listed does not), and an owner whose task is
// still running frees nothing it uses (endNow).
//
// What the quit waits for is listed while it waits (waitFor, listing); the
// fault names what is listed as the deadline passes.
//
// Threads: any. The hooks, the end and the name functions of waitFor run
// on the deadline's thread; a name function must not wait for anything a
// task may hold.
//
// Held in a shared_ptr (the application context holds it so): listings and
// the deadline's thread keep it while they need it.
class QuitDeadline : public std::enable_shared_from_this<QuitDeadline> {
public:
    struct Fault {
        // What asked for the quit first.
        std::string source;
        Duration bound {};
        // What did not stop, in the order it was listed.
        std::vector<std::string> running;
        // "fatal: ..." (without a line break).
        std::string line() const;
    };
    using End = std::function<void(const Fault&)>;
    // The program's end: the fault's line on standard error, status 1.
    [[noreturn]] static void endProcess(const Fault& fault);

    QuitDeadline(Clock& clock, Duration bound, End end = endProcess);
    // A deadline that has not passed never will.
    ~QuitDeadline();
    QuitDeadline(const QuitDeadline&) = delete;
    QuitDeadline& operator=(const QuitDeadline&) = delete;

    // Arms the deadline at the first call (true); later calls change
    // nothing.
    bool arm(std::string_view source);
    bool armed() const;
    bool passed() const;
    Duration bound() const { return m_bound; }
    Clock& clock() const { return m_clock; }
    // Cancelled when the deadline passes: for calls that wait on a
    // core::Context.
    const Context& context() const { return m_context; }

    // Runs when the deadline passes, before the end, for as long as the
    // subscription lives; removing it waits for a hook that runs.
    Subscription atExpiry(std::function<void(const Fault&)> hook);

    // Waits until `wake` is set or the deadline has passed; meanwhile what
    // `names` returns is listed. On the main thread the wait serves
    // main-thread calls (core::Event). The caller then looks at what it
    // waited for: once the deadline passed (a test's end returned), it may
    // still be running.
    void waitFor(const std::shared_ptr<Event>& wake, std::function<std::vector<std::string>()> names);
    void waitFor(const std::shared_ptr<Event>& wake, std::string name);

    struct Entry;
    // Lists `name` while it lives: work that runs on the waiting thread
    // itself, or a start that cannot hear the quit yet.
    class Listing {
    public:
        Listing() = default;
        Listing(Listing&&) noexcept = default;
        Listing& operator=(Listing&&) noexcept = default;
        ~Listing();

    private:
        friend class QuitDeadline;
        std::shared_ptr<QuitDeadline> m_deadline;
        std::shared_ptr<Entry> m_entry;
    };
    [[nodiscard]] Listing listing(std::string name);

    // What is listed now, in order.
    std::vector<std::string> running() const;

    // An owner going while a task of its own still runs (only after a test's
    // end returned): the fault's line and the process's end, nothing freed.
    // `deadline` (null: none) gives the fault its request.
    [[noreturn]] static void endNow(const QuitDeadline* deadline, std::vector<std::string> running);

    // What a thread's context holds of the deadline: never its life, which
    // stays its owner's (tasks carry their starter's context for as long as
    // they live).
    struct Entered {
        std::weak_ptr<QuitDeadline> deadline;
    };
    // Entered into a thread's context, so that owners built on that thread
    // and tasks started from it find the deadline.
    class Scope {
    public:
        explicit Scope(const std::shared_ptr<QuitDeadline>& deadline)
            : m_enter(std::make_shared<Entered>(Entered { deadline }))
        {
        }

    private:
        ThreadContext::Enter<Entered> m_enter;
    };

private:
    std::shared_ptr<Entry> add(std::shared_ptr<Event> wake, std::function<std::vector<std::string>()> names);
    void remove(const std::shared_ptr<Entry>& entry);
    void expire();
    std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Entry>>& entries) const;

    Clock& m_clock;
    const Duration m_bound;
    const End m_end;
    Context m_context;

    mutable std::mutex m_mu;
    bool m_armed = false;
    bool m_passed = false;
    std::string m_source;
    std::vector<std::shared_ptr<Entry>> m_entries;

    // Held while the hooks run, so a removal waits for a running hook.
    std::mutex m_hooksMu;
    std::vector<std::pair<std::uint64_t, std::function<void(const Fault&)>>> m_hooks;
    std::uint64_t m_nextHook = 0;

    // Sleeps until the deadline, then lets it pass.
    Task m_thread;
};

// The deadline the calling thread works under (null: none; waits then have
// no end but their own).
std::shared_ptr<QuitDeadline> currentQuitDeadline();

} // namespace core
