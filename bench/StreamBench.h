#pragma once

// What the streaming-display benches share: frame callbacks that never run,
// and the subtitle style they measure with.
#include <functional>
#include <string>

#include "internal/ui/stream/SourceStreamModel.h"

namespace benchutil {

// Animation frames are not run: only content and layout are measured.
class IdleFrames final : public ui::StreamFrames {
public:
    core::Subscription addFrameCallback(std::function<void()>) override { return core::Subscription([] { }); }
};

// 36 px text in three lines with a shadow, on black, in the given font.
inline ui::SourceStreamStyle subtitleBenchStyle(std::string fontPath)
{
    ui::SourceStreamStyle s;
    s.backgroundColor = { 0, 0, 0, 255 };
    s.textSize = 36;
    s.visibleLines = 3;
    s.shadowEnabled = true;
    s.shadowColor = { 0, 0, 0, 220 };
    s.shadowOffsetX = s.shadowOffsetY = 2;
    s.fontPath = std::move(fontPath);
    return s;
}

} // namespace benchutil
