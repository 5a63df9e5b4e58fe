#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"

namespace core {

// The desktop's named folder `name` ("DESKTOP", "DOCUMENTS", ...) as the
// user's $XDG_CONFIG_HOME/user-dirs.dirs records it: XDG_<name>_DIR="$HOME/..."
// or an absolute path, with shell escapes. nullopt when the file, the line
// or a usable value is missing.
std::optional<fs::path> recordedUserDir(const Environment& env, std::string_view name);

// The desktop folder: the recorded one, else ~/Desktop.
Result<fs::path> desktopDir(const Environment& env);

// The documents folder: the recorded one, else ~/Documents.
Result<fs::path> documentsDir(const Environment& env);

} // namespace core
