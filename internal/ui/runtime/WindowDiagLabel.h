#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// The table that names windows in diagnostics lines ("main", "speaker",
// "translation:英语" ...). The application context owns the program's one;
// windows are keyed by an opaque pointer (the toolkit window object) and
// entries are never removed. Any thread.
namespace ui {

class WindowDiagLabels {
public:
    // Stores `label` for `window`, replacing an earlier one. An absent window
    // or an empty label changes nothing.
    void set(const void* window, std::string_view label);
    // "nil" for an absent window, "unknown" for one never registered.
    std::string of(const void* window) const;

private:
    mutable std::shared_mutex m_mu;
    std::unordered_map<const void*, std::string> m_labels;
};

// The names the rest of the code uses, as thin calls on a table.
inline void setWindowDiagLabel(WindowDiagLabels& labels, const void* window, std::string_view label)
{
    labels.set(window, label);
}
inline std::string windowDiagLabel(const WindowDiagLabels& labels, const void* window) { return labels.of(window); }

} // namespace ui
