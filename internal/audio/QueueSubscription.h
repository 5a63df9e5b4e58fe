#pragma once

#include <memory>

#include "internal/core/BoundedQueue.h"
#include "internal/core/Subscription.h"

namespace audio {

// A subscriber's queue and its registration: the subscription ends (the
// queue is closed and no longer offered to) when it is destroyed or
// unsubscribed; ending it again does nothing. Move-only.
template<class T>
struct QueueSubscription {
    std::shared_ptr<core::BoundedQueue<T>> queue;
    core::Subscription registration;

    void unsubscribe() { registration.reset(); }
};

} // namespace audio
