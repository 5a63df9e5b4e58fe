#pragma once

#include <functional>

#include "internal/core/CallbackList.h"
#include "internal/ui/stream/SourceStreamModel.h"

namespace ui {

// Frame callbacks that run when the owner says so: tests and benchmarks step
// the displays' animation frame by frame without a toolkit driver.
class ManualStreamFrames final : public StreamFrames {
public:
    core::Subscription addFrameCallback(std::function<void()> fn) override { return m_fns.add(std::move(fn)); }
    // Runs every registered callback once, as the toolkit's driver does: one
    // added meanwhile runs from the next frame, one removed meanwhile not at all.
    void frame() { m_fns(); }
    std::size_t registered() const { return m_fns.size(); }

private:
    core::CallbackList<> m_fns;
};

} // namespace ui
