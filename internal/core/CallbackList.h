#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "internal/core/Subscription.h"

namespace core {

// Callbacks registered for as long as their subscriptions are kept. A call
// runs those registered when it starts, in registration order; one whose
// subscription ended meanwhile (an earlier callback destroyed its owner) is
// not run, and one added meanwhile runs from the next call. The
// subscriptions hold the list weakly, so they may outlive it. One thread.
template <typename... Args>
class CallbackList {
public:
    using Callback = std::function<void(Args...)>;

    Subscription add(Callback fn)
    {
        const int id = m_state->next++;
        m_state->callbacks.emplace(id, std::move(fn));
        return Subscription([weak = std::weak_ptr<State>(m_state), id] {
            if (auto state = weak.lock())
                state->callbacks.erase(id);
        });
    }

    // `call(callback)` for each callback still registered.
    template <typename Call>
    void each(Call&& call) const
    {
        // Kept alive: a callback may destroy the list's owner.
        auto state = m_state;
        const int end = state->next;
        for (auto it = state->callbacks.begin(); it != state->callbacks.end() && it->first < end;) {
            const int id = it->first;
            // A copy: the callback may end its own subscription while it runs.
            Callback fn = it->second;
            if (fn)
                call(fn);
            it = state->callbacks.upper_bound(id);
        }
    }

    void operator()(Args... args) const
    {
        each([&](const Callback& fn) { fn(args...); });
    }

    std::size_t size() const { return m_state->callbacks.size(); }
    bool empty() const { return m_state->callbacks.empty(); }

private:
    struct State {
        std::map<int, Callback> callbacks;
        int next = 1;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace core
