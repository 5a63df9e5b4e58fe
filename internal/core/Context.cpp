/*
 * Builds a tree of contexts in which each child state keeps its parent alive and listens for its
 * stop request. Cancellation is pushed down through stop callbacks, deadlines are narrowed when a
 * child is made, and values are found by walking up the parents. No timer runs for a deadline:
 * expiry shows when err() compares it with the clock.
 */
#include "internal/core/Context.h"

#include <algorithm>

namespace core {

struct Context::State {
    Clock* clock = nullptr;
    std::stop_source source;
    std::optional<TimePoint> deadline;
    std::shared_ptr<State> parent;
    std::optional<std::stop_callback<std::function<void()>>> link;
    const std::type_info* valueType = nullptr;
    std::shared_ptr<const void> value;
};

Context Context::background(Clock& clock)
{
    auto s = std::make_shared<State>();
    s->clock = &clock;
    return Context(std::move(s));
}

Context Context::withCancel() const
{
    auto s = std::make_shared<State>();
    s->clock = m_state->clock;
    s->deadline = m_state->deadline;
    s->parent = m_state;
    std::stop_source child = s->source;
    // If the parent is already cancelled, the callback runs inside emplace and the child starts
    // out cancelled. It captures the child's stop source and not its State, which would then own
    // itself through link and never be freed.
    s->link.emplace(m_state->source.get_token(), std::function<void()>([child]() mutable { child.request_stop(); }));
    return Context(std::move(s));
}

Context Context::withDeadline(TimePoint deadline) const
{
    Context c = withCancel();
    // With a parent deadline at 5 s, asking for 8 s still gives 5 s.
    c.m_state->deadline = m_state->deadline ? std::min(*m_state->deadline, deadline) : deadline;
    return c;
}

Context Context::withTimeout(Duration d) const { return withDeadline(m_state->clock->now() + d); }

void Context::cancel() const { m_state->source.request_stop(); }

bool Context::done() const { return !err().ok(); }

Error Context::err() const
{
    if (m_state->source.stop_requested())
        return ErrCanceled;
    if (m_state->deadline && m_state->clock->now() >= *m_state->deadline)
        return ErrDeadlineExceeded;
    return {};
}

std::optional<TimePoint> Context::deadline() const { return m_state->deadline; }

std::stop_token Context::token() const { return m_state->source.get_token(); }

Clock& Context::clock() const { return *m_state->clock; }

bool Context::sleepFor(Duration d) const
{
    TimePoint until = m_state->clock->now() + d;
    bool cut = false;
    // With 3 s left, a 5 s sleep ends at 3 s and returns false, even though the clock's own wait
    // ran in full.
    if (m_state->deadline && *m_state->deadline < until) {
        until = *m_state->deadline;
        cut = true;
    }
    bool slept = m_state->clock->sleepUntil(until, token());
    return slept && !cut;
}

std::optional<Duration> Context::remaining() const
{
    if (!m_state->deadline)
        return std::nullopt;
    return std::max(Duration {}, *m_state->deadline - m_state->clock->now());
}

Context Context::withValueErased(const std::type_info& type, std::shared_ptr<const void> value) const
{
    Context c = withCancel();
    c.m_state->valueType = &type;
    c.m_state->value = std::move(value);
    return c;
}

std::shared_ptr<const void> Context::valueErased(const std::type_info& type) const
{
    for (const State* s = m_state.get(); s; s = s->parent.get()) {
        // The first match ends the walk even if its value is null, so a null value hides an
        // ancestor's.
        if (s->valueType && *s->valueType == type)
            return s->value;
    }
    return nullptr;
}

} // namespace core
