#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"

namespace configs {

// The default configuration files built into the program.
inline const core::Error ErrEmbeddedNotFound { "embedded config not found" };

// The content of one embedded default file by its file name.
core::Result<std::string> ReadEmbedded(std::string_view name);

// Names of all embedded files, sorted.
std::vector<std::string> EmbeddedNames();

} // namespace configs
