#pragma once

#include <string>
#include <string_view>

#include "internal/ui/look/Colors.h"
#include "internal/ui/runtime/StringPrefs.h"

namespace ui {

// Subtitle colours in the preference store. A colour is stored as
// "#RRGGBB" (upper-case digits) when it is opaque and as "#RRGGBBAA" when it
// is not, so a translucent shadow keeps its alpha across a restart; reading
// accepts both, with or without "#", blanks around ignored.

// The colour stored under `key`, or `def` when there is none or it does not
// read as a colour.
RGBA loadColorPref(const StringPreferenceStore& prefs, std::string_view key, RGBA def);
// As loadColorPref; when `key` gives nothing, a colour under `fallbackKey`
// is used and also written under `key` (the fallback key stays as it is).
RGBA loadColorPrefWithFallback(StringPreferenceStore& prefs, std::string_view key, std::string_view fallbackKey, RGBA def);
void saveColorPref(StringPreferenceStore& prefs, std::string_view key, RGBA c);

// The stored text of a colour.
std::string colorPrefText(RGBA c);

} // namespace ui
