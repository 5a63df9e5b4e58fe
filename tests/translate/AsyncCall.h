#pragma once

#include <future>
#include <utility>

#include "internal/core/Context.h"

namespace translate::testing {

// A call running on its own thread while the test drives the clock. If the
// test ends early its context is cancelled, so no worker is left asleep on
// the manual clock while the test waits for it.
template<class T>
struct Pending {
    Pending(core::Context c, std::future<T> fut)
        : ctx(std::move(c))
        , f(std::move(fut))
    {
    }
    Pending(Pending&&) = default;
    core::Context ctx;
    std::future<T> f;
    T get() { return f.get(); }
    ~Pending()
    {
        if (f.valid()) {
            ctx.cancel();
            f.wait();
        }
    }
};

template<class F>
auto runAsync(const core::Context& ctx, F fn)
{
    using T = decltype(fn());
    return Pending<T>(ctx, std::async(std::launch::async, std::move(fn)));
}

} // namespace translate::testing
