#pragma once

// The one Latin font the display tests draw with: it is on every machine the
// suite runs on, and its metrics are what the tests' sizes were chosen for.
inline constexpr const char* kFont = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
