#pragma once

#include <string>
#include <string_view>

#include "internal/core/Strings.h"

namespace tts {

// `s` without surrounding white space, as a string of its own.
inline std::string trimmed(std::string_view s) { return std::string(core::trimSpace(s)); }

} // namespace tts
