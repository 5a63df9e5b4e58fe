#pragma once

#include <filesystem>

#include "internal/core/Environment.h"

namespace toolprograms {

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path tempDir(const core::Environment& env);

} // namespace toolprograms
