#pragma once

#include <string>
#include <string_view>

namespace ui {

// String access to the toolkit's preference store (settings are stored as
// text). The shell hands the real store in; tests use a map.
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

} // namespace ui
