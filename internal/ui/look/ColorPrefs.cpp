/*
 * Turns colours into preference text and back. Loading goes through one helper that treats a
 * missing, blank or unreadable entry alike as no colour, so its callers go on to a fallback key or
 * the default.
 */
#include "internal/ui/look/ColorPrefs.h"

#include <optional>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

namespace {

std::optional<RGBA> stored(const StringPreferenceStore& prefs, std::string_view key)
{
    // Trimmed here because parseHexColor looks for "#" at the very first character.
    std::string text(core::trimSpace(prefs.StringWithFallback(key, "")));
    if (text.empty())
        return std::nullopt;
    auto p = parseHexColor(text);
    if (!p.ok)
        return std::nullopt;
    return RGBA { p.r, p.g, p.b, p.a };
}

} // namespace

std::string colorPrefText(RGBA c)
{
    if (c.a == 255)
        return colorToHex(c.r, c.g, c.b, c.a);
    // Red 255, 0, 0 with alpha 128 becomes "#FF000080".
    return core::sprintf("#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
}

RGBA loadColorPref(const StringPreferenceStore& prefs, std::string_view key, RGBA def)
{
    return stored(prefs, key).value_or(def);
}

RGBA loadColorPrefWithFallback(StringPreferenceStore& prefs, std::string_view key, std::string_view fallbackKey, RGBA def)
{
    if (auto c = stored(prefs, key))
        return *c;
    if (auto c = stored(prefs, fallbackKey)) {
        // Copied over so that later loads find the colour under the key itself and no longer
        // depend on the fallback.
        saveColorPref(prefs, key, *c);
        return *c;
    }
    return def;
}

void saveColorPref(StringPreferenceStore& prefs, std::string_view key, RGBA c) { prefs.SetString(key, colorPrefText(c)); }

} // namespace ui
