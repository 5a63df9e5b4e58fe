#pragma once

#include <functional>
#include <utility>

// A registration that ends itself: whoever registers a listener keeps the
// subscription, and the listener is removed when the subscription goes (or
// at reset), never by a removal written by hand. Move-only; a moved-from or
// reset subscription removes nothing. The removal runs on the thread that
// destroys or resets it.
namespace core {

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> remove)
        : m_remove(std::move(remove))
    {
    }
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept
        : m_remove(std::exchange(other.m_remove, nullptr))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_remove = std::exchange(other.m_remove, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Removes the listener now; a second call does nothing.
    void reset()
    {
        if (auto remove = std::exchange(m_remove, nullptr))
            remove();
    }
    explicit operator bool() const { return static_cast<bool>(m_remove); }

private:
    std::function<void()> m_remove;
};

} // namespace core
