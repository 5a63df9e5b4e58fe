#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <typeinfo>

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

    // A child carrying `value`, found by its type: request-scoped data that
    // travels with a call through layers that do not know it (Go's
    // context.WithValue with the type as key). The nearest value wins.
    template<class T>
    Context withValue(std::shared_ptr<const T> value) const
    {
        return withValueErased(typeid(T), std::move(value));
    }
    // The value of type T carried by this context or an ancestor, else null.
    template<class T>
    std::shared_ptr<const T> value() const
    {
        return std::static_pointer_cast<const T>(valueErased(typeid(T)));
    }

private:
    Context withValueErased(const std::type_info& type, std::shared_ptr<const void> value) const;
    std::shared_ptr<const void> valueErased(const std::type_info& type) const;

    struct State;
    explicit Context(std::shared_ptr<State> s)
        : m_state(std::move(s))
    {
    }
    std::shared_ptr<State> m_state;
};

} // namespace core
