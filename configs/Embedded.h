#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"

namespace configs {

// The default configuration files built into the program.
inline const core::Error ErrEmbeddedNotFound { "embedded config not found" };

// The content of one embedded default file, as a copy the caller owns.
//
// Only the last element of `name` counts, so a loader may pass the bare file
// name or the same path it tried on disk ("configs/x.json", or a Windows path
// with backslashes). Surrounding white space is ignored; case is not. A name
// without a usable last element ("", ".", "a/.") fails with
// "invalid embedded config name: %q"; an unknown name with ErrEmbeddedNotFound.
core::Result<std::string> ReadEmbedded(std::string_view name);

// Names of all embedded files, sorted.
std::vector<std::string> EmbeddedNames();

} // namespace configs
