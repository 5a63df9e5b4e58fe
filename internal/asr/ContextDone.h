#pragma once

#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "internal/core/Context.h"

namespace asr {

// Runs a function once when a context ends: when it is cancelled, or when
// its deadline passes on its own clock. Destroying the watch stops it; a
// call already running is waited for.
class ContextDoneWatch {
public:
    ContextDoneWatch(const core::Context& ctx, std::function<void()> fn)
        : m_state(std::make_shared<State>())
    {
        m_state->fn = std::move(fn);
        auto state = m_state;
        m_onCancel.emplace(ctx.token(), [state] { state->fire(); });
        if (ctx.done())
            state->fire();
        else if (auto left = ctx.remaining())
            m_timer = ctx.clock().after(*left, [state] { state->fire(); });
    }
    ~ContextDoneWatch()
    {
        m_timer.cancel();
        m_onCancel.reset();
        m_state->disarm();
    }
    ContextDoneWatch(const ContextDoneWatch&) = delete;
    ContextDoneWatch& operator=(const ContextDoneWatch&) = delete;

private:
    struct State {
        std::mutex mu;
        bool fired = false;
        std::function<void()> fn;
        void fire()
        {
            std::lock_guard lk(mu);
            if (fired || !fn)
                return;
            fired = true;
            fn();
        }
        void disarm()
        {
            std::lock_guard lk(mu);
            fn = nullptr;
        }
    };
    std::shared_ptr<State> m_state;
    std::optional<std::stop_callback<std::function<void()>>> m_onCancel;
    core::Timer m_timer;
};

} // namespace asr
