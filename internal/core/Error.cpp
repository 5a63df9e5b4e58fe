/*
 * Errors are chains of shared const nodes, each pointing to its cause. Wrapping puts a new node in
 * front and shares the rest, so a search by node address still finds the original sentinel.
 */
#include "internal/core/Error.h"

namespace core {

Error::Error(std::string message)
    : m_node(std::make_shared<Node>(Node { std::move(message), nullptr, {} }))
{
}

Error::Error(std::string message, const Error& cause)
    : m_node(std::make_shared<Node>(Node { std::move(message), cause.m_node, {} }))
{
}

const std::string& Error::message() const
{
    static const std::string empty;
    return m_node ? m_node->message : empty;
}

bool Error::is(const Error& sentinel) const
{
    // The empty error has no node to search for, so it matches only another empty error.
    if (!sentinel.m_node)
        return !m_node;
    for (auto n = m_node.get(); n; n = n->cause.get()) {
        if (n == sentinel.m_node.get())
            return true;
    }
    return false;
}

Error Error::cause() const
{
    Error e;
    if (m_node)
        e.m_node = m_node->cause;
    return e;
}

Error wrap(std::string_view context, const Error& cause)
{
    std::string msg(context);
    if (!msg.empty())
        msg += ": ";
    msg += cause.message();
    return Error(std::move(msg), cause);
}

} // namespace core
