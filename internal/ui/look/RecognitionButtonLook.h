#pragma once

#include "toolkit/Geometry.h"

namespace ui {

// The recognition button's rounded background: idle, and while recognition
// runs. Recognition control only says which of the two applies.
inline constexpr toolkit::Color asrToggleIdleColor { 58, 64, 85, 255 };
inline constexpr toolkit::Color asrToggleRunningColor { 66, 135, 245, 255 };
inline constexpr float asrToggleRadius = 9;

} // namespace ui
