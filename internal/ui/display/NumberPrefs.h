#pragma once

#include <string_view>

#include "internal/ui/runtime/StringPrefs.h"

namespace ui {

// Numbers in the text preference store: written as plain decimal text, read
// back with the fallback for a missing key or a text that is not a number.
float prefFloat(const StringPreferenceStore& prefs, std::string_view key, float fallback);
double prefDouble(const StringPreferenceStore& prefs, std::string_view key, double fallback);
int prefInt(const StringPreferenceStore& prefs, std::string_view key, int fallback);
void setPrefFloat(StringPreferenceStore& prefs, std::string_view key, double value);
void setPrefInt(StringPreferenceStore& prefs, std::string_view key, int value);

} // namespace ui
