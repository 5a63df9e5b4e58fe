#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace core {

// A hook has one owner, the place that joins the two sides it connects: a
// second set would silently replace the first owner's behaviour, so debug
// builds stop there and name the hook.
template<class Hook, class Fn>
void setOnce(Hook& hook, Fn&& fn, const char* what)
{
#ifndef NDEBUG
    if (hook) {
        std::fprintf(stderr, "%s is set twice\n", what);
        std::abort();
    }
#endif
    hook = std::forward<Fn>(fn);
}

} // namespace core
