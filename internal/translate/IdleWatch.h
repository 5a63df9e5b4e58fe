#pragma once

#include <memory>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"

namespace translate {

// Cancels a context when no sign of life arrives for `limit`. Nothing is
// watched until the first kick(); each kick() starts the wait anew. Runs on
// the context's clock, so tests drive it with a ManualClock.
class IdleWatch {
public:
    IdleWatch(core::Context ctx, core::Duration limit);
    ~IdleWatch();
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    void kick();
    // Starts the wait anew with a different limit.
    void kick(core::Duration limit);
    void stop();
    // The limit passed and the context was cancelled for it.
    bool fired() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace translate
