#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace core {

// Text access to a preference store: the toolkit's store keeps settings as
// text, and the word lists, rules and window settings read them that way.
// The shell hands the real store in; tests use MemoryPreferenceStore.
// Implementations are safe from any thread.
class StringPreferenceStore {
public:
    virtual ~StringPreferenceStore() = default;
    virtual std::string StringWithFallback(std::string_view key, std::string_view fallback) const = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;

    // Switches. The toolkit's store keeps them typed; a text-only store keeps
    // "true" / "false", and any other text reads as the fallback.
    virtual bool BoolWithFallback(std::string_view key, bool fallback) const;
    virtual void SetBool(std::string_view key, bool value);
};

// Preferences held in memory only.
class MemoryPreferenceStore final : public StringPreferenceStore {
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

} // namespace core
