#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace translate {

// The preference access the word and rule lists need. The toolkit's
// preference store provides both operations; tests use MemoryPreferenceStore.
// Implementations are safe from any thread.
class stringPreferenceStore {
public:
    virtual ~stringPreferenceStore() = default;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual std::string StringWithFallback(std::string_view key, std::string_view fallback) const = 0;
};

// Preferences held in memory only.
class MemoryPreferenceStore final : public stringPreferenceStore {
public:
    void SetString(std::string_view key, std::string_view value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert_or_assign(std::string(key), std::string(value));
    }

    std::string StringWithFallback(std::string_view key, std::string_view fallback) const override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(key);
        return it == m_values.end() ? std::string(fallback) : it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace translate
