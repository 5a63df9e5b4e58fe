#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace ui {

// A process-wide cache with a fixed limit. Readers share a lock; a store of
// a new key that pushes the count past the limit first drops half of the
// entries, in the map's own (arbitrary) order. Values are returned by copy
// (or shared pointer), so dropping never frees what a reader still uses.
template<class V>
class OverlayBoundedCache {
public:
    explicit OverlayBoundedCache(std::size_t limit)
        : m_limit(limit)
    {
    }

    std::optional<V> get(const std::string& key) const
    {
        std::shared_lock lock(m_mu);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return std::nullopt;
        return it->second;
    }

    void store(const std::string& key, V value)
    {
        std::unique_lock lock(m_mu);
        if (m_map.find(key) == m_map.end()) {
            ++m_counter;
            if (m_counter > m_limit) {
                std::size_t drop = m_counter / 2;
                for (auto it = m_map.begin(); it != m_map.end() && drop > 0; --drop, --m_counter)
                    it = m_map.erase(it);
            }
        }
        m_map.insert_or_assign(key, std::move(value));
    }

    void clear()
    {
        std::unique_lock lock(m_mu);
        m_map.clear();
        m_counter = 0;
    }

    std::size_t size() const
    {
        std::shared_lock lock(m_mu);
        return m_map.size();
    }

private:
    mutable std::shared_mutex m_mu;
    std::unordered_map<std::string, V> m_map;
    std::size_t m_counter = 0;
    std::size_t m_limit;
};

} // namespace ui
