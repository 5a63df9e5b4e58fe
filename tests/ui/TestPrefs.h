/*
 * Keeps string preferences in a public map that a test can fill or read directly; a stored empty
 * string counts as present and wins over the fallback.
 */
#pragma once

#include <map>
#include <string>

#include "internal/ui/runtime/StringPrefs.h"

// An in-memory preference store for tests.
class MapPrefs : public ui::StringPreferenceStore {
public:
    std::string StringWithFallback(std::string_view key, std::string_view fallback) const override
    {
        auto it = values.find(std::string(key));
        return it == values.end() ? std::string(fallback) : it->second;
    }
    void SetString(std::string_view key, std::string_view value) override { values[std::string(key)] = value; }
    std::map<std::string, std::string> values;
};
