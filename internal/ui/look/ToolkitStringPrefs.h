#pragma once

#include "internal/core/StringPreferences.h"
#include "toolkit/Preferences.h"

// The toolkit's typed preference store as the text interface the rooms
// share. Any thread, as the store is.
namespace ui {

class ToolkitStringPrefs final : public core::StringPreferenceStore {
public:
    explicit ToolkitStringPrefs(toolkit::Preferences& p)
        : m_p(p)
    {
    }
    std::string StringWithFallback(std::string_view key, std::string_view fallback) const override
    {
        return m_p.string(key, fallback);
    }
    void SetString(std::string_view key, std::string_view value) override { m_p.setString(key, value); }
    bool BoolWithFallback(std::string_view key, bool fallback) const override { return m_p.boolean(key, fallback); }
    void SetBool(std::string_view key, bool value) override { m_p.setBool(key, value); }

private:
    toolkit::Preferences& m_p;
};

} // namespace ui
