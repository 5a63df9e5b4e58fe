#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "internal/core/Clock.h"

namespace toolkit::test {

// A window's latest buffer swaps, oldest first: how long a change took to
// reach the screen is read from outside (the test channel) without a log
// line per frame. A fixed ring: recording never allocates.
class SwapHistory {
public:
    static constexpr std::size_t kCapacity = 256;

    void record(core::TimePoint t)
    {
        m_times[m_next] = t;
        m_next = (m_next + 1) % kCapacity;
        if (m_size < kCapacity)
            ++m_size;
    }
    std::vector<core::TimePoint> recent() const
    {
        std::vector<core::TimePoint> out;
        out.reserve(m_size);
        const std::size_t first = (m_next + kCapacity - m_size) % kCapacity;
        for (std::size_t i = 0; i < m_size; ++i)
            out.push_back(m_times[(first + i) % kCapacity]);
        return out;
    }

private:
    std::array<core::TimePoint, kCapacity> m_times {};
    std::size_t m_next = 0;
    std::size_t m_size = 0;
};

} // namespace toolkit::test
