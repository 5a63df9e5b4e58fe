/*
 * Counts UI tasks per source name and prints the busiest sources as one line. The three add
 * methods share one path, which normalises the name and then raises the count in its table under
 * the lock. topSummary copies the counts under the same lock, then sorts and formats the copy
 * without it, so posters don't wait for the formatting.
 */
#include "internal/ui/runtime/UISourceStats.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

std::string uiSourceName(std::string_view source)
{
    std::string_view s = core::trimSpace(source);
    return s.empty() ? std::string("generic") : std::string(s);
}

std::shared_ptr<UISourceStats> newUISourceStats()
{
    return std::make_shared<UISourceStats>();
}

void UISourceStats::add(Table& table, std::string_view source)
{
    // The name is built before locking, which keeps the allocation out of the critical section.
    const std::string name = uiSourceName(source);
    std::lock_guard lk(m_mu);
    ++table[name];
}

void UISourceStats::addEnqueued(std::string_view source) { add(m_enqueued, source); }
void UISourceStats::addExecuted(std::string_view source) { add(m_executed, source); }
void UISourceStats::addDropped(std::string_view source) { add(m_dropped, source); }

std::string UISourceStats::topSummary(int n) const
{
    struct Row {
        std::string name;
        std::uint64_t enqueued, executed, dropped;
    };
    std::vector<Row> rows;
    {
        std::lock_guard lk(m_mu);
        auto count = [](const Table& t, const std::string& name) -> std::uint64_t {
            auto it = t.find(name);
            return it == t.end() ? 0 : it->second;
        };
        rows.reserve(m_enqueued.size());
        // Rows come from the enqueued table, so a source counted solely as executed or dropped
        // would not appear; a count absent from the other tables reads as 0.
        for (const auto& [name, e] : m_enqueued)
            rows.push_back({ name, e, count(m_executed, name), count(m_dropped, name) });
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.enqueued != b.enqueued)
            return a.enqueued > b.enqueued;
        return a.name < b.name;
    });
    if (n <= 0)
        n = 1;
    // Cutting after the sort keeps the busiest n.
    if (rows.size() > static_cast<std::size_t>(n))
        rows.resize(static_cast<std::size_t>(n));
    std::string out;
    for (const auto& r : rows) {
        if (!out.empty())
            out += " | ";
        out += core::sprintf("%s e=%d x=%d d=%d", r.name, r.enqueued, r.executed, r.dropped);
    }
    return out;
}

} // namespace ui
