#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ui {

// The trimmed source name of a UI task; an empty one is "generic".
std::string uiSourceName(std::string_view source);

// Per-source counts of posted, run and dropped UI tasks, for the diagnostics
// ticker. Tables are never cleared. One lock guards the three tables and no
// other lock is taken while it is held.
class UISourceStats {
public:
    void addEnqueued(std::string_view source);
    void addExecuted(std::string_view source);
    void addDropped(std::string_view source);

    // "name e=%d x=%d d=%d" rows of the busiest sources (most posts first,
    // ties by name), at most n rows (n <= 0: one), joined by " | ".
    std::string topSummary(int n) const;

private:
    using Table = std::map<std::string, std::uint64_t, std::less<>>;
    void add(Table& table, std::string_view source);

    mutable std::mutex m_mu;
    Table m_enqueued;
    Table m_executed;
    Table m_dropped;
};

std::shared_ptr<UISourceStats> newUISourceStats();

} // namespace ui
