/*
 * Carries failure as a value: a function returns either its result or an Error, which fail()
 * wraps. TRY passes the error on to the enclosing function's caller, while MUST prints it and
 * aborts; on success both take the value out through detail::releaseValue. Each macro evaluates
 * its expression once, into a local, and relies on GNU statement expressions.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <utility>

#include "internal/core/Error.h"

namespace core {

template<class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(const Error& e) { return std::unexpected(e); }

namespace detail {
// The result is an rvalue reference into r; the statement expression in the macros makes a value
// of it before their local is destroyed. This also lets move-only types through. A void result has
// nothing to dereference, hence the branch.
template<class T>
decltype(auto) releaseValue(std::expected<T, Error>&& r)
{
    if constexpr (std::is_void_v<T>)
        return;
    else
        return std::move(*r);
}
[[noreturn]] inline void mustFailed(const Error& e, const char* expr, const char* file, int line)
{
    std::fprintf(stderr, "MUST(%s) failed at %s:%d: %s\n", expr, file, line, e.message().c_str());
    std::abort();
}
}

} // namespace core

// Propagates the error of a std::expected<T, core::Error>, else yields its value.
#define TRY(expr)                                                          \
    __extension__({                                                        \
        auto _try_r = (expr);                                              \
        if (!_try_r.has_value()) [[unlikely]]                              \
            return std::unexpected(std::move(_try_r).error());             \
        ::core::detail::releaseValue(std::move(_try_r));                   \
    })

// For results whose failure can only mean a bug.
#define MUST(expr)                                                                      \
    __extension__({                                                                     \
        auto _must_r = (expr);                                                          \
        if (!_must_r.has_value()) [[unlikely]]                                          \
            ::core::detail::mustFailed(_must_r.error(), #expr, __FILE__, __LINE__);     \
        ::core::detail::releaseValue(std::move(_must_r));                               \
    })
