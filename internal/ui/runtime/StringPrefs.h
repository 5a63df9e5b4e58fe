#pragma once

#include "internal/core/StringPreferences.h"

namespace ui {

// The window side reads and writes its settings through the one text
// preference interface the packages below it share.
using StringPreferenceStore = core::StringPreferenceStore;

} // namespace ui
