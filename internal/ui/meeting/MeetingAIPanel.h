#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/ui/meeting/MeetingAIHistory.h"
#include "internal/ui/meeting/MeetingAIPanelPort.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Application.h"
#include "toolkit/Window.h"

// The meeting AI console "会议 AI 控制台": the operator picks a recent
// sentence or translation, corrects it, and the changed words become
// anonymous corrections, hot words, replacement rules or meeting terms.
// Everything runs on the UI thread; the only other work is a clock tick
// that posts the once-a-second refresh.
namespace ui {

struct MeetingAIPanelParts {
    std::shared_ptr<MeetingAIHistory> History; // required
    UITaskQueue* Enqueue = nullptr;            // required: where the refresh runs
    core::Clock* clock = nullptr;              // required: ticks the refresh
    std::shared_ptr<MeetingAIPanelPort> port;  // required
};

// A new console window, laid out, not yet shown. Its refresh ends when it
// closes.
std::shared_ptr<toolkit::Window> createMeetingAIPanel(toolkit::Application& app, MeetingAIPanelParts deps);

} // namespace ui
