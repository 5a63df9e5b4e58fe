#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/BoundedQueue.h"

// Waiting on what an engine hands back, in real time and bounded, so a
// broken engine fails a test instead of hanging it.
namespace engine_test {

using namespace std::chrono_literals;

// `s` written `n` times: payloads of a chosen size.
inline std::string repeat(const char* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Everything until the queue closes.
template<class T>
std::vector<T> drain(core::BoundedQueue<T>& q, std::chrono::seconds timeout = 10s)
{
    std::vector<T> out;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (auto v = q.popUntil(until))
        out.push_back(std::move(*v));
    EXPECT_TRUE(q.closed()) << "queue did not close in time";
    return out;
}

// Polls `cond` until it holds.
inline bool eventually(const std::function<bool()>& cond, std::chrono::seconds timeout = 10s)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (cond())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

} // namespace engine_test
