#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

namespace core {

// An error value: a message plus an optional cause. Copies share one node, so
// a sentinel keeps its identity however often it is copied, wrapped or
// returned: `err.is(ErrX)` walks the cause chain comparing nodes, never
// messages.
class Error {
public:
    // The empty error. Only useful as a placeholder; `ok()` tells it apart.
    Error() = default;
    explicit Error(std::string message);

    // A wrapped error whose message is `message` (usually the context text
    // followed by the cause's message) and which stays identifiable as `cause`.
    Error(std::string message, const Error& cause);

    // An error carrying typed detail (for example an HTTP failure's status).
    template<class T>
    static Error withDetail(std::string message, T detail)
    {
        Error e(std::move(message));
        std::const_pointer_cast<Node>(e.m_node)->detail = std::move(detail);
        return e;
    }

    const std::string& message() const;
    const char* what() const { return message().c_str(); }
    bool ok() const { return m_node == nullptr; }

    // True when this error or any error it wraps is `sentinel`.
    bool is(const Error& sentinel) const;

    // A wrapped error (see the two-argument constructor) that carries detail.
    template<class T>
    static Error withDetail(std::string message, const Error& cause, T detail)
    {
        Error e(std::move(message), cause);
        std::const_pointer_cast<Node>(e.m_node)->detail = std::move(detail);
        return e;
    }

    // The cause this error wraps, or the empty error.
    Error cause() const;

    // The first detail of type T found along the cause chain.
    template<class T>
    const T* detail() const
    {
        for (auto n = m_node.get(); n; n = n->cause.get()) {
            if (auto p = std::any_cast<T>(&n->detail))
                return p;
        }
        return nullptr;
    }

    friend bool operator==(const Error& a, const Error& b) { return a.m_node == b.m_node; }

private:
    struct Node {
        std::string message;
        std::shared_ptr<const Node> cause;
        std::any detail;
    };
    std::shared_ptr<const Node> m_node;
};

// "context: cause" that stays identifiable as `cause` (the Go "%w" idiom).
Error wrap(std::string_view context, const Error& cause);

} // namespace core
