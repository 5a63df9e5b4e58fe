#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "internal/core/Clock.h"
#include "internal/core/Error.h"

namespace core {

inline const Error ErrCanceled { "context canceled" };
inline const Error ErrDeadlineExceeded { "context deadline exceeded" };

// Cancellation and a deadline that cross calls: a stop source plus an optional
// deadline on a Clock. Children are cancelled with their parent; a child's
// deadline is never later than its parent's. Copies share state.
class Context {
public:
    // A context that is never cancelled and has no deadline.
    static Context background(Clock& clock = Clock::steady());

    Context withCancel() const;
    Context withDeadline(TimePoint deadline) const;
    Context withTimeout(Duration d) const;

    void cancel() const;
    // Cancelled, or past the deadline.
    bool done() const;
    // ErrCanceled, ErrDeadlineExceeded, or the empty error while live.
    Error err() const;
    std::optional<TimePoint> deadline() const;
    // Requested on cancel. A deadline does not request it by itself: waits
    // use sleepUntil(min(deadline, t), token()) or waitDone().
    std::stop_token token() const;
    Clock& clock() const;

    // Sleeps for d unless the context ends first. False when it ended.
    bool sleepFor(Duration d) const;
    // Time left before the deadline (nullopt without one).
    std::optional<Duration> remaining() const;

private:
    struct State;
    explicit Context(std::shared_ptr<State> s)
        : m_state(std::move(s))
    {
    }
    std::shared_ptr<State> m_state;
};

} // namespace core
