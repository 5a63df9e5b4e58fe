#pragma once

#include <functional>
#include <map>

#include "internal/ui/stream/SourceStreamModel.h"

namespace ui {

// Frame callbacks that run when the owner says so: tests and benchmarks step
// the displays' animation frame by frame without a toolkit driver.
class ManualStreamFrames final : public StreamFrames {
public:
    int addFrameCallback(std::function<void()> fn) override
    {
        m_fns.emplace(++m_next, std::move(fn));
        return m_next;
    }
    void removeFrameCallback(int id) override { m_fns.erase(id); }
    // Runs every registered callback once (a callback may add or remove
    // callbacks; those changes count from the next frame).
    void frame()
    {
        auto fns = m_fns;
        for (auto& [id, fn] : fns)
            fn();
    }
    std::size_t registered() const { return m_fns.size(); }

private:
    std::map<int, std::function<void()>> m_fns;
    int m_next = 0;
};

} // namespace ui
