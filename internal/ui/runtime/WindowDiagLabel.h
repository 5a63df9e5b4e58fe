#pragma once

#include <string>
#include <string_view>

// The process-wide table that names windows in diagnostics lines ("main",
// "speaker", "translation:英语" ...). Windows are keyed by an opaque pointer
// (the toolkit window object); entries are never removed.
namespace ui {

// Stores `label` for `window`, replacing an earlier one. An absent window or
// an empty label changes nothing.
void setWindowDiagLabel(const void* window, std::string_view label);
// "nil" for an absent window, "unknown" for one never registered.
std::string windowDiagLabel(const void* window);

} // namespace ui
