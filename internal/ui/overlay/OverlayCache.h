#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace ui {

// A map read by many threads (the UI thread and the widgets'
// animation tasks) and filled rarely. Values are returned by copy (or shared
// pointer), so removing an entry never frees what a reader still uses.
template<class V>
class OverlayConcurrentMap {
public:
    std::optional<V> get(const std::string& key) const
    {
        std::shared_lock lock(m_mu);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return std::nullopt;
        return it->second;
    }
    // Keeps the first value stored under a key and returns it.
    V put(const std::string& key, V value)
    {
        std::unique_lock lock(m_mu);
        auto [it, inserted] = m_map.emplace(key, std::move(value));
        return it->second;
    }
    void erase(const std::string& key)
    {
        std::unique_lock lock(m_mu);
        m_map.erase(key);
    }
    void clear()
    {
        std::unique_lock lock(m_mu);
        m_map.clear();
    }
    std::size_t size() const
    {
        std::shared_lock lock(m_mu);
        return m_map.size();
    }

protected:
    mutable std::shared_mutex m_mu;
    std::unordered_map<std::string, V> m_map;
};

// The same with a fixed limit: a store of a new key that pushes the count past
// the limit first drops half of the entries, in the map's own (arbitrary) order.
template<class V>
class OverlayBoundedCache : public OverlayConcurrentMap<V> {
public:
    explicit OverlayBoundedCache(std::size_t limit)
        : m_limit(limit)
    {
    }

    void store(const std::string& key, V value)
    {
        std::unique_lock lock(this->m_mu);
        auto& map = this->m_map;
        if (map.find(key) == map.end()) {
            ++m_counter;
            if (m_counter > m_limit) {
                std::size_t drop = m_counter / 2;
                for (auto it = map.begin(); it != map.end() && drop > 0; --drop, --m_counter)
                    it = map.erase(it);
            }
        }
        map.insert_or_assign(key, std::move(value));
    }

    void clear()
    {
        std::unique_lock lock(this->m_mu);
        this->m_map.clear();
        m_counter = 0;
    }

private:
    std::size_t m_counter = 0;
    std::size_t m_limit;
};

} // namespace ui
