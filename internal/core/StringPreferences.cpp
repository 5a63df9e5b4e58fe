/*
 * Builds switches on the store's two text calls: reading ignores ASCII case and surrounding white
 * space and also takes 1 and 0, while writing produces true or false.
 */
#include "internal/core/StringPreferences.h"

#include "internal/core/Strings.h"

namespace core {

bool StringPreferenceStore::BoolWithFallback(std::string_view key, bool fallback) const
{
    std::string v = toLowerAscii(trimSpace(StringWithFallback(key, "")));
    if (v == "true" || v == "1")
        return true;
    if (v == "false" || v == "0")
        return false;
    return fallback;
}

void StringPreferenceStore::SetBool(std::string_view key, bool value) { SetString(key, value ? "true" : "false"); }

} // namespace core
