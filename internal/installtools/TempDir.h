#pragma once

#include <filesystem>

#include "internal/core/Environment.h"

namespace installtools {

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path tempDir(const core::Environment& env);

} // namespace installtools
