/*
 * Builds switches on the store's two string calls, so a text-only store need not override them;
 * reading trims, ignores ASCII case and also takes 1 and 0.
 */
#include "internal/ui/StringPrefs.h"

#include "internal/core/Strings.h"

namespace ui {

bool StringPreferenceStore::BoolWithFallback(std::string_view key, bool fallback) const
{
    std::string v = core::toLowerAscii(core::trimSpace(StringWithFallback(key, "")));
    if (v == "true" || v == "1")
        return true;
    if (v == "false" || v == "0")
        return false;
    return fallback;
}

void StringPreferenceStore::SetBool(std::string_view key, bool value) { SetString(key, value ? "true" : "false"); }

} // namespace ui
