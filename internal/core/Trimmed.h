#pragma once

#include <string>
#include <string_view>

#include "internal/core/Strings.h"

namespace core {

// `s` without surrounding white space, as a string of its own.
inline std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

// Whether `s` is empty or white space only.
inline bool blank(std::string_view s) { return trimSpace(s).empty(); }

} // namespace core
