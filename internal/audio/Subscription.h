#pragma once

#include <functional>
#include <memory>

#include "internal/core/BoundedQueue.h"

namespace audio {

// A subscriber's queue and the operation that ends the subscription (it
// closes the queue; calling it again does nothing).
template<class T>
struct Subscription {
    std::shared_ptr<core::BoundedQueue<T>> queue;
    std::function<void()> unsubscribe;
};

} // namespace audio
