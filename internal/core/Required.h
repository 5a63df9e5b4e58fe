#pragma once

#include <cstdio>
#include <cstdlib>

namespace core {

// A collaborator a part cannot work without (the application context's clock
// or task runner): a missing one is a wiring fault, stopped where the part is
// built rather than papered over with a process-wide stand-in.
template<class T>
T& required(T* p, const char* what)
{
    if (!p) {
        std::fprintf(stderr, "built without %s\n", what);
        std::abort();
    }
    return *p;
}

} // namespace core
