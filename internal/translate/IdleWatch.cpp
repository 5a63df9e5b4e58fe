/*
 * Cancels a context once a set time passes without a kick. Each kick replaces the running timer,
 * and the state lives in a shared object so that a late timer callback can find out whether it
 * still counts.
 */
#include "internal/translate/IdleWatch.h"

#include <mutex>

namespace translate {

struct IdleWatch::State {
    State(core::Context c, core::Duration l)
        : ctx(std::move(c))
        , limit(l)
    {
    }

    core::Context ctx;
    core::Duration limit;
    std::mutex mu;
    core::Timer timer;
    std::uint64_t generation = 0;
    bool stopped = false;
    bool fired = false;

    void arm(const std::shared_ptr<State>& self)
    {
        // Called with mu held.
        timer.cancel();
        // A callback already under way when its timer is cancelled sees a newer generation and
        // does nothing.
        std::uint64_t gen = ++generation;
        // A weak pointer avoids a cycle, as the state owns the timer that holds this callback.
        std::weak_ptr<State> weak = self;
        timer = ctx.clock().after(limit, [weak, gen] {
            auto s = weak.lock();
            if (!s)
                return;
            {
                std::lock_guard lock(s->mu);
                if (s->stopped || s->generation != gen)
                    return;
                s->fired = true;
            }
            // Cancelled after the lock is released, so that code run by the cancellation can call
            // back into the watch.
            s->ctx.cancel();
        });
    }
};

IdleWatch::IdleWatch(core::Context ctx, core::Duration limit)
    : m_state(std::make_shared<State>(std::move(ctx), limit))
{
}

IdleWatch::~IdleWatch() { stop(); }

void IdleWatch::kick()
{
    std::lock_guard lock(m_state->mu);
    // Once stopped or fired, the watch cannot be started again.
    if (!m_state->stopped && !m_state->fired)
        m_state->arm(m_state);
}

void IdleWatch::kick(core::Duration limit)
{
    std::lock_guard lock(m_state->mu);
    m_state->limit = limit;
    if (!m_state->stopped && !m_state->fired)
        m_state->arm(m_state);
}

void IdleWatch::stop()
{
    std::lock_guard lock(m_state->mu);
    m_state->stopped = true;
    m_state->timer.cancel();
}

bool IdleWatch::fired() const
{
    std::lock_guard lock(m_state->mu);
    return m_state->fired;
}

} // namespace translate
