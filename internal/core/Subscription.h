#pragma once

#include <functional>
#include <utility>

namespace core {

// A registration that ends itself: the listener, queue or watcher it stands
// for is removed when the subscription is destroyed or reset, so nothing
// registered can outlive its owner. Move-only; the removal runs once. The
// subject hands out the removal and holds itself weakly in it, so a
// subscription may outlive its subject.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> remove) : m_remove(std::move(remove)) { }
    Subscription(Subscription&& other) noexcept : m_remove(std::exchange(other.m_remove, {})) { }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_remove = std::exchange(other.m_remove, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Ends the registration now; later calls do nothing.
    void reset()
    {
        if (auto remove = std::exchange(m_remove, {}))
            remove();
    }
    explicit operator bool() const { return static_cast<bool>(m_remove); }

private:
    std::function<void()> m_remove;
};

} // namespace core
